/*
 * Works out how a batch of database changes alters the ledger lists held in memory, and applies it
 * in place instead of reading the whole ledger again. Planning only reads its arguments and yields
 * indexes, rejoined entries and party totals; applying then edits the entries and their two key
 * lists together, which must stay equal in length and order. A patch fits only the lists it was
 * planned from, since its indexes are positions in them. The search for insert places relies on
 * the entries being sorted by entryBefore. After a whole read, the same keys and totals are filled
 * from scratch.
 */
#include "app/providers/ledger_patch.h"

#include "app/database/large_list.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace vk {

int compareCodePoints(QStringView a, QStringView b)
{
    // Moves surrogates above the other units: 0xE000-0xFFFF shift down by 0x800 and 0xD800-0xDFFF
    // go up to 0xF800-0xFFFF. So U+FF5E (to 0xF75E) sorts before U+1F600, whose first unit 0xD83D
    // becomes 0xF83D, although the raw units compare the other way.
    const auto fix = [](char16_t c) -> int { return c < 0xD800 ? c : c >= 0xE000 ? c - 0x800 : c + 0x2000; };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x != y)
            return fix(x) < fix(y) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool entryBefore(const TransactionModel &a, const TransactionModel &b)
{
    const int c = compareCodePoints(a.transDatetime.view(), b.transDatetime.view());
    // The greater date text comes first, hence c > 0; a missing id counts as 0 and goes last among
    // entries of the same date.
    return c != 0 ? c > 0 : a.id.value_or(0) > b.id.value_or(0);
}

namespace {

template <class K, class V>
QSet<K> keysThatDiffer(const QHash<K, V> &a, const QHash<K, V> &b)
{
    // The first walk finds keys gone from `b` or with another value there, the second those only
    // in `b`: {1:A, 2:B} against {1:A, 2:C, 3:D} gives 2 and 3.
    QSet<K> out;
    for (auto it = a.cbegin(); it != a.cend(); ++it)
        if (auto other = b.constFind(it.key()); other == b.cend() || *other != *it)
            out.insert(it.key());
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        if (!a.contains(it.key()))
            out.insert(it.key());
    return out;
}

// Up to this many ids are compared one by one (faster than hashing each of 100,000
// entries' keys), and up to this many written entries are each looked for instead of
// walking the list.
constexpr qsizetype kFew = 16;

// Ids looked up once for each of 100,000 entries.
class IdFilter {
public:
    explicit IdFilter(const QSet<qint64> &ids) : m_ids(ids), m_few(ids.size() <= kFew)
    {
        if (m_few)
            m_list.assign(ids.cbegin(), ids.cend());
    }
    bool contains(qint64 id) const
    {
        return m_few ? std::find(m_list.cbegin(), m_list.cend(), id) != m_list.cend() : m_ids.contains(id);
    }

private:
    // A reference: the set must outlive the filter, so never build one from a temporary.
    const QSet<qint64> &m_ids;
    bool m_few;
    std::vector<qint64> m_list;
};

} // namespace

PartySums fillEntryKeys(LedgerLists &lists)
{
    const QList<TransactionModel> &entries = lists.entries;
    // Spare capacity of a quarter plus 16, so 100,000 entries leave room for 25,016 more.
    const qsizetype room = entries.size() / 4 + 16;
    lists.ids = largeListWithRoom<qint64>(entries.size(), room);
    lists.entryParties = largeListWithRoom<qint64>(entries.size(), room);
    // Sized first and written through pointers: an append per key is a call each.
    lists.ids.resize(entries.size());
    lists.entryParties.resize(entries.size());
    qint64 *id = lists.ids.data();
    qint64 *party = lists.entryParties.data();
    PartySums sums;
    for (const TransactionModel &t : entries) {
        *id++ = t.id.value_or(kNoKey);
        *party++ = t.partyId.value_or(kNoKey);
        if (!t.partyId)
            continue;
        auto &s = sums[*t.partyId];
        s.first += t.credit;
        s.second += t.debit;
    }
    return sums;
}

void fillTotals(QList<PartyModel> &parties, const PartySums &sums)
{
    for (PartyModel &p : parties) {
        const auto s = p.id ? sums.value(*p.id) : std::pair<double, double>{};
        p.totalCredit = s.first;
        p.totalDebit = s.second;
    }
}

std::optional<LedgerEntryPatch> planPatch(const LedgerLists &lists, const LedgerChanges &changes)
{
    // Irregular entries do not follow entryBefore, and the binary search below would give wrong
    // places among them.
    if (!changes.complete || changes.irregularEntries != 0)
        return std::nullopt;
    const QList<PartyModel> &oldParties = lists.parties;
    const QList<TransactionModel> &oldEntries = lists.entries;
    const QList<qint64> &ids = lists.ids;
    const QList<qint64> &parties = lists.entryParties;
    const auto &joinedParties = changes.joinedParties ? *changes.joinedParties : lists.joinedParties;
    const auto &joinedCategories = changes.joinedCategories ? *changes.joinedCategories : lists.joinedCategories;
    const QSet<qint64> rejoinParties =
        changes.joinedParties ? keysThatDiffer(lists.joinedParties, *changes.joinedParties) : QSet<qint64>{};
    const QSet<qint64> rejoinCategories =
        changes.joinedCategories ? keysThatDiffer(lists.joinedCategories, *changes.joinedCategories) : QSet<qint64>{};
    QList<TransactionModel> written = changes.entries;
    // In list order, so that the insert places found below only ever rise and removedBefore can
    // move forward without starting over.
    std::sort(written.begin(), written.end(), entryBefore);

    LedgerEntryPatch out;
    // Parties whose totals have to be summed again. An entry moved from party 3 to party 7 puts in
    // both: 3 through its removed old form, 7 through its added new one.
    QSet<qint64> resum;
    // Where each added entry goes among the entries there were.
    std::vector<qsizetype> at;
    const bool rejoin = !rejoinParties.isEmpty() || !rejoinCategories.isEmpty();
    if (!changes.writtenEntryIds.isEmpty() || rejoin) {
        const IdFilter writtenIds(changes.writtenEntryIds);
        const IdFilter renamedParties(rejoinParties);
        const IdFilter renamedCategories(rejoinCategories);
        // A few written entries are each looked for (most near the top), the list's
        // ids walked once for many or for a rename.
        const bool few = !rejoin && changes.writtenEntryIds.size() <= kFew;
        if (few) {
            for (qint64 id : changes.writtenEntryIds)
                if (const auto it = std::find(ids.cbegin(), ids.cend(), id); it != ids.cend())
                    out.removed.append(it - ids.cbegin());
            // The ids came from a set in no order, while the index arithmetic, the binary search
            // and the removal from the back need ascending indexes.
            std::sort(out.removed.begin(), out.removed.end());
            for (qsizetype k : std::as_const(out.removed))
                if (parties[k] != kNoKey)
                    resum.insert(parties[k]);
        }
        for (qsizetype k = 0; !few && k < oldEntries.size(); ++k) {
            if (ids[k] != kNoKey && writtenIds.contains(ids[k])) {
                out.removed.append(k);
                if (parties[k] != kNoKey)
                    resum.insert(parties[k]);
                // A written entry is taken out and added anew, so it must not be rejoined as well:
                // its old index would then stand in two lists of the patch.
                continue;
            }
            if (!rejoin)
                continue;
            const TransactionModel &old = oldEntries[k];
            const bool party = parties[k] != kNoKey && renamedParties.contains(parties[k]);
            const bool category =
                !rejoinCategories.isEmpty() && old.categoryId && renamedCategories.contains(*old.categoryId);
            if (!party && !category)
                continue;
            TransactionModel e = old;
            if (party) {
                const JoinedParty joined = joinedParties.value(*old.partyId);
                e.partyName = joined.name;
                e.currencyId = joined.currencyId;
                e.currencyCode = joined.currencyCode;
                e.currencySymbol = joined.currencySymbol;
            }
            if (category)
                e.categoryName = joinedCategories.value(*old.categoryId);
            out.rejoined.append({k, std::move(e)});
        }
        qsizetype removedBefore = 0;
        for (qsizetype j = 0; j < written.size(); ++j) {
            const TransactionModel &e = written[j];
            // Searched among the old entries, removed ones included; an entry edited without a new
            // date finds its own old place.
            const qsizetype p = std::partition_point(oldEntries.cbegin(), oldEntries.cend(),
                                                     [&e](const TransactionModel &o) { return entryBefore(o, e); })
                                - oldEntries.cbegin();
            while (removedBefore < out.removed.size() && out.removed[removedBefore] < p)
                ++removedBefore;
            at.push_back(p);
            // The old place, less the removed entries before it, plus the j added ones ahead of
            // it. With old index 1 removed, a first entry that belongs before old index 3 gets 3 -
            // 1 + 0 = 2.
            out.added.append({p - removedBefore + j, e});
            if (e.partyId)
                resum.insert(*e.partyId);
        }
    }

    // Totals: summed again, in the order of the list after the change, for parties whose
    // entries changed or that are new here.
    QHash<qint64, std::pair<double, double>> kept;
    for (const PartyModel &p : oldParties)
        if (p.id)
            kept.insert(*p.id, {p.totalCredit, p.totalDebit});
    if (changes.parties)
        for (const PartyModel &p : std::as_const(*changes.parties))
            if (p.id && !kept.contains(*p.id))
                resum.insert(*p.id);
    out.parties = changes.parties ? *changes.parties : oldParties;
    // Neither the parties nor their entries changed, so the copied totals still hold.
    if (!changes.parties && resum.isEmpty())
        return out;
    PartySums sums;
    if (!resum.isEmpty()) {
        const IdFilter summed(resum);
        const auto add = [&](const TransactionModel &t) {
            if (t.partyId && summed.contains(*t.partyId)) {
                auto &s = sums[*t.partyId];
                s.first += t.credit;
                s.second += t.debit;
            }
        };
        // The entries there were of those parties, in list order: each party looked for
        // along the list of parties alone.
        std::vector<qsizetype> theirs;
        if (resum.size() <= kFew) {
            for (qint64 party : std::as_const(resum))
                for (qsizetype k = 0; k < parties.size(); ++k)
                    if (parties[k] == party)
                        theirs.push_back(k);
            // Gathered party by party, so put back in list order: sums of doubles depend on the
            // order of adding, and the totals should equal those of a full read.
            std::sort(theirs.begin(), theirs.end());
        } else {
            for (qsizetype k = 0; k < parties.size(); ++k)
                if (parties[k] != kNoKey && summed.contains(parties[k]))
                    theirs.push_back(k);
        }
        std::size_t j = 0;
        for (qsizetype k : theirs) {
            // Merges the added entries into the old ones: one whose place is at or before k comes
            // ahead of old entry k, just as it will in the list.
            for (; j < at.size() && at[j] <= k; ++j)
                add(out.added[qsizetype(j)].second);
            if (!std::binary_search(out.removed.cbegin(), out.removed.cend(), k))
                add(oldEntries[k]); // a rejoined entry keeps its party and amounts
        }
        for (; j < at.size(); ++j)
            add(out.added[qsizetype(j)].second);
    }
    for (PartyModel &p : out.parties) {
        if (!p.id)
            continue;
        // A party summed again but left without entries gets 0 and 0; the others take their
        // earlier totals, also when their rows were read anew.
        const auto s = resum.contains(*p.id) ? sums.value(*p.id) : kept.value(*p.id);
        p.totalCredit = s.first;
        p.totalDebit = s.second;
    }
    return out;
}

QList<EntryEdit> applyEntryPatch(LedgerLists &lists, LedgerEntryPatch &patch)
{
    QList<EntryEdit> edits;
    edits.reserve(patch.rejoined.size() + patch.removed.size() + patch.added.size());
    // The three steps must keep this order: rejoined and removed indexes count in the old list,
    // added ones in the list after the change. The entries are moved out, so a patch can be
    // applied only once.
    for (auto &[index, entry] : patch.rejoined) {
        lists.entries[index] = std::move(entry);
        edits.append({EntryEdit::Replace, index});
    }
    // From the highest index down, so that a removal does not shift the indexes still to come.
    for (qsizetype r = patch.removed.size() - 1; r >= 0; --r) {
        const qsizetype index = patch.removed[r];
        removeNearerEnd(lists.entries, index);
        removeNearerEnd(lists.ids, index);
        removeNearerEnd(lists.entryParties, index);
        edits.append({EntryEdit::Remove, index});
    }
    // Ascending, so each index is final once the entries before it are in. The keys are read
    // before the entry is moved away.
    for (auto &[index, entry] : patch.added) {
        insertNearerEnd(lists.ids, index, entry.id.value_or(kNoKey));
        insertNearerEnd(lists.entryParties, index, entry.partyId.value_or(kNoKey));
        insertNearerEnd(lists.entries, index, std::move(entry));
        edits.append({EntryEdit::Insert, index});
    }
    return edits;
}

} // namespace vk
