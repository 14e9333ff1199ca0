/*
 * Turns text into a signed 32-bit integer: leading spaces are dropped, the prefix chooses
 * hexadecimal or decimal, and one of two strict parsers takes the rest. Both give nullopt instead
 * of a partial or clamped number, so a caller can tell unusable text from a real zero.
 */
#include "maps/int_text.h"

namespace maps {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<int32_t> parseHex(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    uint32_t value = 0;
    int significant = 0;
    for (char c : digits) {
        int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        // A zero counts only after a nonzero digit: "0000000012" has two significant digits and
        // gives 18, while "100000000" has nine and is refused.
        if (significant > 0 || d != 0) {
            // Leading zeros do not count towards the eight digits.
            if (++significant > 8) return std::nullopt;
        }
        value = (value << 4) | static_cast<uint32_t>(d);
    }
    return static_cast<int32_t>(value);  // the digits give the bit pattern
}

std::optional<int32_t> parseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Testing after each digit keeps the int64 from overflowing however long the text is.
        // 2147483648 must pass here because "-2147483648" needs it; without the minus, the check
        // after the loop refuses it.
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) return std::nullopt;
    return static_cast<int32_t>(value);
}

}  // namespace

std::optional<int32_t> parseIntText(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return parseHex(text.substr(2));
    }
    if (text[0] == '$' || text[0] == 'x' || text[0] == 'X') {
        return parseHex(text.substr(1));
    }
    return parseDecimal(text);
}

}  // namespace maps
