#pragma once

#include <string>
#include <string_view>

namespace slik {

/// The text as valid UTF-8: each maximal ill-formed subsequence (a stray byte, a cut-off
/// sequence, an encoded surrogate or an overlong form) replaced by U+FFFD, the rest unchanged.
/// For texts from outside (answers, workbook cells, file names) on their way to JSON or a
/// terminal.
std::string valid_utf8(std::string_view text);

}  // namespace slik
