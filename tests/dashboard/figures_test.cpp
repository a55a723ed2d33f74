/*
 * Checks the figures and lists a dashboard shows: number text, totals and statistics per currency,
 * party order, filters and currency choices, and the switch and links of a launch notice. Small
 * builders make currencies and parties in memory, the functions under test turn them into rows or
 * lists, and each result is compared with literal values. Most tests run a table of cases and
 * print the case with a failure. Position matters in many of them: an index into a result relies
 * on the order the same test expects.
 */
#include "app/screens/dashboard/dashboard_figures.h"
#include "app/models/placeholder_currency.h"
#include "app/screens/parties/party_filter_sort.h"
#include "app/utils/format_number.h"

#include <gtest/gtest.h>

namespace vk::test {
namespace {

// The name is derived from the code, so "BDT" becomes "BDT name". The symbol is "$" unless the
// caller gives one.
CurrencyModel currency(qint64 id, const QString &code, const QString &symbol = QStringLiteral("$"))
{
    CurrencyModel c;
    c.id = id;
    c.currencyCode = code;
    c.currencyName = code + QStringLiteral(" name");
    c.currencySymbol = symbol;
    return c;
}

// One signed balance fills one side only: 150 becomes a totalDebit of 150, -40.5 a totalCredit of
// 40.5, and zero goes to the debit side. An empty name becomes "P" and the id, such as "P9".
PartyModel party(qint64 id, qint64 currencyId, double balance, const QString &name = {},
                 const QString &createdAt = {})
{
    PartyModel p;
    p.id = id;
    p.currencyId = currencyId;
    p.name = name.isEmpty() ? QStringLiteral("P%1").arg(id) : name;
    p.createdAt = createdAt;
    if (balance >= 0)
        p.totalDebit = balance;
    else
        p.totalCredit = -balance;
    return p;
}

// Keeps the order of the list, so one comparison checks both which parties are there and how they
// are sorted. A party without an id shows as -1 instead of being dropped.
QList<qint64> ids(const QList<PartyModel> &parties)
{
    QList<qint64> out;
    for (const PartyModel &p : parties)
        out.append(p.id.value_or(-1));
    return out;
}

TEST(FormatNumberTest, ZeroWholeAndFractionalAmounts)
{
    // A whole amount has no decimals and any other has two. 0.004 is not whole, so it gives "0.00"
    // where zero gives "0", and negative zero loses its sign. 2.675 is stored as a double slightly
    // below that value, hence "2.67". 1e15 must come out in plain digits, without an exponent.
    const struct {
        double amount;
        const char *text;
    } cases[] = {
        {0.0, "0"},          {-0.0, "0"},         {1000, "1000"},       {1234.5, "1234.50"},
        {0.004, "0.00"},     {-12, "-12"},        {-12.5, "-12.50"},    {2.675, "2.67"},
        {40.5, "40.50"},     {1e15, "1000000000000000"}, {999999999999.99, "999999999999.99"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatNumber(c.amount), QString::fromLatin1(c.text)) << c.amount;
}

TEST(OverviewTest, SumsPerRowFollowTheListedPartiesAndTheSecondaryRule)
{
    const CurrencyModel bdt = currency(16, QStringLiteral("BDT"), QStringLiteral("৳"));
    const CurrencyModel usd = currency(207, QStringLiteral("USD"));
    const CurrencyModel eur = currency(50, QStringLiteral("EUR"), QStringLiteral("€"));
    const QList<CurrencyModel> all{bdt, eur, usd};

    // For currency 16 the receivable is 150 + 60 = 210 and the payable 40.5; for 207 only the
    // payable 7 counts. Party 5 holds 999 in currency 50, a sum large enough to show at once if it
    // slipped into either row.
    const QList<PartyModel> mixed{party(1, 16, 150), party(2, 16, -40.5), party(3, 16, 0), party(4, 16, 60),
                                  party(5, 50, 999), party(6, 207, -7)};
    struct Row {
        qint64 id;
        double receivable, payable;
    };
    // The rows expected are the primary's, then the secondary's. A chosen currency keeps its row
    // with zeros when no listed party uses it. With neither chosen, the row follows the parties
    // and not the currency list: party 9 gives a row for 77 although the list starts with 16.
    const struct {
        const char *name;
        std::optional<CurrencyModel> primary, secondary;
        QList<PartyModel> parties;
        QList<Row> rows;
    } cases[] = {
        {"two currencies; a third counts in neither", bdt, usd, mixed, {{16, 210, 40.5}, {207, 0, 7}}},
        {"secondary equal to primary: one row, no party currency under it", bdt, bdt,
         {party(1, 16, 5), party(2, 207, 3), party(3, 50, 1)}, {{16, 5, 0}}},
        {"no secondary", bdt, std::nullopt, mixed, {{16, 210, 40.5}}},
        {"filter on a third currency: both rows zero", bdt, usd, {party(5, 50, 999)}, {{16, 0, 0}, {207, 0, 0}}},
        {"no currency and no party", std::nullopt, std::nullopt, {}, {}},
        {"no primary: the first listed currency", std::nullopt, std::nullopt, {party(9, 77, -3)}, {{77, 0, 3}}},
    };
    for (const auto &c : cases) {
        const QList<CurrencyTotals> rows = overviewRows(c.primary, c.secondary, all, c.parties);
        // Stops the test on a wrong count, because the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(rows.size(), c.rows.size()) << c.name;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].currency.id, c.rows[i].id) << c.name;
            EXPECT_DOUBLE_EQ(rows[i].receivable, c.rows[i].receivable) << c.name;
            EXPECT_DOUBLE_EQ(rows[i].payable, c.rows[i].payable) << c.name;
        }
    }
    // A currency the list lacks is the list stand-in.
    const auto rows = overviewRows(std::nullopt, std::nullopt, all, {party(9, 77, -3)});
    EXPECT_EQ(rows[0].currency, listPlaceholderCurrency(77));
}

TEST(CurrencyStatsTest, OrderCountsAndNet)
{
    const CurrencyModel bdt = currency(16, QStringLiteral("BDT"));
    const CurrencyModel usd = currency(207, QStringLiteral("USD"));
    const CurrencyModel aed = currency(3, QStringLiteral("AED"));
    const CurrencyModel zar = currency(4, QStringLiteral("ZAR"));
    const QList<CurrencyModel> all{aed, bdt, usd, zar};

    // The only party in currency 4, so the ZAR figures checked below come from an archived party
    // alone.
    PartyModel archived = party(5, 4, -20);
    archived.archive = 1;
    // USD gets one party on each side and one at zero. Currency 99 is not in the currency list,
    // and no party uses the primary, 16.
    const QList<PartyModel> parties{party(1, 207, 100), party(2, 207, -100), party(3, 207, 0), archived,
                                    party(6, 3, 8),     party(7, 99, 1)};
    const QList<CurrencyStat> stats = currencyStats(bdt, usd, all, parties);

    QStringList codes;
    for (const CurrencyStat &s : stats)
        codes << s.currency.currencyCode;
    // Primary, secondary, then by code; the missing id 99 sorts by its stand-in code.
    EXPECT_EQ(codes, (QStringList{"BDT", "USD", "AED", "CURR", "ZAR"}));

    // The primary has an entry even without a party, with a count and a net of zero.
    const CurrencyStat &primary = stats[0];
    EXPECT_TRUE(primary.isPrimary);
    EXPECT_EQ(primary.partyCount, 0);
    EXPECT_EQ(primary.net(), 0);

    const CurrencyStat &secondary = stats[1];
    EXPECT_TRUE(secondary.isSecondary);
    EXPECT_EQ(secondary.receivableTotal, 100);
    EXPECT_EQ(secondary.receivableCount, 1);
    EXPECT_EQ(secondary.payableTotal, 100);
    EXPECT_EQ(secondary.payableCount, 1);
    // The party with a zero balance counts here but on neither side: three parties, one receivable
    // and one payable.
    EXPECT_EQ(secondary.partyCount, 3);
    EXPECT_EQ(secondary.net(), 0);

    EXPECT_EQ(stats[3].currency.currencyName, QStringLiteral("Unknown"));
    EXPECT_EQ(stats[3].currency.currencySymbol, QStringLiteral("?"));
    EXPECT_EQ(stats[4].payableTotal, 20); // archived parties count here
    // Nothing receivable against 20 payable makes the net negative.
    EXPECT_LT(stats[4].net(), 0);

    // Primary equal to secondary: one card, marked primary.
    const QList<CurrencyStat> single = currencyStats(bdt, bdt, all, {});
    ASSERT_EQ(single.size(), 1);
    EXPECT_TRUE(single[0].isPrimary);
    EXPECT_FALSE(single[0].isSecondary);

    EXPECT_EQ(partyCountChip(1), QStringLiteral("1 party"));
    EXPECT_EQ(partyCountChip(0), QStringLiteral("0 parties"));
    EXPECT_EQ(partyCountChip(3), QStringLiteral("3 parties"));
}

// The sign of a balance must be judged in whole cents. As doubles, 0.10 + 0.20 is a little more
// than 0.30, so a plain comparison would count party 1 as receivable and party 2 as payable.
TEST(CurrencyStatsTest, ASettledPartyIsNeitherReceivableNorPayable)
{
    const CurrencyModel bdt = currency(16, QStringLiteral("BDT"), QStringLiteral("৳"));
    const QList<CurrencyModel> all{bdt};
    // Sets both sides of a party, which party() cannot do as it fills only one.
    auto sums = [](qint64 id, double debit, double credit) {
        PartyModel p = party(id, 16, 0);
        p.totalDebit = debit;
        p.totalCredit = credit;
        return p;
    };
    // Each pair is settled in whole cents although its double difference is not zero.
    const QList<PartyModel> settled{sums(1, 0.10 + 0.20, 0.30), sums(2, 0.30, 0.10 + 0.20)};
    // Party 3 really owes a side: its -5 is the single payable expected, while all three parties
    // still count.
    const QList<CurrencyStat> stats = currencyStats(bdt, std::nullopt, all, settled + QList<PartyModel>{party(3, 16, -5)});
    ASSERT_EQ(stats.size(), 1);
    EXPECT_EQ(stats[0].receivableCount, 0);
    EXPECT_EQ(stats[0].payableCount, 1);
    EXPECT_EQ(stats[0].partyCount, 3);

    const QList<CurrencyTotals> rows = overviewRows(bdt, std::nullopt, all, settled);
    ASSERT_EQ(rows.size(), 1);
    // Compared exactly with zero, so not even the tiny remainder of the double subtraction may
    // reach the totals.
    EXPECT_EQ(rows[0].receivable, 0.0);
    EXPECT_EQ(rows[0].payable, 0.0);
}

// The parties are listed in none of the expected orders, so a sort that leaves the list alone
// fails every case.
TEST(PartySortTest, EveryOrderAndItsTies)
{
    QList<PartyModel> parties{
        party(1, 16, 50, QStringLiteral("bob"), QStringLiteral("2024-01-01 10:00:00.000")),
        party(2, 16, 0, QStringLiteral("Bob"), QStringLiteral("2024-01-03 10:00:00.000")),
        party(3, 16, -30, QStringLiteral("alice"), QStringLiteral("2024-01-02 10:00:00.000")),
        party(4, 16, 10, QStringLiteral("Zed"), QStringLiteral("2024-01-05 10:00:00.000")),
        party(5, 16, -5, QStringLiteral("carl"), QStringLiteral("2024-01-04 10:00:00.000")),
    };
    TransactionModel t1;
    t1.partyId = 1;
    t1.transDatetime = QStringLiteral("2024-02-01 09:00:00");
    TransactionModel t1b = t1;
    t1b.transDatetime = QStringLiteral("2024-01-15 09:00:00"); // older: does not replace
    TransactionModel t3 = t1;
    t3.partyId = 3;
    // Has no party id. Its date is later than all the others, so it would stand out if it were
    // credited to a party.
    TransactionModel orphan;
    orphan.transDatetime = QStringLiteral("2030-01-01 00:00:00");
    // Keeps one text per party, the latest: for party 1 the February entry stays although the
    // January one comes after it in the list.
    const auto latest = latestActivityByParty({t1, t1b, t3, orphan});
    EXPECT_EQ(latest.value(1), QStringLiteral("2024-02-01 09:00:00"));

    // By name, case is ignored: "bob" and "Bob" tie, and 1 stays ahead of 2 although 2 was created
    // later. The balances are 50, 0, -30, 10 and -5 for parties 1 to 5, so the receivable order
    // runs from 50 down to -30 and the payable order is its reverse.
    const struct {
        PartySortOption option;
        QList<qint64> order;
    } cases[] = {
        // 1 and 3 share their latest text: newest created first; parties without entries after.
        {PartySortOption::recentActivity, {3, 1, 4, 5, 2}},
        {PartySortOption::nameAsc, {3, 1, 2, 5, 4}},
        {PartySortOption::highestReceivable, {1, 4, 2, 5, 3}},
        {PartySortOption::highestPayable, {3, 5, 2, 4, 1}},
        {PartySortOption::newest, {4, 5, 2, 3, 1}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ids(sortParties(parties, c.option, latest)), c.order) << int(c.option);
}

TEST(PartyFilterTest, StatusCurrencyAndSearch)
{
    PartyModel archived = party(2, 16, 0, QStringLiteral("Archived Co"));
    archived.archive = 1;
    PartyModel phoned = party(3, 207, 0, QStringLiteral("Dora"));
    phoned.phone = QStringLiteral("+880 1711");
    const QList<PartyModel> parties{party(1, 16, 0, QStringLiteral("Alpha")), archived, phoned};

    // An untouched filter keeps active parties only; setting archive to nullopt lifts that limit,
    // which the currency case needs to keep party 2. The search "17" finds party 3 through its
    // phone, and the parties without a phone must not match it.
    const struct {
        const char *name;
        PartyListFilter filter;
        QList<qint64> kept;
    } cases[] = {
        {"default: active only", {}, {1, 3}},
        {"all statuses", {.archive = std::nullopt}, {1, 2, 3}},
        {"archived", {.archive = 1}, {2}},
        {"currency", {.archive = std::nullopt, .currencyId = 16}, {1, 2}},
        {"blanks filter nothing", {.search = QStringLiteral("   ")}, {1, 3}},
        {"name, any case, trimmed", {.search = QStringLiteral(" ALP ")}, {1}},
        {"inside the phone with its dial code", {.search = QStringLiteral("+880")}, {3}},
        {"no phone: name only", {.archive = std::nullopt, .search = QStringLiteral("17")}, {3}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ids(filterParties(parties, c.filter)), c.kept) << c.name;
}

TEST(PartyCurrencyChoicesTest, PrimarySecondaryThenPartiesOnce)
{
    const CurrencyModel bdt = currency(16, QStringLiteral("BDT"));
    const CurrencyModel usd = currency(207, QStringLiteral("USD"));
    // A currency that is merely in the list is not a choice; it has to be the primary, the
    // secondary or used by a party.
    EXPECT_TRUE(partyCurrencyChoices(std::nullopt, std::nullopt, {bdt}, {}).isEmpty());
    const auto choices = partyCurrencyChoices(bdt, bdt, {bdt, usd},
                                              {party(1, 207, 0), party(2, 500, 0), party(3, 500, 0)});
    ASSERT_EQ(choices.size(), 3);
    EXPECT_EQ(choices[0].id, 16);
    EXPECT_EQ(choices[1].id, 207);
    EXPECT_EQ(choices[2], listPlaceholderCurrency(500));
}

TEST(LaunchNoticeTest, SwitchValues)
{
    // Blanks around the value and its case do not matter. A blank or missing value is off.
    const struct {
        std::optional<QString> value;
        bool on;
    } cases[] = {
        {QStringLiteral(" Active "), true}, {QStringLiteral("yes"), true},  {QStringLiteral("OFF"), false},
        {QStringLiteral("0"), false},       {QStringLiteral(" "), false},   {std::nullopt, false},
        {QStringLiteral("Disabled"), false}, {QStringLiteral("inactive"), false}, {QStringLiteral("false"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isSwitchedOn(c.value), c.on) << c.value.value_or("<none>").toStdString();
}

TEST(LaunchNoticeTest, PopupLinksAndTheirSchemes)
{
    // An empty type leaves the choice to the value: digits become a call, an address with "@" a
    // mail, a plain host name an https link. Spaces are dropped from a bare number, so "017 11 22"
    // gives "tel:0171122", but stay when the value already has its scheme.
    const struct {
        const char *value, *type, *link; // link "" = nothing opens
    } cases[] = {
        {"+880 17 11", "call", "tel:+8801711"},
        {"TEL:+880 17", "call", "tel:+880 17"}, // the value as written; only the scheme is normalised
        {"a@b.com", "email", "mailto:a@b.com"},
        {"mailto:a@b.com", "email", "mailto:a@b.com"},
        {"017 11 22", "", "tel:0171122"},
        {"a@b.com", "", "mailto:a@b.com"},
        {"example.com", "", "https://example.com"},
        {"tel:123", "link", "tel:123"},
        {"http://example.com/x", "link", "http://example.com/x"},
        {"   ", "call", ""},
        // Whatever the server writes, only the four schemes ever open.
        {"javascript:alert(1)", "link", ""},
        {"file:///etc/passwd", "link", ""},
        {"smb://host/share", "", ""},
        {"tel:", "link", ""},
        // A mail link is one address and nothing more: no header fields.
        {"mailto:a@b.c?attach=/etc/passwd", "email", ""},
        {"mailto:a@b.c?attach=/etc/passwd", "", ""},
        {"a@b.c?cc=x@y.z", "email", ""},
        {"a@b.c%3Fattach=/etc/passwd", "email", ""},
        {"a@b.c,d@e.f", "email", ""},
        {"mailto:a@b.c#x", "link", ""},
        {"tel:+1?x=1", "call", ""},
        {"tel:abc", "link", ""},
    };
    for (const auto &c : cases) {
        const auto url = popupActionLink(QString::fromUtf8(c.value), QString::fromUtf8(c.type));
        if (*c.link == 0) {
            EXPECT_FALSE(url.has_value()) << c.value;
        } else {
            // Stops here when there is no link, since the next check reads the optional.
            ASSERT_TRUE(url.has_value()) << c.value;
            EXPECT_EQ(url->toString(), QString::fromUtf8(c.link)) << c.value;
        }
    }
}

} // namespace
} // namespace vk::test
