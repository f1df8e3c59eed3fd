// Replaces the C++ runtime's __cxa_throw for the program, records the call chain and hands
// the throw on to the runtime's own; __cxa_allocate_exception is wrapped too, to forget the
// record of an earlier exception at the same address. Kept apart from everything that
// includes <cxxabi.h>, whose declarations would clash with these definitions.
#include "notify/throw_record.hpp"

#include "notify/failure_trace.hpp"

#include <boost/stacktrace/safe_dump_to.hpp>

#include <atomic>
#include <cstdlib>
#include <mutex>

// From common/platform.hpp, whose standard headers declare the runtime's own __cxa_throw.
namespace slik::platform {
void* replaced_symbol(const char* symbol);
}

namespace slik::notify {

namespace {

std::atomic<bool> recording{true};

constexpr std::size_t ring_size = 32;

struct Ring {
    std::mutex mutex;
    std::array<detail::ThrowRecord, ring_size> records;
    std::size_t next = 0;
};

Ring& ring() {
    static Ring r;
    return r;
}

thread_local bool inside_record = false;

void record_throw(void* object, const std::type_info* type) noexcept {
    if (inside_record) return;
    inside_record = true;
    detail::ThrowRecord record;
    record.object = object;
    record.type = type;
    // Skips this function and the replaced __cxa_throw: the first frame is the throw point.
    record.frame_count =
        boost::stacktrace::safe_dump_to(2, record.frames.data(), sizeof(record.frames));
    // The frames of safe_dump_to end with a null frame.
    while (record.frame_count > 0 && record.frames[record.frame_count - 1] == nullptr)
        --record.frame_count;
    {
        Ring& r = ring();
        std::lock_guard lock(r.mutex);
        r.records[r.next] = record;
        r.next = (r.next + 1) % ring_size;
    }
    inside_record = false;
}

// A new exception may take the place of one that is gone; its record must not be taken for
// the new one's, whether or not the new one is recorded.
void forget_object(const void* object) noexcept {
    Ring& r = ring();
    std::lock_guard lock(r.mutex);
    for (auto& record : r.records)
        if (record.object == object) record = detail::ThrowRecord{};
}

}  // namespace

void set_throw_traces(bool on) { recording.store(on, std::memory_order_relaxed); }
bool throw_traces_enabled() { return recording.load(std::memory_order_relaxed); }

namespace detail {

bool find_throw_record(const void* object, const std::type_info& type, ThrowRecord& out) {
    Ring& r = ring();
    std::lock_guard lock(r.mutex);
    for (std::size_t k = 1; k <= ring_size; ++k) {
        const auto& record = r.records[(r.next + ring_size - k) % ring_size];
        if (record.object == object && record.type != nullptr && *record.type == type) {
            out = record;
            return true;
        }
    }
    return false;
}

}  // namespace detail

}  // namespace slik::notify

extern "C" {

using cxa_throw_function = void (*)(void*, std::type_info*, void (*)(void*));
using cxa_allocate_function = void* (*)(std::size_t);

void* __cxa_allocate_exception(std::size_t size) noexcept {
    static const auto runtime_allocate = reinterpret_cast<cxa_allocate_function>(
        slik::platform::replaced_symbol("__cxa_allocate_exception"));
    if (runtime_allocate == nullptr) std::abort();
    void* object = runtime_allocate(size);
    slik::notify::forget_object(object);
    return object;
}

[[noreturn]] void __cxa_throw(void* object, std::type_info* type, void (*destructor)(void*)) {
    static const auto runtime_throw =
        reinterpret_cast<cxa_throw_function>(slik::platform::replaced_symbol("__cxa_throw"));
    if (runtime_throw == nullptr) std::abort();
    if (slik::notify::throw_traces_enabled()) slik::notify::record_throw(object, type);
    runtime_throw(object, type, destructor);
    __builtin_unreachable();
}

}  // extern "C"
