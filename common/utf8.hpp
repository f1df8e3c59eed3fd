#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace slik {

/// The text as valid UTF-8: each maximal ill-formed subsequence (a stray byte, a cut-off
/// sequence, an encoded surrogate or an overlong form) replaced by U+FFFD, the rest unchanged.
/// For texts from outside (answers, workbook cells, file names) on their way to JSON or a
/// terminal.
std::string valid_utf8(std::string_view text);

/// The UTF-16 code units of a UTF-8 text, nullopt when it is not valid UTF-8.
std::optional<std::u16string> utf16_units(std::string_view text);

/// The base64 text of the bytes (RFC 4648, padded).
std::string base64_encode(std::string_view bytes);

/// The bytes of a base64 text. Characters outside the alphabet (line breaks, spaces) are
/// skipped and the text ends at the first '='.
std::string base64_decode(std::string_view text);

}  // namespace slik
