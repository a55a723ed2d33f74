/*
 * Turns parties and ledger entries into what a party list shows: the rows that pass a filter,
 * their order, and the currencies on offer. The recent-activity order needs the newest entry time
 * of each party, which PartyActivity caches between calls. It keeps one slot per ledger entry
 * beside the resulting map and replays the ledger's edits on both, falling back to a full rebuild
 * when it can't. The sorting, filtering and currency functions keep no state and leave the
 * caller's lists as they are.
 */
#include "app/screens/parties/party_filter_sort.h"

#include "app/models/placeholder_currency.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/transactions/entry_edits_follow.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace vk {

// Keeps the greatest text seen per party in a single pass, so the order of the entries doesn't
// matter. Greatest means latest as long as the stored texts sort chronologically.
QHash<qint64, QString> latestActivityByParty(const QList<TransactionModel> &transactions)
{
    QHash<qint64, QString> latest;
    for (const TransactionModel &t : transactions) {
        if (!t.partyId)
            continue;
        auto it = latest.find(*t.partyId);
        if (it == latest.end())
            latest.insert(*t.partyId, t.transDatetime.toString());
        else if (t.transDatetime > *it)
            *it = t.transDatetime.toString();
    }
    return latest;
}

namespace {
// Lets a slot hold a plain number instead of an optional. A real party id must not have this
// value, as its entries would be skipped.
constexpr qint64 kNoParty = std::numeric_limits<qint64>::min();
}

// The reference points at the cached map, so a later call can change what the caller sees through
// it.
const QHash<qint64, QString> &PartyActivity::of(const LedgerProvider &ledger)
{
    const QList<TransactionModel> &entries = ledger.transactions();
    // A revision means something only to the ledger it was read from, so another ledger goes
    // straight to the rebuild.
    if (m_ledger == &ledger) {
        if (const auto edits = ledger.entryEditsSince(m_revision)) {
            // follow() may give up after starting on the slots; the rebuild then replaces both
            // slots and map, so nothing half done remains.
            if (!edits->isEmpty() && !follow(*edits, entries))
                rebuild(entries);
            m_revision = ledger.entriesRevision();
            return m_latest;
        }
    }
    rebuild(entries);
    m_ledger = &ledger;
    m_revision = ledger.entriesRevision();
    return m_latest;
}

// Slots and map come from the same list, which makes slot i describe entry i. follow() relies on
// that match.
void PartyActivity::rebuild(const QList<TransactionModel> &entries)
{
    m_slots.clear();
    m_slots.reserve(entries.size());
    for (const TransactionModel &t : entries)
        m_slots.append(Slot{t.partyId.value_or(kNoParty), t.transDatetime});
    m_latest = latestActivityByParty(entries);
}

// Works in a fixed order: note the parties that may lose their latest time, fill the new slots,
// recompute the noted parties, then raise the rest. False means the edits couldn't be followed and
// the caller must rebuild.
bool PartyActivity::follow(const QList<EntryEdit> &edits, const QList<TransactionModel> &entries)
{
    // Parties whose latest time may have left with an entry: read again from their entries.
    std::vector<qint64> reread;
    // An entry older than its party's latest can go without changing the maximum. With a latest of
    // 10:00, losing a 09:00 entry costs nothing, while losing the 10:00 one forces a reread, even
    // if another entry ties with it.
    const auto leaving = [&](qsizetype i) {
        const Slot &slot = m_slots[i];
        if (slot.party == kNoParty)
            return;
        const auto it = m_latest.constFind(slot.party);
        if (it != m_latest.cend() && slot.time >= *it
            && std::find(reread.begin(), reread.end(), slot.party) == reread.end())
            reread.push_back(slot.party);
    };
    const auto fresh = followEntryEdits(m_slots, edits, entries.size(), Slot{kNoParty, Text()}, leaving);
    if (!fresh)
        return false;
    // The new slots must be filled before the reread below, which takes its times from m_slots.
    for (const qsizetype i : *fresh)
        m_slots[i] = Slot{entries[i].partyId.value_or(kNoParty), entries[i].transDatetime};
    const auto raise = [this](const Slot &slot) {
        auto it = m_latest.find(slot.party);
        if (it == m_latest.end())
            m_latest.insert(slot.party, slot.time.toString());
        else if (slot.time > *it)
            *it = slot.time.toString();
    };
    // raise() can't lower a time, so the old maximum is removed first. A party with no entries
    // left then stays out of the map.
    if (!reread.empty()) {
        for (const qint64 party : reread)
            m_latest.remove(party);
        for (const Slot &slot : std::as_const(m_slots))
            if (std::find(reread.begin(), reread.end(), slot.party) != reread.end())
                raise(slot);
    }
    // Parties that weren't reread can only gain here. For reread ones this repeats a comparison
    // without effect.
    for (const qsizetype i : *fresh)
        if (m_slots[i].party != kNoParty)
            raise(m_slots[i]);
    return true;
}

QList<PartyModel> sortParties(QList<PartyModel> parties, PartySortOption option,
                              const QHash<qint64, QString> &latestActivity)
{
    // A party without an id or without entries gets an empty text, which sorts below any other and
    // so lands last in the descending order.
    auto activity = [&](const PartyModel &p) {
        return p.id ? latestActivity.value(*p.id) : QString();
    };
    switch (option) {
    case PartySortOption::recentActivity:
        std::stable_sort(parties.begin(), parties.end(), [&](const PartyModel &a, const PartyModel &b) {
            const QString ta = activity(a);
            const QString tb = activity(b);
            if (ta != tb)
                return ta > tb;
            return a.createdAt > b.createdAt;
        });
        break;
    case PartySortOption::nameAsc:
        std::stable_sort(parties.begin(), parties.end(), [](const PartyModel &a, const PartyModel &b) {
            return a.name.toLower() < b.name.toLower();
        });
        break;
    case PartySortOption::highestReceivable:
        std::stable_sort(parties.begin(), parties.end(),
                         [](const PartyModel &a, const PartyModel &b) { return a.balance() > b.balance(); });
        break;
    // Payables are negative balances, so ascending order puts the largest debt first: 50, -20, -80
    // becomes -80, -20, 50.
    case PartySortOption::highestPayable:
        std::stable_sort(parties.begin(), parties.end(),
                         [](const PartyModel &a, const PartyModel &b) { return a.balance() < b.balance(); });
        break;
    case PartySortOption::newest:
        std::stable_sort(parties.begin(), parties.end(),
                         [](const PartyModel &a, const PartyModel &b) { return a.createdAt > b.createdAt; });
        break;
    }
    return parties;
}

QList<PartyModel> filterParties(const QList<PartyModel> &parties, const PartyListFilter &filter)
{
    const QString query = filter.search.trimmed().toLower();
    QList<PartyModel> out;
    for (const PartyModel &p : parties) {
        if (filter.archive && p.archive != *filter.archive)
            continue;
        if (filter.currencyId && p.currencyId != *filter.currencyId)
            continue;
        // A party without a phone is judged by its name alone.
        if (!query.isEmpty() && !p.name.toLower().contains(query)
            && !(p.phone && p.phone->toLower().contains(query)))
            continue;
        out.append(p);
    }
    return out;
}

std::optional<CurrencyModel> currencyById(const QList<CurrencyModel> &currencies, qint64 id)
{
    for (const CurrencyModel &c : currencies)
        if (c.id == id)
            return c;
    return std::nullopt;
}

QList<CurrencyModel> partyCurrencyChoices(const std::optional<CurrencyModel> &primary,
                                          const std::optional<CurrencyModel> &secondary,
                                          const QList<CurrencyModel> &currencies,
                                          const QList<PartyModel> &parties)
{
    QList<CurrencyModel> out;
    // Looks in the growing result, so each currency added for one party is already known to the
    // next. With primary 1, no secondary and parties in 1, 3, 3, 2 the result is 1, 3, 2.
    auto has = [&](qint64 id) {
        return std::any_of(out.begin(), out.end(), [id](const CurrencyModel &c) { return c.id == id; });
    };
    if (primary)
        out.append(*primary);
    if (secondary && (!primary || secondary->id != primary->id))
        out.append(*secondary);
    for (const PartyModel &p : parties) {
        if (has(p.currencyId))
            continue;
        out.append(currencyById(currencies, p.currencyId).value_or(listPlaceholderCurrency(p.currencyId)));
    }
    return out;
}

} // namespace vk
