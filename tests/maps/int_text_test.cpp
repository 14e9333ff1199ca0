/*
 * Checks maps::parseIntText against a table, one text per row with the number it must give or the
 * refusal it must meet. A text converts as a whole or not at all, so there is no partial result to
 * handle.
 */
#include "maps/int_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct Case {
    std::string text;
    // An empty optional means the text must be refused, which keeps a refusal apart from a real 0.
    std::optional<int32_t> expected;
    const char* why;
};

class IntTextRule : public ::testing::TestWithParam<Case> {};

TEST_P(IntTextRule, ConvertsOrRefuses) {
    const Case& c = GetParam();
    // The quotes make leading and trailing blanks visible when a row fails.
    EXPECT_EQ(maps::parseIntText(c.text), c.expected) << "text '" << c.text << "': " << c.why;
}

// Decimal and hexadecimal overflow differently. Decimal 2147483648 is refused, while $80000000,
// the same number, is taken as a bit pattern and gives INT32_MIN. The hexadecimal limit is eight
// significant digits: $000000001 has nine digits but one significant, so it gives 1, and
// $100000000 is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, IntTextRule,
    ::testing::Values(
        Case{"60", 60, "plain decimal"}, Case{"0", 0, "zero"}, Case{"-1", -1, "negative"},
        Case{"+7", 7, "plus sign"}, Case{"007", 7, "leading zeros"},
        Case{"   42", 42, "leading blanks skipped"}, Case{"2147483647", 2147483647, "largest"},
        Case{"-2147483648", INT32_MIN, "smallest"},
        Case{"2147483648", std::nullopt, "one above the largest"},
        Case{"-2147483649", std::nullopt, "one below the smallest"},
        Case{"99999999999999999999", std::nullopt, "far too large"}, Case{"0x3C", 60, "0x prefix"},
        Case{"0X3c", 60, "0X prefix, lower digits"}, Case{"$3C", 60, "dollar prefix"},
        Case{"x3C", 60, "x prefix"}, Case{"X3c", 60, "X prefix"},
        Case{"$FFFFFFFF", -1, "eight digits give the bit pattern"},
        Case{"$80000000", INT32_MIN, "top bit set"},
        Case{"$000000001", 1, "leading zeros do not count towards eight digits"},
        Case{"$100000000", std::nullopt, "nine significant digits"},
        Case{"$", std::nullopt, "prefix without digits"},
        Case{"0x", std::nullopt, "0x without digits"},
        Case{"-$10", std::nullopt, "hexadecimal has no sign"},
        Case{"$G1", std::nullopt, "not a hex digit"}, Case{"", std::nullopt, "empty"},
        Case{"   ", std::nullopt, "blanks only"}, Case{"-", std::nullopt, "sign only"},
        Case{"- 5", std::nullopt, "sign parted from digits"},
        Case{"12 ", std::nullopt, "trailing blank"},
        Case{"12abc", std::nullopt, "text after digits"}, Case{"3.5", std::nullopt, "fraction"},
        Case{"\t5", std::nullopt, "tab is no blank"}, Case{"1e3", std::nullopt, "exponent"}));

}  // namespace
