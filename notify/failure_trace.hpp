#pragma once

#include <exception>
#include <string>

namespace slik::notify {

// The trace of a failure is the chain of calls that led to the throw. C++ keeps no such chain
// with an exception, and by the time the crash handler holds the failure the stack is unwound,
// so it is recorded where the failure is thrown: in a program that uses these functions (or
// log_failure), every throw stores the raw return addresses of its call chain, keyed by the
// thrown object (no allocation, no symbol look-up; about 2 us per throw). failure_trace()
// finds the record of the failure it is given, from any thread, and names the frames with
// Boost.Stacktrace's libbacktrace backend: function, file and line from the program's debug
// information. A failure thrown while recording was off, or whose record 32 later throws
// have pushed out, gets the chain of calls where failure_trace() runs instead, marked so.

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
