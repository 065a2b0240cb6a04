#include "platform/os/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/testing.h"

namespace {

TEST(SplitCommandLine, FollowsWindowsRules) {
    struct Case {
        const char* text;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"a\\\\\"b c\"", {"a\\b c"}},                  // 2 backslashes + quote: one backslash, grouping
        {"a\\\"b", {"a\"b"}},                          // 1 backslash + quote: literal quote
        {"c:\\dir\\file.txt", {"c:\\dir\\file.txt"}},  // lone backslashes stay
        {"*.realtim -x", {"*.realtim", "-x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(os::split_command_line(c.text), c.args) << c.text;
}

TEST(Process, MissingProgramDoesNotStart) {
    os::Process p;
    std::string why;
    EXPECT_FALSE(p.start({"/nonexistent/program", {}, "", false, false, false}, &why));
    EXPECT_NE(why.find("/nonexistent/program"), std::string::npos);
}

TEST(Process, WaitIsBoundedAndKillReaps) {
    os::Process p;
    ASSERT_TRUE(p.start({"/bin/sleep", {"10"}, "", false, true, false}));
    EXPECT_FALSE(p.wait(50).has_value());
    p.kill();
    ASSERT_TRUE(p.wait(0).has_value());
    EXPECT_EQ(*p.wait(0), 128 + 9);
}

TEST(Process, ReadsLinesOfBothStreamsAndTheExitCode) {
    os::Process p;
    ASSERT_TRUE(p.start({"/bin/sh",
                         {"-c", "printf 'a\\r\\n\\nb\\n'; printf 'err\\n' >&2; printf 'tail'; exit 3"},
                         "",
                         true,
                         false,
                         false}));
    std::vector<std::string> lines;
    auto code = p.read_lines([&](const std::string& l) { lines.push_back(l); }, 10000);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 3);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "err", "tail"}));
}

// A reader told to stop ends the child on its own thread, whether the child
// still holds its pipes or has closed them and goes on; told to go on, it
// reads to the end.
TEST(Process, ReadingEndsTheChildWhenToldToStop) {
    for (const char* script : {"exec sleep 600", "exec >&- 2>&-; exec sleep 600"}) {
        os::Process p;
        ASSERT_TRUE(p.start({"/bin/sh", {"-c", script}, "", true, false, false}));
        int asked = 0;  // the answer ended it, not the bound
        const auto code = p.read_lines(
            {}, 120000, [&] { return ++asked < 5; }, 20);
        EXPECT_FALSE(code.has_value()) << script;
        EXPECT_EQ(asked, 5) << script;
        EXPECT_FALSE(p.running()) << script;
        EXPECT_EQ(p.wait(0), 128 + 9) << script;
    }
    os::Process p;
    ASSERT_TRUE(p.start({"/bin/sh", {"-c", "echo a; sleep 0.1; echo b; exit 4"}, "", true, false, false}));
    std::vector<std::string> lines;
    EXPECT_EQ(p.read_lines([&](const std::string& l) { lines.push_back(l); }, -1, [] { return true; }, 10), 4);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
}

TEST(Process, RunsInTheGivenFolder) {
    os::Process p;
    ASSERT_TRUE(p.start({"/bin/pwd", {}, "/tmp", true, false, false}));
    std::vector<std::string> lines;
    p.read_lines([&](const std::string& l) { lines.push_back(l); }, 10000);
    EXPECT_EQ(lines, std::vector<std::string>{"/tmp"});
}

}  // namespace

namespace {

// The check that a test's tool is there says why it is not, and a tool that
// hangs is killed at the bound instead of holding the test up.
// A child started to die with its parent ends when the parent is killed
// outright (it gets no chance to end it); one started plainly outlives it.
// The parent is a forked process of the test; each child writes its pid
// and sleeps. The options reach a child found in PATH and one given by
// path, with its folder and captured output.
TEST(Process, AChildStartedToDieWithItsParentEndsWhenTheParentIsKilled) {
    auto alive = [](int pid) {
        for (const auto& q : os::testing::processes())
            if (q.pid == pid && q.state != 'Z') return true;
        return false;
    };
    for (const bool die : {true, false}) {
        SCOPED_TRACE(die ? "dying with its parent" : "a plain child");
        os::testing::TempDir dir;
        const std::string pid_file = dir / "child.pid";
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t parent = ::fork();
        ASSERT_GE(parent, 0);
        if (parent == 0) {
            ::close(pipe_fds[0]);
            os::SpawnOptions o;
            o.program = "sh";
            o.search_path = true;
            o.args = {"-c", "echo $$ > child.pid; exec sleep 600"};
            o.folder = dir.path();
            o.capture_output = true;
            o.die_with_parent = die;
            os::Process p;
            const bool started = p.start(o);
            const char c = started ? '1' : '0';
            (void)!::write(pipe_fds[1], &c, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        char c = 0;
        ASSERT_EQ(::read(pipe_fds[0], &c, 1), 1);
        ::close(pipe_fds[0]);
        ASSERT_EQ(c, '1') << "the child did not start";
        int child = 0;
        ASSERT_TRUE(os::testing::wait_until(
            [&] { return (child = std::atoi(os::testing::read_bytes(pid_file).c_str())) > 0; }));
        ::kill(parent, SIGKILL);
        ::waitpid(parent, nullptr, 0);
        if (die) {
            EXPECT_TRUE(os::testing::wait_until([&] { return !alive(child); }, 20000))
                << "the child outlives its parent";
        } else {
            ::usleep(300000);
            EXPECT_TRUE(alive(child));
        }
        if (alive(child)) ::kill(child, SIGKILL);
    }
    // A program that cannot be started is said so, as by the plain path.
    os::SpawnOptions o;
    o.program = "/nonexistent/program";
    o.die_with_parent = true;
    os::Process p;
    std::string why;
    EXPECT_FALSE(p.start(o, &why));
    EXPECT_NE(why.find("No such file"), std::string::npos) << why;
}

TEST(ToolRuns, SaysWhyAToolIsNotThere) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        int timeout_ms;
        bool runs;
        const char* says;
    };
    for (const Case& c : {Case{"sh", {"-c", "exit 0"}, 60000, true, ""},
                          Case{"sh", {"-c", "exit 3"}, 60000, false, "sh ended with status 3"},
                          Case{"station-no-such-tool", {}, 60000, false, "station-no-such-tool cannot be started"},
                          Case{"sleep", {"600"}, 1000, false, "sleep did not end within 1 s"}}) {
        SCOPED_TRACE(c.program);
        std::string why;
        EXPECT_EQ(os::testing::tool_runs(c.program, c.args, &why, c.timeout_ms), c.runs);
        EXPECT_EQ(why.substr(0, std::string(c.says).size()), c.says) << why;
    }
}

}  // namespace
