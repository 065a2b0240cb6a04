#pragma once
// Where the station keeps things on this machine.

#include <string>

namespace os {

// The folder of the running executable (from /proc/self/exe), ending without
// a slash. Tests and tools may override it so that files the station keeps
// "beside the program" land in a folder of their own.
std::string program_dir();
// The running executable itself (from /proc/self/exe, never overridden);
// empty when it cannot be read.
std::string program_path();
void set_program_dir_override(const std::string& dir);  // empty: no override

// A per-user folder for run-time objects (lock files, mailslot sockets):
// $XDG_RUNTIME_DIR/station when that is set and usable, else
// /tmp/station-<uid>. Created with mode 0700 on first use; a folder that
// exists but is not ours or is open to others is not used, since another
// user could otherwise plant or steal the station's locks and sockets: the
// user's own folder /tmp/station-<uid>.XXXXXX made by mkdtemp (mode 0700)
// stands in for it, shared by the user's processes (the first by name),
// and the process says so once (os::log_error). Throws std::runtime_error
// naming the folder and the cause only when not even that can be made.
std::string runtime_dir();

// A per-user folder for what the station's programs keep between their
// runs and may remake (an office profile): $XDG_CACHE_HOME/station when
// that is an absolute path, else .cache/station in the user's home ($HOME,
// else the account's). It lies with the user's own files, not in a folder
// the whole machine shares. Created (with .cache when missing) with mode
// 0700 on first use; one that is not a folder of this user's, or is open
// to others, is not used. Throws std::runtime_error naming the folder and
// the cause when it cannot be had.
std::string user_cache_dir();

}  // namespace os
