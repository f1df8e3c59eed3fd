// On Windows the runtime's throw cannot be replaced through the dynamic linker (there is no
// RTLD_NEXT), so throws are not recorded: a failure trace shows where the failure was caught,
// not where it was thrown.
#include "notify/failure_trace.hpp"
#include "notify/throw_record.hpp"

namespace slik::notify {

void set_throw_traces(bool) {}
bool throw_traces_enabled() { return false; }

namespace detail {
bool find_throw_record(const void*, const std::type_info&, ThrowRecord&) { return false; }
}  // namespace detail

}  // namespace slik::notify
