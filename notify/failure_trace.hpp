#pragma once

#include <exception>
#include <string>

namespace slik::notify {

// The trace of a failure is the chain of calls that led to the throw. C++ keeps no such
// chain with an exception, and by the time the crash handler holds the failure the stack is
// unwound, so the library records it where it is thrown: every throw in a program that links
// slik_notify stores the raw return addresses of its call chain (no allocation, no symbol
// look-up) keyed by the thrown object; failure_trace() finds that record for the failure it
// is given and names the frames with Boost.Stacktrace's libbacktrace backend (function, file
// and line from the program's debug information). A failure thrown while recording was
// switched off, or one whose record has been overwritten by 32 later throws, gets the chain of
// calls at the place failure_trace() is called instead, marked as such.

/// Switches recording at the throw point on or off for the whole process; on by default.
void set_throw_traces(bool on);
bool throw_traces_enabled();

/// The failure's message: what() of a std::exception, otherwise a fixed text.
std::string failure_message(const std::exception_ptr& failure);

/// The failure's kind: the demangled name of its type, such as "slik::ValueError".
std::string failure_kind(const std::exception_ptr& failure);

/// The trace lines of a failure: "Trace (most recent call last):", one line per call from the
/// outermost to the throw point, and last "<kind>: <message>". No line end at the end.
std::string failure_trace(const std::exception_ptr& failure);

/// The chain of calls leading here, in the same form as the frames of failure_trace.
std::string current_call_trace();

}  // namespace slik::notify
