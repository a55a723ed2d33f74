/*
 * Checks that patching the loaded ledger lists with a set of changed rows gives the same result as
 * reading the whole ledger again. Small builders make the lists and the changes; `patched` plans a
 * patch, applies it to a copy and verifies the edits, the keys and the totals, and the tests then
 * compare the order of the ids. Text order gets its own test, because entries are sorted by date
 * text and must fall where SQLite would put them. The last test covers the changes for which no
 * patch may be planned.
 */
#include "app/providers/ledger_patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace vk::test {
namespace {

constexpr qint64 A = 1, B = 2;

// An empty `party` makes an entry that belongs to no party and so counts in no party's totals.
TransactionModel entry(qint64 id, std::optional<qint64> party, QString at, double credit = 0, double debit = 0)
{
    return TransactionModel{.id = id, .userId = 3, .partyId = party, .transDatetime = std::move(at),
                            .credit = credit, .debit = debit};
}

// Pads to two digits, so day(2) is "2026-01-02 10:00:00". Dates are compared as text, and an
// unpadded 2 would sort above 10.
QString day(int n) { return QStringLiteral("2026-01-%1 10:00:00").arg(n, 2, 10, QLatin1Char('0')); }

// The lists as a full read leaves them: `entries` already in the read's order.
LedgerLists listsOf(QList<TransactionModel> entries)
{
    // Nothing here sorts: a caller that passes entries out of order gets lists no full read would
    // give, and the plan built on them means nothing.
    LedgerLists lists;
    lists.entries = std::move(entries);
    lists.parties = {PartyModel{.id = A, .userId = 3, .name = QStringLiteral("A")},
                     PartyModel{.id = B, .userId = 3, .name = QStringLiteral("B")}};
    lists.joinedParties = {{A, JoinedParty{QStringLiteral("A"), 16, QStringLiteral("BDT"), QStringLiteral("৳")}},
                           {B, JoinedParty{QStringLiteral("B"), 207, QStringLiteral("AED"), QStringLiteral("د.إ")}}};
    // Needs the entries and parties set above. fillEntryKeys derives the ids and party keys from
    // the entries, and what it returns feeds the totals.
    fillTotals(lists.parties, fillEntryKeys(lists));
    return lists;
}

// `ids` names the entries that were touched, `shown` the ones among them that still exist. An id
// without a record in `shown` stands for a deleted entry: ids 3 and 9 with only 9 shown means 3 is
// gone and 9 is new or changed.
LedgerChanges written(QList<qint64> ids, QList<TransactionModel> shown)
{
    LedgerChanges changes;
    // planPatch refuses changes that are not marked complete, so the builder sets this and the
    // refusal test clears it.
    changes.complete = true;
    changes.writtenEntryIds = QSet<qint64>(ids.cbegin(), ids.cend());
    changes.entries = std::move(shown);
    return changes;
}

QList<qint64> idsOf(const QList<TransactionModel> &entries)
{
    QList<qint64> out;
    for (const TransactionModel &e : entries)
        out.append(e.id.value_or(0));
    return out;
}

// Plans and applies; checks that the edits lead from the old list to the new one, that
// the keys follow the entries and that every party's totals are its entries' sums in
// list order.
LedgerLists patched(const LedgerLists &before, const LedgerChanges &changes)
{
    const std::optional<LedgerEntryPatch> patch = planPatch(before, changes);
    EXPECT_TRUE(patch.has_value());
    // EXPECT_TRUE lets the function run on, so this return keeps the empty optional from being
    // dereferenced below.
    if (!patch)
        return before;
    LedgerLists after = before;
    LedgerEntryPatch applied = *patch;
    // The patch carries the whole party list with its new totals, which are checked against the
    // entries further down.
    after.parties = applied.parties;
    const QList<EntryEdit> edits = applyEntryPatch(after, applied);

    // Replays the edits on the old list, with an empty slot for each row an edit inserts or
    // replaces. Turning 5, 3, 4 into 5, 4, 3 by removing index 2 and inserting at index 1 would
    // leave 5, empty, 3. The rows still filled must equal the patched list at the same places.
    QList<std::optional<TransactionModel>> replayed(before.entries.cbegin(), before.entries.cend());
    // Applied one after another, so each index counts in the list as the earlier edits left it,
    // the way a view following the edits would read it.
    for (const EntryEdit &e : edits) {
        switch (e.kind) {
        case EntryEdit::Insert: replayed.insert(e.index, std::nullopt); break;
        case EntryEdit::Remove: replayed.removeAt(e.index); break;
        case EntryEdit::Replace: replayed[e.index].reset(); break;
        }
    }
    EXPECT_EQ(replayed.size(), after.entries.size());
    // The size check above does not stop the test, so the smaller size keeps both lists in range.
    for (qsizetype i = 0; i < std::min(replayed.size(), after.entries.size()); ++i)
        if (replayed[i]) {
            EXPECT_EQ(*replayed[i], after.entries[i]) << "an entry no edit names moved or changed at " << i;
        }

    // Derives the keys afresh from the patched entries, to compare with the keys the patch kept up
    // step by step.
    LedgerLists reread;
    reread.entries = after.entries;
    fillEntryKeys(reread);
    EXPECT_EQ(after.ids, reread.ids);
    EXPECT_EQ(after.entryParties, reread.entryParties);
    for (const PartyModel &p : std::as_const(after.parties)) {
        double credit = 0, debit = 0;
        for (const TransactionModel &e : std::as_const(after.entries))
            if (e.partyId == p.id) {
                credit += e.credit;
                debit += e.debit;
            }
        // Compared exactly, with no tolerance. Floating-point sums can depend on the order of the
        // additions, so both sides must add in list order.
        EXPECT_EQ(p.totalCredit, credit) << "party " << p.id.value_or(0);
        EXPECT_EQ(p.totalDebit, debit) << "party " << p.id.value_or(0);
    }
    return after;
}

// One starting list, the changes made to it and the ids expected afterwards from top to bottom.
// `writtenIds` and `shown` are read as in `written`, so an id missing from `shown` is a deletion.
struct OrderCase {
    const char *name;
    QList<TransactionModel> before;
    QList<qint64> writtenIds;
    QList<TransactionModel> shown;
    QList<qint64> expected;
};

void PrintTo(const OrderCase &c, std::ostream *os) { *os << c.name; }

// A date whose last letter is past the surrogates in UTF-16 (U+FF21) against ones with a
// supplementary-plane letter (surrogates in UTF-16, higher in code points and in SQLite).
const QString kFullWidthA = QStringLiteral("2026-01-01 \uFF21");
// U+1F600 is stored in UTF-16 as D83D DE00. Compared unit by unit, D83D is below FF21 and this
// text would sort lower; compared by code point, 1F600 is above FF21 and it sorts higher.
const QString kEmoji = QStringLiteral("2026-01-01 \U0001F600");
// Differs from kEmoji in the second surrogate alone, so a comparison that stopped at the first
// would call them equal.
const QString kEmojiLater = QStringLiteral("2026-01-01 \U0001F601");

class EntryOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(EntryOrder, TheWrittenEntriesGoWhereAFullReadPutsThem)
{
    const OrderCase &c = GetParam();
    const LedgerLists after = patched(listsOf(c.before), written(c.writtenIds, c.shown));
    EXPECT_EQ(idsOf(after.entries), c.expected);
}

// The list runs from the latest date to the earliest, and equal dates from the higher id to the
// lower. In the first case, entry 6 shares its date with 5 and 3 and so lands above both, giving
// 6, 5, 3, 4. In the redated case, entry 4 moves from day 1 to day 2 and lands between 5 on day 3
// and 3 on day 2. In the supplementary-letter case, U+FFFD lies between U+FF21 and U+1F600, so
// entry 3 goes in the middle.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryOrder,
    ::testing::Values(
        OrderCase{"a new entry among equal dates goes by its id",
                  {entry(5, A, day(2), 1), entry(3, B, day(2), 2), entry(4, A, day(1), 4)},
                  {6},
                  {entry(6, B, day(2), 8)},
                  {6, 5, 3, 4}},
        OrderCase{"an equal date and a lower id go below",
                  {entry(5, A, day(2), 1), entry(3, B, day(2), 2), entry(4, A, day(1), 4)},
                  {2},
                  {entry(2, A, day(2), 8)},
                  {5, 3, 2, 4}},
        OrderCase{"an entry redated to an equal date keeps its place by id",
                  {entry(5, A, day(3), 1), entry(3, B, day(2), 2), entry(4, A, day(1), 4)},
                  {4},
                  {entry(4, B, day(2), 0, 9)},
                  {5, 4, 3}},
        OrderCase{"an entry deleted, another added at the top",
                  {entry(5, A, day(3), 1), entry(3, B, day(2), 2), entry(4, A, day(1), 4)},
                  {3, 9},
                  {entry(9, std::nullopt, day(4), 2)},
                  {9, 5, 4}},
        OrderCase{"a supplementary letter sorts above U+FF21 (code points)",
                  {entry(1, A, kEmoji, 1), entry(2, B, kFullWidthA, 2)},
                  {3},
                  {entry(3, A, QStringLiteral("2026-01-01 \uFFFD"), 4)},
                  {1, 3, 2}},
        OrderCase{"written entries are ordered among themselves by code points",
                  {entry(1, A, day(1), 1)},
                  {7, 8, 9},
                  {entry(7, A, kFullWidthA, 1), entry(8, B, kEmoji, 2), entry(9, B, kEmojiLater, 3)},
                  {9, 8, 7, 1}}),
    [](const auto &info) {
        std::string n = info.param.name;
        // GoogleTest accepts only letters, digits and underscores in a test name, and these names
        // hold spaces and signs. The cast is needed because isalnum is undefined for a negative
        // char.
        std::replace_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return n;
    });

TEST(LedgerPatch, CodePointOrderIsSQLitesOrderOfText)
{
    // Bytes of UTF-8 text sort in the same order as its code points, which is the order asked of
    // compareCodePoints. U+D7FF and U+E000 lie on either side of the surrogates: U+10000 starts
    // with D800 in UTF-16, above the first and below the second, so the two ways of comparing
    // differ only for U+E000.
    struct Case {
        QString a, b;
        int expected;
    } cases[] = {
        {QStringLiteral("a"), QStringLiteral("b"), -1},
        {QStringLiteral("ab"), QStringLiteral("a"), 1},
        {QStringLiteral("\uFF21"), QStringLiteral("\U0001F600"), -1}, // UTF-16 units say 1
        {QStringLiteral("\uD7FF"), QStringLiteral("\U00010000"), -1},
        {QStringLiteral("\uE000"), QStringLiteral("\U00010000"), -1}, // UTF-16 units say 1
        {QStringLiteral("\U0001F600"), QStringLiteral("\U0001F600"), 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(compareCodePoints(c.a, c.b), c.expected) << c.a.toStdString() << " : " << c.b.toStdString();
        // Swapping the arguments must flip the sign, and since the values are compared exactly,
        // the results have to be -1, 0 or 1.
        EXPECT_EQ(compareCodePoints(c.b, c.a), -c.expected);
    }
}

// Up to 16 written entries (or parties to sum again) are looked for one by one, more
// by one walk over the list: both sides of each threshold give the full read's list.
TEST(LedgerPatch, BothSidesOfTheFewThresholdsGiveTheFullReadsList)
{
    // 16 and 17 are the two sides of the threshold for entries. For parties, counting the old and
    // the new party of each written entry, 8 entries touch 12 parties and 16 touch 20, so that
    // threshold is passed between the first two counts.
    for (const int count : {8, 16, 17, 40}) {
        SCOPED_TRACE(count);
        QList<TransactionModel> before;
        QList<PartyModel> parties;
        // Sixty entries with ids from 100 down to 41 and date texts from 2026-03-060 down to
        // 2026-03-001, already in list order. Each of the parties 10 to 39 gets two of them.
        for (int i = 0; i < 60; ++i)
            before.append(entry(100 - i, 10 + i % 30, QStringLiteral("2026-03-%1").arg(60 - i, 3, 10, QLatin1Char('0')),
                                i + 0.25, i % 3));
        LedgerLists lists = listsOf(before);
        for (int p = 0; p < 30; ++p)
            lists.parties.append(PartyModel{.id = 10 + p, .userId = 3, .name = QString::number(p)});
        // listsOf knew only its own two parties when it filled the totals, so they are filled
        // again now that the thirty are in.
        fillTotals(lists.parties, fillEntryKeys(lists));
        // Every other entry written: half moved to the bottom under another party, the
        // rest deleted; parties touched grow with `count`.
        QList<qint64> ids;
        QList<TransactionModel> shown;
        QList<qint64> expected = idsOf(before);
        for (int k = 0; k < count; ++k) {
            // Runs down from 99, so entry 100 is never written and stays on top. With a count of
            // 40, the ids 99 to 60 are written and 59 to 41 stay as they were.
            const qint64 id = 100 - 1 - k;
            ids.append(id);
            expected.removeOne(id);
            // An even `k` gets a February date, older than each unwritten entry. An odd `k` goes
            // into `ids` alone and so counts as deleted.
            if (k % 2 == 0) {
                shown.append(entry(id, 10 + (k * 7) % 30, QStringLiteral("2026-02-%1").arg(k, 3, 10, QLatin1Char('0')), 1.5));
            }
        }
        // A larger `k` has a later date, so counting down gives the list's order. With a count of
        // 8 the ids 93, 95, 97 and 99 are appended.
        for (int k = count - 1; k >= 0; --k)
            if (k % 2 == 0)
                expected.append(100 - 1 - k); // older dates further down, in date order
        const LedgerLists after = patched(lists, written(ids, shown));
        EXPECT_EQ(idsOf(after.entries), expected);
    }
}

TEST(LedgerPatch, ARenamedPartysEntriesTakeItsCurrencySymbolAndNoOtherEntryChanges)
{
    const auto withSymbol = [](TransactionModel e, const char *symbol) {
        e.currencySymbol = QString::fromUtf8(symbol);
        return e;
    };
    const LedgerLists before = listsOf({withSymbol(entry(4, A, day(4), 1), "৳"), withSymbol(entry(3, B, day(3), 2), "د.إ"),
                                        withSymbol(entry(2, A, day(2), 4), "৳"), entry(1, std::nullopt, day(1), 8)});
    // No entry is written here; the change lies in the joined party data alone.
    LedgerChanges changes = written({}, {});
    // Starts from a full copy, so that party A's row is the one that differs and B's stays equal.
    changes.joinedParties = before.joinedParties;
    (*changes.joinedParties)[A].currencySymbol = QStringLiteral("Tk");
    (*changes.joinedParties)[A].currencyCode = QStringLiteral("TKX");

    const LedgerEntryPatch patch = *planPatch(before, changes);
    QList<qsizetype> rejoined;
    for (const auto &[index, e] : patch.rejoined)
        rejoined.append(index);
    // Positions in the list, not ids: 0 and 2 hold A's entries 4 and 2. Entry 3 belongs to B,
    // whose row is unchanged, and entry 1 has no party.
    EXPECT_EQ(rejoined, (QList<qsizetype>{0, 2}));
    // Goes through `patched` as well, whose replay fails if an entry outside the reported edits
    // has changed.
    const LedgerLists after = patched(before, changes);
    QStringList symbols;
    for (const TransactionModel &e : after.entries)
        symbols.append(e.currencySymbol.value_or(QStringLiteral("-")));
    EXPECT_EQ(symbols, (QStringList{QStringLiteral("Tk"), QStringLiteral("د.إ"), QStringLiteral("Tk"),
                                    QStringLiteral("-")}));
    EXPECT_EQ(after.entries[0].currencyCode, QStringLiteral("TKX"));
}

TEST(LedgerPatch, ChangesThatCannotTellTheListLeaveItToAWholeRead)
{
    const LedgerLists before = listsOf({entry(1, A, day(1), 1)});
    LedgerChanges incomplete = written({2}, {entry(2, A, day(2))});
    incomplete.complete = false;
    // An empty result tells the caller to read the whole list. The same row in complete, regular
    // changes could be patched in, so the cleared flag alone decides here.
    EXPECT_FALSE(planPatch(before, incomplete));
    LedgerChanges irregular = written({2}, {entry(2, A, day(2))});
    irregular.irregularEntries = 1;
    // These changes are marked complete, yet one irregular entry is enough to refuse them.
    EXPECT_FALSE(planPatch(before, irregular));
    // Nothing written: no edit, the lists as they were.
    const std::optional<LedgerEntryPatch> none = planPatch(before, written({}, {}));
    // A plan with no edits differs from no plan: nothing has to be read again. ASSERT stops the
    // test here, as the lines below dereference the result.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->removed.isEmpty() && none->added.isEmpty() && none->rejoined.isEmpty());
    EXPECT_EQ(none->parties, before.parties);
}

} // namespace
} // namespace vk::test
