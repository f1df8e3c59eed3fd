/*
 * Repairs and converts text byte by byte: ill-formed UTF-8 to well-formed, UTF-8 to UTF-16 units,
 * and bytes to base64 and back. The UTF-16 conversion uses the repair as its test: a text the
 * repair would change is refused, which lets the decoding after it go without checks of its own.
 * The base64 functions share one alphabet, in which a character's position is its six-bit value.
 */
#include "common/utf8.hpp"

#include <algorithm>
#include <cstdint>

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
        // For example, E0 80 80 would be an overlong U+0000: with low at A0 the first 80 does not
        // fit, and each of the three bytes is replaced by itself.
        unsigned char low = 0x80, high = 0xBF;
        // C0 and C1 could only begin overlong forms. They, stray continuation bytes and F5 and up
        // match no branch and keep length 0.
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
        // Counts the bytes that fit so far, the lead included; 0 means that the lead itself cannot
        // start a sequence.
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
            // Skips just the bytes that fitted, so the one that broke the sequence is looked at
            // afresh: E2 82 41 gives one U+FFFD and then "A". At least one byte is passed, or the
            // loop would not end.
            i += valid == 0 ? 1 : valid;
        }
    }
    return out;
}

std::optional<std::u16string> utf16_units(std::string_view text) {
    // From here on each lead byte has all its continuation bytes, so text[i + k] below stays
    // within the text.
    if (valid_utf8(text) != text) return std::nullopt;
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The shift leaves the lead's payload bits: 1F, 0F or 07 for two, three or four bytes. E2
        // 82 AC gives 2, then 82, then 20AC (hexadecimal).
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            // Splits the remaining 20 bits over a surrogate pair: U+1F600 leaves F600, which gives
            // D83D and DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
    }
    return out;
}

namespace {
constexpr std::string_view base64_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The last group may hold one or two bytes; the rest is filled with zero bits and n + 1
        // characters are written before the '='. The single byte 4D gives "TQ==".
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? base64_alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

std::string base64_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    // The number of bits read but not yet written, at most 12. Fewer than 8 left over at the end
    // are the encoder's filling and are dropped.
    int count = 0;
    for (const char c : text) {
        if (c == '=') break;
        const auto at = base64_alphabet.find(c);
        if (at == std::string_view::npos) continue;
        bits = (bits << 6) | static_cast<std::uint32_t>(at);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

}  // namespace slik
