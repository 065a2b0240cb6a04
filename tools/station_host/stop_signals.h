#pragma once
// The signals that stop the station host: SIGINT, SIGTERM and SIGHUP (the
// terminal or the SSH session closed; not when the host was started to
// ignore it) each put a byte in the stop pipe, which the host's loop and
// its stop read. The second one also starts a ten-second alarm: should the
// stop, cut short, still not have ended by then, the process ends with
// status 3 (files left unwritten), said on standard error. SIGPIPE and
// SIGXFSZ are ignored: a dropped TCP peer and a file-size limit come back
// as write errors, which are reported.

namespace station_host {

// Makes the pipe (non-blocking, closed on exec) and sets the handlers;
// false when the pipe cannot be made. pipe[0] is the end to read.
bool catch_stop_signals(int pipe[2]);

}  // namespace station_host
