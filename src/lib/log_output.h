// The shell's stdout and stderr are open files it shares with the sidecar,
// whose runtime makes them non-blocking; the flag then holds for the shell's
// writes as well. A log reader that falls behind would make a plain write fail
// with EAGAIN and drop the line, so every write of the shell's output goes
// through write_fully, which waits for room instead.
#pragma once

#include <string_view>

namespace kova {

// Writes all of `data` to `fd`: waits for room when a non-blocking fd is full,
// goes on after EINTR and short writes. False when the fd fails otherwise
// (EPIPE: the reader is gone; what is left is dropped, and no SIGPIPE is
// raised). A reader that is alive but never reads keeps it waiting, as a
// blocking fd would.
bool write_fully(int fd, std::string_view data);

// Writes `text` and a line break to `fd` in one piece,
// under the lock every log write of this process takes, so lines of
// different threads never mix.
bool write_log_line(int fd, std::string_view text);

// Sends stdout, stderr (the FILE streams, which any code in the process may
// use), std::cout, std::cerr, std::clog and GLib's log messages through
// write_fully, a line at a time. Called once, before other threads start.
void route_stdio_through_log_writer();

}  // namespace kova
