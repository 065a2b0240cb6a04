#pragma once
// A process this program started that must end with it, however it ends
// (an end signal, SIGKILL, a crash), until the program lets it go: then it
// may outlive the program. A parent-death signal cannot be taken back once
// the child runs, so a small watcher process is forked instead: it waits
// on a socket whose other end only this program holds, and when that end
// closes without a word (the program's end) it ends the target, first
// asking (SIGTERM), then for good (SIGKILL) if it is still there a few
// seconds later, and then removes the files it was told of that hold
// their text (what the target leaves when it is killed, such as lock
// files naming it). Let go, the watcher ends at once without touching
// anything.

#include <string>
#include <sys/types.h>

namespace os {

class DeathWatch {
public:
    DeathWatch() = default;
    // Unless let go, the target ends as at the program's end; the watcher
    // is reaped, which waits for the target's end: up to the grace after
    // the asking signal and, when it is still there, up to as long again
    // after the kill (one held in the kernel outlasts a kill for a while),
    // so at most twice the grace.
    ~DeathWatch();
    DeathWatch(const DeathWatch&) = delete;
    DeathWatch& operator=(const DeathWatch&) = delete;

    // Starts watching `target` on behalf of this process; false, with the
    // cause in *error, when no watcher could be started.
    bool start(pid_t target, std::string* error = nullptr);
    // Once the target has been ended at the program's end, the file goes
    // if its first 4 KiB hold `holding` (it is then the target's; a file of
    // another's is left alone). A few hundred may be named.
    void remove_after(const std::string& path, const std::string& holding);
    // The target may outlive this program now (or has ended and its id may
    // be reused): the watcher ends without touching it.
    void release();
    // The watcher's process while it watches; -1 otherwise. For tests.
    pid_t watcher() const { return watcher_; }

private:
    pid_t watcher_ = -1;
    int socket_ = -1;  // this program's end
};

}  // namespace os
