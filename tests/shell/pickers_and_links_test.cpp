/*
 * Checks the plain functions behind the pickers and the support page, with values in and values
 * out and no window or server. The phone and dial code tests run on the default currency list, the
 * search test on a single hand-made currency, and the link test on pairs of a setting key and its
 * stored value.
 */
#include "app/database/default_currencies.h"
#include "app/screens/shared/dial_code_picker.h"
#include "app/screens/shared/shared_handlers.h"
#include "app/screens/support/support_screen.h"

#include <gtest/gtest.h>

namespace vk::test {
namespace {

TEST(DialCodes, SplitAStoredPhoneAtTheLongestCode)
{
    const QList<CurrencyModel> seed = defaultCurrencies();
    // The code returned when none can be split off; the trimmed text then stays whole as the
    // number.
    const QString fallback = QStringLiteral("+880");
    struct Case {
        std::optional<QString> stored;
        DialCodeParts expected;
    };
    // Missing, empty and blank phones give the fallback and no number. A number without a plus
    // keeps its leading zero. No space is needed after the code, but the rest may be too long: 12
    // digits after +91 are split off, 13 are not. Outer spaces are dropped, while the one inside
    // 98765 43210 stays.
    const Case cases[] = {
        {std::nullopt, {"+880", ""}},
        {QStringLiteral(""), {"+880", ""}},
        {QStringLiteral("   "), {"+880", ""}},
        {QStringLiteral("+880 1711000000"), {"+880", "1711000000"}},
        {QStringLiteral("+8801711000000"), {"+880", "1711000000"}},
        {QStringLiteral(" +44 "), {"+44", ""}},
        {QStringLiteral("+1 5551234"), {"+1", "5551234"}},
        {QStringLiteral("01711000000"), {"+880", "01711000000"}},
        {QStringLiteral("+919876543210123"), {"+880", "+919876543210123"}}, // 13 after +91: not split
        {QStringLiteral("+91987654321012"), {"+91", "987654321012"}},
        {QStringLiteral("+91  98765 43210 "), {"+91", "98765 43210"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(splitDialCode(c.stored, seed, fallback), c.expected);
    }
}

TEST(DialCodes, EntriesAndSearch)
{
    const QList<CurrencyModel> entries = dialCodeEntries(defaultCurrencies());
    auto codes = [](const QList<CurrencyModel> &list) {
        QStringList out;
        for (const CurrencyModel &c : list)
            out << c.countryCode;
        return out;
    };
    // Currencies without a dial code must not reach the list, since a row would have nothing to
    // offer.
    for (const CurrencyModel &c : entries)
        EXPECT_FALSE(c.phoneCode.isEmpty()) << c.currencyCode.toStdString();
    // Two entries share +1, so a dial code alone does not identify a country.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const CurrencyModel &c) { return c.phoneCode == QLatin1String("+1"); }), 2);
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(), [](const CurrencyModel &a, const CurrencyModel &b) {
        return a.countryName.toLower() < b.countryName.toLower();
    }));
    // The query matches the country code in either case, the dial code without its plus, and the
    // currency code. An empty query keeps the full list.
    EXPECT_EQ(codes(filterDialCodes(entries, QStringLiteral("bd"))), QStringList{"BD"});
    EXPECT_EQ(codes(filterDialCodes(entries, QStringLiteral("880"))), QStringList{"BD"});
    EXPECT_EQ(codes(filterDialCodes(entries, QStringLiteral("usd"))), QStringList{"US"});
    EXPECT_TRUE(filterDialCodes(entries, QStringLiteral("zzz")).isEmpty());
    EXPECT_EQ(filterDialCodes(entries, QString()).size(), entries.size());
}

TEST(CurrencySearch, MatchesNamesCodesAndCountriesInLowerCaseAndSymbolsAsTyped)
{
    const CurrencyModel taka{.id = 16, .countryName = QStringLiteral("Bangladesh"), .countryCode = QStringLiteral("BD"),
                             .currencyCode = QStringLiteral("BDT"), .currencyName = QStringLiteral("Bangladeshi Taka"),
                             .currencySymbol = QStringLiteral("৳")};
    const std::pair<const char *, bool> cases[] = {
        {"taka", true}, {"bdt", true}, {"bangla", true}, {"৳", true}, {"bd", true}, {"euro", false}, {"us", false},
    };
    // The call with the query returns a predicate, which is then applied to the currency.
    for (const auto &[query, match] : cases)
        EXPECT_EQ(currencySearchMatch(QString::fromUtf8(query))(taka), match) << query;
}

TEST(SupportLinks, EachContactOpensOnlyWithTheSchemeItNeeds)
{
    const QString hello = QStringLiteral("Hello, I need help");
    struct Case {
        const char *key;
        const char *value;
        // Empty when the value must not give a link at all.
        std::optional<QString> link;
    };
    // A phone number loses its spaces and hyphens but keeps the plus; for WhatsApp the plus goes
    // too, so "+8 0-1" becomes 801. A website without a scheme is trimmed and gets https, and a
    // given http stays. Other schemes and empty values give no link.
    const Case cases[] = {
        {"suport_phone", "+880 17-11 000 000", QStringLiteral("tel:+8801711000000")},
        {"suport_whatsapp", "+8 0-1", QStringLiteral("https://wa.me/801?text=Hello%2C%20I%20need%20help")},
        {"suport_email", "help@example.com", QStringLiteral("mailto:help@example.com")},
        {"suport_website", " example.org/help ", QStringLiteral("https://example.org/help")},
        {"suport_facebook", "http://fb.example/page", QStringLiteral("http://fb.example/page")},
        {"suport_website", "javascript://alert(1)", std::nullopt},
        {"suport_website", "ftp://example.org", std::nullopt},
        {"suport_facebook", "", std::nullopt},
        // One address, no header fields; a number has digits.
        {"suport_email", "help@example.com?attach=/etc/passwd", std::nullopt},
        {"suport_phone", "call us", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const auto link = SupportScreen::contactLink(QString::fromLatin1(c.key), QString::fromUtf8(c.value), hello,
                                                     QStringLiteral("wa.me"));
        // Must stop the test on a mismatch, because the expected link is dereferenced below
        // whenever a link came back.
        ASSERT_EQ(link.has_value(), c.link.has_value());
        // The fully encoded form keeps %20 and %2C as they are in the address, so the greeting can
        // be compared exactly.
        if (link)
            EXPECT_EQ(link->toString(QUrl::FullyEncoded), *c.link);
    }
    EXPECT_EQ(SupportScreen::channelsText(1), QStringLiteral("1 channel available"));
    EXPECT_EQ(SupportScreen::channelsText(3), QStringLiteral("3 channels available"));
}

} // namespace
} // namespace vk::test
