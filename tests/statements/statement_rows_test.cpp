/*
 * Checks how transactions become statement rows with running balances, totals and date texts, and
 * how a party name becomes a file name. Most tests are tables of cases run against one fixed
 * current time, so results do not depend on the day they run. Rows are reduced to short lists of
 * ids, marks or credits, which makes order and filtering visible in a single comparison. Balances
 * grow with debits and shrink with credits; a negative one is marked "Dr", and zero or more is
 * marked "Cr".
 */
#include "app/screens/statements/document/statement_rows.h"
#include "app/utils/share_file_name.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

// The afternoon hour matters: an unreadable date counts as this moment and so sorts between
// midnight and late evening of the same day.
const QDateTime kNow(QDate(2024, 3, 20), QTime(15, 0));

// The date stays raw text here, so parsing it is part of what the tests exercise.
TransactionModel entry(std::optional<qint64> id, const char *date, double credit, double debit,
                       std::optional<QString> category = std::nullopt)
{
    TransactionModel t;
    t.id = id;
    t.dateStr = QString::fromUtf8(date);
    t.credit = credit;
    t.debit = debit;
    t.categoryName = category;
    return t;
}

QList<qint64> ids(const QList<StatementRow> &rows)
{
    QList<qint64> out;
    // A missing id shows up as 0.
    for (const StatementRow &r : rows)
        out.append(r.transaction.id.value_or(0));
    return out;
}

QStringList marks(const QList<StatementRow> &rows)
{
    QStringList out;
    for (const StatementRow &r : rows)
        out.append(ledgerMark(r.runningBalance));
    return out;
}

// Stored out of date order on purpose. By date the balance runs -100, then -100 + 40 = -60, then
// -60 + 100 = 40, which gives the marks "100.00 Dr", "60.00 Dr" and "40.00 Cr". The two spellings
// of the category test exact matching.
const QList<TransactionModel> kMarch = {
    entry(3, "10/03/2024", 0, 100),
    entry(1, "01/03/2024", 100, 0, QStringLiteral("Food")),
    entry(2, "05/03/2024", 0, 40, QStringLiteral("food")),
};

TEST(StatementRows, RunningBalancesInDateOrderWhateverTheFilters)
{
    struct Case {
        const char *name;
        StatementFilters filters;
        QList<qint64> ids;
        QStringList marks;
        // In cents. The balance is given minus received.
        qint64 received, given, balance;
    };
    StatementFilters oldest;
    oldest.sortOrder = StatementSortOrder::oldest;
    StatementFilters received;
    received.type = StatementTypeFilter::received;
    StatementFilters given;
    given.type = StatementTypeFilter::given;
    StatementFilters food;
    food.category = QStringLiteral("Food");
    const Case cases[] = {
        {"newest", {}, {3, 2, 1}, {"40.00 Cr", "60.00 Dr", "100.00 Dr"}, 10000, 14000, 4000},
        {"oldest", oldest, {1, 2, 3}, {"100.00 Dr", "60.00 Dr", "40.00 Cr"}, 10000, 14000, 4000},
        {"received", received, {1}, {"100.00 Dr"}, 10000, 0, -10000},
        {"given", given, {3, 2}, {"40.00 Cr", "60.00 Dr"}, 0, 14000, 14000},
        {"category is exact", food, {1}, {"100.00 Dr"}, 10000, 0, -10000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<StatementRow> rows = statementRows(kMarch, c.filters, kNow);
        EXPECT_EQ(ids(rows), c.ids);
        EXPECT_EQ(marks(rows), c.marks);
        const StatementTotals totals = statementTotals(rows);
        EXPECT_EQ(totals.receivedCents, c.received);
        EXPECT_EQ(totals.givenCents, c.given);
        EXPECT_EQ(totals.balanceCents, c.balance);
    }
}

TEST(StatementRows, EqualDatesByIdThenInputOrderAndNewestIsTheExactReverse)
{
    // Four spellings of the same midnight, so the date cannot decide the order. Two entries have
    // no id, and the credits 1 to 4 tell them apart.
    QList<TransactionModel> list = {
        entry(7, "2024-03-01", 1, 0), entry(std::nullopt, "01/03/2024", 2, 0),
        entry(5, "1/3/2024", 3, 0),   entry(std::nullopt, "2024-03-01 00:00:00", 4, 0),
    };
    StatementFilters oldest;
    oldest.sortOrder = StatementSortOrder::oldest;
    // Missing ids count as 0 and keep their input order.
    QList<double> credits;
    for (const StatementRow &r : statementRows(list, oldest, kNow))
        credits.append(r.transaction.credit);
    EXPECT_EQ(credits, (QList<double>{2, 4, 3, 1}));
    credits.clear();
    for (const StatementRow &r : statementRows(list, {}, kNow))
        credits.append(r.transaction.credit);
    // Reversal includes the two entries without an id: 4 now comes before 2. A stable sort by
    // descending date and id would have left 2 first.
    EXPECT_EQ(credits, (QList<double>{1, 3, 4, 2}));
}

TEST(StatementRows, SignsAndSettledAreDecidedInCents)
{
    // In binary floating point 0.10 + 0.20 - 0.30 leaves a tiny remainder instead of zero.
    // Counting in cents gives 10 + 20 - 30 = 0, so the last balance is exactly 0.0.
    const QList<TransactionModel> list = {entry(1, "01/03/2024", 0, 0.10), entry(2, "02/03/2024", 0, 0.20),
                                          entry(3, "03/03/2024", 0.30, 0)};
    StatementFilters oldest;
    oldest.sortOrder = StatementSortOrder::oldest;
    const QList<StatementRow> rows = statementRows(list, oldest, kNow);
    EXPECT_EQ(marks(rows), (QStringList{"0.10 Cr", "0.30 Cr", "0.00 Cr"}));
    EXPECT_EQ(rows.back().runningBalance, 0.0);
    EXPECT_EQ(statementTotals(rows).balanceCents, 0);
    // Less than half a cent rounds to zero before the sign is chosen, so this reads as settled and
    // not as "0.00 Dr".
    EXPECT_EQ(ledgerMark(-0.004), "0.00 Cr");
    EXPECT_EQ(ledgerMark(-3), "3.00 Dr");
    EXPECT_EQ(ledgerMark(12.5), "12.50 Cr");
}

TEST(StatementRows, DateFiltersAgainstOneNow)
{
    struct Case {
        const char *name;
        StatementDateFilter date;
        std::optional<QDateTime> from, to;
        QList<qint64> ids;
    };
    // Entry 2 lies later than the fixed current time but on the same day, and entry 5 counts as
    // that time. Oldest first, the three entries of that day come out as 1, 5, 2.
    const QList<TransactionModel> list = {
        entry(1, "20/03/2024", 1, 0), entry(2, "2024-03-20 23:59:00", 1, 0), entry(3, "01/03/2024", 1, 0),
        entry(4, "29/02/2024", 1, 0), entry(5, "not a date", 1, 0),
    };
    // The hours are set to mislead: 18:00 is after entry 3 at midnight, and 01:00 is before entry
    // 2 at 23:59. Both entries must still be kept, because the limits work by whole days.
    const QDateTime day1(QDate(2024, 3, 1), QTime(18, 0)), day20(QDate(2024, 3, 20), QTime(1, 0));
    const Case cases[] = {
        {"today", StatementDateFilter::today, {}, {}, {1, 5, 2}},
        {"this month", StatementDateFilter::thisMonth, {}, {}, {3, 1, 5, 2}},
        {"custom, both ends kept by day", StatementDateFilter::custom, day1, day20, {3, 1, 5, 2}},
        {"custom, one day", StatementDateFilter::custom, day1, day1, {3}},
        {"custom, start after end", StatementDateFilter::custom, day20, day1, {}},
        {"custom, open end", StatementDateFilter::custom, day1, std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StatementFilters f;
        f.sortOrder = StatementSortOrder::oldest;
        f.date = c.date;
        f.customFrom = c.from;
        f.customTo = c.to;
        EXPECT_EQ(ids(statementRows(list, f, kNow)), c.ids);
    }
}

TEST(StatementRows, DateTexts)
{
    struct Case {
        const char *text;
        QDateTime read;
        const char *shown;
    };
    // Slashed dates read day first. The shown text turns a year-first date into day/month/year and
    // drops the time, while other texts stay as typed, so "1/3/2024" gets no zeros. A day that
    // does not exist, or an empty text, reads as the current time but is not shown as such.
    const Case cases[] = {
        {"2024-05-01", QDateTime(QDate(2024, 5, 1), QTime(0, 0)), "01/05/2024"},
        {"2024-05-01 10:20:30", QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30)), "01/05/2024"},
        {"01/03/2024", QDateTime(QDate(2024, 3, 1), QTime(0, 0)), "01/03/2024"},
        {"1/3/2024", QDateTime(QDate(2024, 3, 1), QTime(0, 0)), "1/3/2024"},
        {"31/02/2024", kNow, "31/02/2024"},
        {"", kNow, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(statementDate(QString::fromUtf8(c.text), kNow), c.read);
        EXPECT_EQ(statementDateText(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown));
    }
}

TEST(StatementRows, OnlyOldestReadsAsOldest)
{
    EXPECT_EQ(sortOrderFromName(QStringLiteral("oldest")), StatementSortOrder::oldest);
    // Matching is exact and case-sensitive, and whatever is not "oldest" falls back to newest.
    for (const char *name : {"OLDEST", "newest", "", "old"})
        EXPECT_EQ(sortOrderFromName(QString::fromUtf8(name)), StatementSortOrder::newest) << name;
    EXPECT_EQ(sortOrderName(StatementSortOrder::oldest), "oldest");
    EXPECT_EQ(sortOrderName(StatementSortOrder::newest), "newest");
}

TEST(ShareFileName, StatementNamesHoldNoSeparatorAndStayWithin150Bytes)
{
    struct Case {
        QString party, expected;
    };
    const QString bengali = QString(100, QChar(0x09B0)); // 3 UTF-8 bytes each
    // Each forbidden character, tabs, line breaks and U+007F included, becomes one underscore.
    // Blanks and dots stay.
    const Case cases[] = {
        {QStringLiteral("A/B: C"), QStringLiteral("Statement_A_B_ C.pdf")},
        {QStringLiteral("a\\b*c?d\"e<f>g|h\ti\nj"), QStringLiteral("Statement_a_b_c_d_e_f_g_h_i_j.pdf")},
        {QStringLiteral("..") + QChar(0x7F), QStringLiteral("Statement_.._.pdf")},
        {QStringLiteral("রহিম"), QStringLiteral("Statement_রহিম.pdf")},
        // 150 - 10 - 4 = 136 bytes left for the name: 45 whole letters.
        {bengali, QStringLiteral("Statement_") + QString(45, QChar(0x09B0)) + QStringLiteral(".pdf")},
        {QString(200, QLatin1Char('x')), QStringLiteral("Statement_") + QString(136, QLatin1Char('x')) + ".pdf"},
    };
    for (const Case &c : cases) {
        const QString name = statementFileName(c.party);
        EXPECT_EQ(name, c.expected);
        EXPECT_LE(name.toUtf8().size(), kMaxShareFileNameBytes);
    }
    // A letter outside the basic plane is kept whole or left out, never halved.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // After 34 plain letters 136 - 34 = 102 bytes remain, room for 25 emoji of 4 bytes with 2
    // bytes over. The limit thus falls inside the 26th, and the name ends up 10 + 34 + 100 + 4 =
    // 148 bytes long.
    const QString name = statementFileName(QString(34, QLatin1Char('x')) + emoji.repeated(30));
    EXPECT_LE(name.toUtf8().size(), kMaxShareFileNameBytes);
    // Half of a surrogate pair would become a replacement character in UTF-8 and not survive the
    // round trip.
    EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name);
    EXPECT_EQ(name, QStringLiteral("Statement_") + QString(34, QLatin1Char('x')) + emoji.repeated(25) + ".pdf");
}

} // namespace
} // namespace vk
