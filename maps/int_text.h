#pragma once
// The one rule by which a text becomes a signed 32-bit integer, for map files,
// the settings file and typed values alike.

#include <cstdint>
#include <optional>
#include <string_view>

namespace maps {

// Leading blanks (code 32) are skipped. Decimal: optional sign, digits, within int32.
// Hexadecimal: "$", "x", "X", "0x" or "0X", then at most eight significant digits
// giving the 32-bit pattern (FFFFFFFF is -1), no sign. Nothing may follow the digits.
std::optional<int32_t> parseIntText(std::string_view text);

}  // namespace maps
