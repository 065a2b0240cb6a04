// A process tied to the program's life by a watcher: it ends when the
// program is killed outright, also when it ignores the asking signal, and
// the files named to the watcher go after it when they hold its text; it
// stays, with the files, when the program let it go first. The program is
// a forked child; the test's own child adopts what it leaves, so the
// target's end is seen by waiting for it.

#include "platform/os/death_watch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/process.h"
#include "platform/os/testing.h"

namespace os {
namespace {

enum class End { killed, let_go };

bool wait_until_gone(const std::string& path, int ms) {
    return testing::wait_until([&] { return ::access(path.c_str(), F_OK) != 0; }, ms, 20);
}

struct Case {
    const char* name;
    const char* target;  // a shell script
    End end;
    int signal;  // what ended the target; 0: it still runs
};

// The program: starts the target, watches it, tells its pid, then is
// killed outright or lets it go and ends.
std::string run_case(const Case& c) {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return "no subreaper";
    testing::TempDir dir;
    const std::string its = dir.path() + "/its.lock", others = dir.path() + "/others.lock";
    testing::write_bytes(its, "user,host,file:///profile/of/target;");
    testing::write_bytes(others, "user,host,file:///another/profile;");
    int told[2];
    if (::pipe(told) != 0) return "no pipe";
    const pid_t program = ::fork();
    if (program == 0) {
        ::close(told[0]);
        Process target;
        SpawnOptions o;
        o.program = "/bin/sh";
        o.args = {"-c", c.target};
        o.null_stdio = true;
        if (!target.start(o)) ::_exit(1);
        static DeathWatch watch;  // never destroyed: the program is killed or ends by _exit
        if (!watch.start(target.pid())) ::_exit(2);
        for (const std::string& f : {its, others}) watch.remove_after(f, "file:///profile/of/target;");
        const std::string pid = std::to_string(target.pid()) + "\n";
        (void)!::write(told[1], pid.data(), pid.size());
        if (c.end == End::let_go) {
            watch.release();
            ::_exit(0);
        }
        for (;;) ::pause();
    }
    ::close(told[1]);
    const int target = std::atoi(testing::read_line(told[0], 20000).c_str());
    ::close(told[0]);
    if (target <= 0) return "the program told no target";
    if (c.end == End::killed) ::kill(program, SIGKILL);
    int status = 0;
    ::waitpid(program, &status, 0);
    std::string result;
    if (c.signal == 0) {
        // The watcher is gone (reaped by the program): nothing is left to end it.
        if (::kill(target, 0) != 0) result = "the target let go has ended";
        ::kill(target, SIGKILL);
    }
    int target_status = 0;
    bool ended = false;
    testing::wait_until(
        [&] {
            ended = ::waitpid(target, &target_status, WNOHANG) == target;
            return ended;
        },
        30000, 20);
    if (c.signal != 0) {
        if (!ended) return "the target outlived the killed program";
        if (!WIFSIGNALED(target_status) || WTERMSIG(target_status) != c.signal)
            return "the target ended by status " + std::to_string(target_status) + ", not signal " +
                   std::to_string(c.signal);
    }
    const bool removed = wait_until_gone(its, c.signal != 0 ? 30000 : 0);
    if (c.signal != 0 && !removed) result += "the target's file stays; ";
    if (c.signal == 0 && removed) result += "the file of a target let go was removed; ";
    if (::access(others.c_str(), F_OK) != 0) result += "another's file was removed; ";
    // The target, should the watcher have failed it, ends here; whatever
    // else the program left (the watcher) ends by itself.
    ::kill(target, SIGKILL);
    while (::waitpid(-1, nullptr, 0) > 0) {}
    return result;
}

TEST(DeathWatch, TheTargetEndsWithAKilledProgramAndStaysWhenLetGo) {
    const Case cases[] = {
        {"asked to end", "exec sleep 60", End::killed, SIGTERM},
        {"deaf to the asking", "trap '' TERM; while :; do sleep 0.1; done", End::killed, SIGKILL},
        {"let go", "exec sleep 60", End::let_go, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(testing::in_child([&] { return run_case(c); }), "ok");
    }
}

}  // namespace
}  // namespace os
