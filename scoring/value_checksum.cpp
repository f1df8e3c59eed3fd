#include "scoring/value_checksum.hpp"

// Inlined, and on x86-64 through the library's dispatch to the widest vector unit the
// processor has: reading a column from memory, that hashes twice as fast as the inlined
// SSE2 code, and the inlined code a quarter faster than the library's plain build.
#define XXH_INLINE_ALL
#include <xxhash.h>

#if defined(__x86_64__)
// xxh_x86dispatch.h's declaration, which the inlined names would make static.
extern "C" int XXH3_64bits_update_dispatch(void* state, const void* input, std::size_t length);
#define SLIK_XXH3_UPDATE(state, input, length) XXH3_64bits_update_dispatch(state, input, length)
#else
#define SLIK_XXH3_UPDATE(state, input, length) XXH3_64bits_update(state, input, length)
#endif

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdio>

namespace slik::scoring {

namespace {

constexpr std::string_view prefix = "XXH3_64:";

// On a big-endian host the values go through a small buffer in little-endian order.
template <typename T, typename U>
void update_little_endian(XXH3_state_t* state, std::span<const T> values) {
    if constexpr (std::endian::native == std::endian::little) {
        SLIK_XXH3_UPDATE(state, values.data(), values.size_bytes());
    } else {
        std::array<U, 1024> buffer;
        for (std::size_t i = 0; i < values.size();) {
            std::size_t n = 0;
            for (; n < buffer.size() && i < values.size(); ++n, ++i) {
                U bits = std::bit_cast<U>(values[i]);
                U swapped = 0;
                for (std::size_t b = 0; b < sizeof(U); ++b, bits >>= 8)
                    swapped = static_cast<U>((swapped << 8) | (bits & 0xff));
                buffer[n] = swapped;
            }
            SLIK_XXH3_UPDATE(state, buffer.data(), n * sizeof(U));
        }
    }
}

}  // namespace

struct ValueChecksum::State {
    XXH3_state_t xxh3;
};

ValueChecksum::ValueChecksum() : state_(std::make_unique<State>()) {
    XXH3_64bits_reset(&state_->xxh3);
}

ValueChecksum::~ValueChecksum() = default;
ValueChecksum::ValueChecksum(ValueChecksum&&) noexcept = default;
ValueChecksum& ValueChecksum::operator=(ValueChecksum&&) noexcept = default;

void ValueChecksum::update(std::span<const double> values) {
    update_little_endian<double, std::uint64_t>(&state_->xxh3, values);
}

void ValueChecksum::update(std::span<const std::int32_t> values) {
    update_little_endian<std::int32_t, std::uint32_t>(&state_->xxh3, values);
}

void ValueChecksum::update(std::span<const std::byte> bytes) {
    SLIK_XXH3_UPDATE(&state_->xxh3, bytes.data(), bytes.size());
}

std::uint64_t bytes_checksum(std::span<const std::byte> bytes) {
    ValueChecksum checksum;
    checksum.update(bytes);
    return checksum.digest();
}

std::uint64_t ValueChecksum::digest() const { return XXH3_64bits_digest(&state_->xxh3); }

std::string checksum_text(std::uint64_t digest) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    return std::string(prefix) + hex;
}

std::optional<std::uint64_t> parse_checksum_text(std::string_view text) {
    if (text.size() != prefix.size() + 16 || text.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    const std::string_view hex = text.substr(prefix.size());
    for (char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    std::uint64_t digest = 0;
    std::from_chars(hex.data(), hex.data() + hex.size(), digest, 16);
    return digest;
}

}  // namespace slik::scoring
