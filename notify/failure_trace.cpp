/*
 * Turns a caught failure into text: its message, its kind and a trace of calls. The functions that
 * take an exception_ptr go through identify, which rethrows the failure to look at it.
 * failure_trace then uses the object's address and type as the key to the recorded throw, and
 * falls back to its own call chain when no record matches.
 */
#include "notify/failure_trace.hpp"

#include "notify/call_stack.hpp"
#include "notify/throw_record.hpp"

#if !defined(_MSC_VER)
#include <cxxabi.h>
#endif

#include <typeinfo>
#include <vector>

namespace slik::notify {

namespace {

// object and type stay null where they cannot be determined; failure_trace looks for a record only
// when both are set.
struct Identity {
    const void* object = nullptr;
    const std::type_info* type = nullptr;
    std::string message;
};

Identity identify(const std::exception_ptr& failure) {
    Identity id;
    if (!failure) {
        id.message = "no failure";
        return id;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        // The cast to void gives the start of the complete object, even where std::exception is a
        // base at an offset. Throws are recorded under that address.
        id.object = dynamic_cast<const void*>(&e);
        id.type = &typeid(e);
        id.message = e.what();
    } catch (...) {
#if !defined(_MSC_VER)
        id.type = abi::__cxa_current_exception_type();
#endif
        id.message = "a failure that carries no message";
    }
    return id;
}

// Accepts suffixed symbols too: "main.cold" matches, "main_loop" does not.
bool is_main(const std::string& name) { return name == "main" || name.rfind("main.", 0) == 0; }

// Most recent call last, as a reader follows the chain down to the failure; the start-up code
// of the C library that calls main is left out.
std::string render_frames(const std::vector<detail::CallFrame>& innermost_first) {
    // Without a main among the frames this stays at the full size, and the whole chain is printed.
    // With frames {throw, f, main, start} it becomes 3, so main, f and throw are printed.
    std::size_t outermost = innermost_first.size();
    for (std::size_t i = innermost_first.size(); i-- > 0;)
        if (is_main(innermost_first[i].function)) {
            outermost = i + 1;
            break;
        }
    std::string text;
    for (std::size_t i = outermost; i-- > 0;) {
        if (!text.empty()) text += '\n';
        text += "  " + innermost_first[i].text;
    }
    return text;
}

std::string kind_of(const Identity& id) {
    return id.type != nullptr ? detail::type_name(id.type->name()) : std::string("unknown");
}

}  // namespace

std::string failure_message(const std::exception_ptr& failure) { return identify(failure).message; }

std::string failure_kind(const std::exception_ptr& failure) { return kind_of(identify(failure)); }

std::string current_call_trace() {
    // Skips this function itself.
    return render_frames(detail::frames_here(1));
}

std::string failure_trace(const std::exception_ptr& failure) {
    const Identity id = identify(failure);
    std::string text = "Trace (most recent call last):\n";
    detail::ThrowRecord record;
    if (id.object != nullptr && id.type != nullptr &&
        detail::find_throw_record(id.object, *id.type, record)) {
        text += render_frames(detail::name_frames(record.frames.data(), record.frame_count));
    } else {
        text += "  (the throw point was not recorded; calls leading to the report instead)\n";
        text += current_call_trace();
    }
    text += '\n' + kind_of(id) + ": " + id.message;
    return text;
}

}  // namespace slik::notify
