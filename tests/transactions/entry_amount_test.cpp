/*
 * Checks both directions of entry amounts: typed text read into a rounded number or refused, and a
 * number written back as text. The table drives one parameterised test for reading; a separate
 * test covers writing.
 */
#include "app/screens/transactions/entry_amount.h"

#include <gtest/gtest.h>

#include <optional>

namespace vk::test {
namespace {

struct AmountCase {
    const char *text;
    // Empty when the text must be refused. The comparison is exact, so a refusal never equals an
    // amount, not even 0.0.
    std::optional<double> amount;
};

class EntryAmount : public ::testing::TestWithParam<AmountCase> {};

TEST_P(EntryAmount, ReadsRoundsAndRefuses)
{
    const AmountCase &c = GetParam();
    EXPECT_EQ(parseEntryAmount(QString::fromUtf8(c.text)), c.amount) << c.text;
}

// Rounding to two decimals comes before the range check: 0.004 becomes 0 and is refused, while
// 999999999999.995 would reach 1e12 and is refused too. 2.675 must give 2.68 although its nearest
// double lies slightly below 2.675.
INSTANTIATE_TEST_SUITE_P(Texts, EntryAmount, ::testing::Values(
    AmountCase{"0", std::nullopt},
    AmountCase{"-5", std::nullopt},
    AmountCase{"abc", std::nullopt},
    AmountCase{"", std::nullopt},
    AmountCase{"   ", std::nullopt},
    AmountCase{".", std::nullopt},
    AmountCase{"1e3", 1000.0},
    AmountCase{"1e400", std::nullopt},
    AmountCase{"1e-400", std::nullopt},
    AmountCase{"nan", std::nullopt},
    AmountCase{"inf", std::nullopt},
    AmountCase{"0x10", std::nullopt},
    AmountCase{"1,5", std::nullopt},
    AmountCase{"0.004", std::nullopt},
    AmountCase{"0.005", 0.01},
    AmountCase{"-0.001", std::nullopt},
    AmountCase{"12.345", 12.35},
    AmountCase{"2.675", 2.68},
    AmountCase{"12.5", 12.5},
    AmountCase{" 12.5 ", 12.5},
    AmountCase{"+7", 7.0},
    AmountCase{".5", 0.5},
    AmountCase{"5.", 5.0},
    AmountCase{"1.2345e2", 123.45},
    AmountCase{"999999999999.99", 999999999999.99},
    AmountCase{"999999999999.994", 999999999999.99},
    AmountCase{"999999999999.995", std::nullopt},
    AmountCase{"1e12", std::nullopt},
    AmountCase{"0000000000000000000000001", 1.0}));

TEST(EntryAmountText, ShortestTextKeepsAPoint)
{
    // A whole number still gets one decimal digit, while 12.35 gains no padding.
    EXPECT_EQ(entryAmountText(250), QStringLiteral("250.0"));
    EXPECT_EQ(entryAmountText(12.35), QStringLiteral("12.35"));
    EXPECT_EQ(entryAmountText(0.1), QStringLiteral("0.1"));
    EXPECT_EQ(entryAmountText(999999999999.99), QStringLiteral("999999999999.99"));
}

} // namespace
} // namespace vk::test
