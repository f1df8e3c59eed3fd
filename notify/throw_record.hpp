#pragma once

#include <array>
#include <cstddef>
#include <typeinfo>

namespace slik::notify::detail {

inline constexpr std::size_t max_recorded_frames = 64;

/// The raw call chain of one throw, innermost frame first.
struct ThrowRecord {
    const void* object = nullptr;
    const std::type_info* type = nullptr;
    std::array<void*, max_recorded_frames> frames{};
    std::size_t frame_count = 0;
};

/// The newest record of a throw of this object of this type; false when there is none.
bool find_throw_record(const void* object, const std::type_info& type, ThrowRecord& out);

}  // namespace slik::notify::detail
