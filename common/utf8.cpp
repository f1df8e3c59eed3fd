/*
 * Rebuilds a text one sequence at a time: the lead byte sets the length and the range of the
 * second byte, then following bytes are counted for as long as they fit.
 */
#include "common/utf8.hpp"

namespace slik {

std::string valid_utf8(std::string_view text) {
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // The length of the sequence and the range of its second byte, which excludes
        // overlong forms, surrogates and code points beyond U+10FFFF.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        // Counts the bytes accepted so far, the lead included; 0 means that the byte cannot start
        // a sequence.
        std::size_t valid = length == 0 ? 0 : 1;
        while (valid > 0 && valid < length && i + valid < text.size()) {
            const unsigned char b = byte(i + valid);
            const bool fits = valid == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
            if (!fits) break;
            ++valid;
        }
        if (valid == length && length > 0) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += replacement;
            // Only the bytes that fitted are skipped, so the byte that broke the sequence is
            // looked at again as a lead: E2 82 41 gives one U+FFFD, then "A".
            i += valid == 0 ? 1 : valid;
        }
    }
    return out;
}

}  // namespace slik
