#include "app/screens/parties/party_filter_sort.h"

#include "app/models/placeholder_currency.h"

#include <algorithm>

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
