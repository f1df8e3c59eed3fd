/*
 * Turns return addresses, or the current call chain, into named frames with Boost.Stacktrace; both
 * routes end in one helper that makes the function name and the readable text.
 */
#include "notify/call_stack.hpp"

#include <boost/core/demangle.hpp>
#include <boost/stacktrace/frame.hpp>
#include <boost/stacktrace/stacktrace.hpp>

namespace slik::notify::detail {

namespace {

std::vector<CallFrame> named(const std::vector<boost::stacktrace::frame>& frames) {
    std::vector<CallFrame> out;
    out.reserve(frames.size());
    for (const auto& frame : frames) {
        // Null addresses are dropped, so the result can be shorter than the input.
        if (frame.empty()) continue;
        out.push_back({frame.name(), boost::stacktrace::to_string(frame)});
    }
    return out;
}

}  // namespace

std::vector<CallFrame> name_frames(void* const* addresses, std::size_t count) {
    std::vector<boost::stacktrace::frame> frames;
    frames.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        frames.emplace_back(
            reinterpret_cast<boost::stacktrace::frame::native_frame_ptr_t>(addresses[i]));
    return named(frames);
}

// The depth of -1 becomes the largest size_t, so the chain is not cut short. A skip of 2 leaves
// out three frames.
std::vector<CallFrame> frames_here(std::size_t skip) {
    // One more for this function itself.
    const boost::stacktrace::stacktrace here(skip + 1, static_cast<std::size_t>(-1));
    return named(here.as_vector());
}

std::string type_name(const char* mangled) { return boost::core::demangle(mangled); }

}  // namespace slik::notify::detail
