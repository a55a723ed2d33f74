#include "app/screens/parties/party_filter_sort.h"

#include "app/models/placeholder_currency.h"
#include "app/providers/ledger_provider.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace vk {

QHash<qint64, QString> latestActivityByParty(const QList<TransactionModel> &transactions)
{
    QHash<qint64, QString> latest;
    for (const TransactionModel &t : transactions) {
        if (!t.partyId)
            continue;
        auto it = latest.find(*t.partyId);
        if (it == latest.end())
            latest.insert(*t.partyId, t.transDatetime);
        else if (t.transDatetime > *it)
            *it = t.transDatetime;
    }
    return latest;
}

namespace {
constexpr qint64 kNoParty = std::numeric_limits<qint64>::min();
}

const QHash<qint64, QString> &PartyActivity::of(const LedgerProvider &ledger)
{
    const QList<TransactionModel> &entries = ledger.transactions();
    if (m_ledger == &ledger) {
        if (const auto edits = ledger.entryEditsSince(m_revision)) {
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

void PartyActivity::rebuild(const QList<TransactionModel> &entries)
{
    m_party.clear();
    m_time.clear();
    m_party.reserve(entries.size());
    m_time.reserve(entries.size());
    for (const TransactionModel &t : entries) {
        m_party.append(t.partyId.value_or(kNoParty));
        m_time.append(t.transDatetime);
    }
    m_latest = latestActivityByParty(entries);
}

bool PartyActivity::follow(const QList<EntryEdit> &edits, const QList<TransactionModel> &entries)
{
    // Past a few edits (a party's entries removed with it, a reload) one walk is cheaper.
    constexpr qsizetype kFollowed = 64;
    if (edits.size() > kFollowed)
        return false;
    // Parties whose latest time may have left with an entry: read again from their entries.
    std::vector<qint64> reread;
    const auto leaves = [&](qsizetype i) {
        const qint64 party = m_party[i];
        if (party == kNoParty)
            return;
        const auto it = m_latest.constFind(party);
        if (it != m_latest.cend() && m_time[i] >= *it && std::find(reread.begin(), reread.end(), party) == reread.end())
            reread.push_back(party);
    };
    std::vector<qsizetype> fresh; // indexes whose entry is put in or replaced
    for (const EntryEdit &edit : edits) {
        const qsizetype i = edit.index;
        if (i < 0 || i > m_party.size() || (edit.kind != EntryEdit::Insert && i == m_party.size()))
            return false;
        switch (edit.kind) {
        case EntryEdit::Replace:
            leaves(i);
            m_party[i] = kNoParty;
            if (std::find(fresh.begin(), fresh.end(), i) == fresh.end())
                fresh.push_back(i);
            break;
        case EntryEdit::Remove:
            leaves(i);
            m_party.remove(i);
            m_time.remove(i);
            std::erase(fresh, i);
            for (qsizetype &at : fresh)
                if (at > i)
                    --at;
            break;
        case EntryEdit::Insert:
            m_party.insert(i, kNoParty);
            m_time.insert(i, QString());
            for (qsizetype &at : fresh)
                if (at >= i)
                    ++at;
            fresh.push_back(i);
            break;
        }
    }
    if (m_party.size() != entries.size())
        return false;
    for (const qsizetype i : fresh) {
        const TransactionModel &t = entries[i];
        m_party[i] = t.partyId.value_or(kNoParty);
        m_time[i] = t.transDatetime;
    }
    if (!reread.empty()) {
        for (const qint64 party : reread)
            m_latest.remove(party);
        for (qsizetype i = 0; i < m_party.size(); ++i) {
            if (std::find(reread.begin(), reread.end(), m_party[i]) == reread.end())
                continue;
            auto it = m_latest.find(m_party[i]);
            if (it == m_latest.end())
                m_latest.insert(m_party[i], m_time[i]);
            else if (m_time[i] > *it)
                *it = m_time[i];
        }
    }
    for (const qsizetype i : fresh) {
        if (m_party[i] == kNoParty)
            continue;
        auto it = m_latest.find(m_party[i]);
        if (it == m_latest.end())
            m_latest.insert(m_party[i], m_time[i]);
        else if (m_time[i] > *it)
            *it = m_time[i];
    }
    return true;
}

QList<PartyModel> sortParties(QList<PartyModel> parties, PartySortOption option,
                              const QHash<qint64, QString> &latestActivity)
{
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
