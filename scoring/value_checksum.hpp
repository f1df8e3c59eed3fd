#pragma once

// The checksum a benchmark variable carries, so that a damaged file is refused at load
// instead of scoring against wrong numbers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace slik::scoring {

/// The variable attribute holding the checksum, and those bounding a column's values.
inline constexpr std::string_view checksum_attribute = "checksum";
inline constexpr std::string_view valid_min_attribute = "valid_min";
inline constexpr std::string_view valid_max_attribute = "valid_max";

/// XXH3_64bits with seed 0 over a variable's values in its stored type (NC_DOUBLE: 8 bytes,
/// NC_INT: 4 bytes), each little-endian, in the C order of the variable's own dimensions as
/// stored, the whole variable in one stream. Written as "XXH3_64:" and 16 lower-case hex
/// digits. Fed in any number of pieces; the digest is that of their concatenation.
class ValueChecksum final {
public:
    ValueChecksum();
    ~ValueChecksum();
    ValueChecksum(ValueChecksum&&) noexcept;
    ValueChecksum& operator=(ValueChecksum&&) noexcept;
    ValueChecksum(const ValueChecksum&) = delete;
    ValueChecksum& operator=(const ValueChecksum&) = delete;

    void update(std::span<const double> values);
    void update(std::span<const std::int32_t> values);
    /// Bytes as they lie in a file, in any number of pieces.
    void update(std::span<const std::byte> bytes);
    std::uint64_t digest() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// XXH3_64bits with seed 0 of bytes in one piece.
std::uint64_t bytes_checksum(std::span<const std::byte> bytes);

/// "XXH3_64:0123456789abcdef"
std::string checksum_text(std::uint64_t digest);
/// The digest of a checksum text; nothing when the text is not of that form.
std::optional<std::uint64_t> parse_checksum_text(std::string_view text);

}  // namespace slik::scoring
