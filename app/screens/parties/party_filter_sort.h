#pragma once

#include "app/models/currency_model.h"
#include "app/models/party_model.h"
#include "app/models/transaction_model.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace vk {

class LedgerProvider;
struct EntryEdit;

// The filter state of a party list. The home tab has a status filter; the party list
// screen splits by status into tabs and leaves it unset.
struct PartyListFilter {
    std::optional<int> archive = 0; // 0 active, 1 archived, none all
    std::optional<qint64> currencyId{};
    PartySortOption sort = PartySortOption::recentActivity;
    QString search{}; // as typed

    bool operator==(const PartyListFilter &) const = default;
};

// The latest `trans_datetime` text per party id (entries without a party are skipped).
QHash<qint64, QString> latestActivityByParty(const QList<TransactionModel> &transactions);

// latestActivityByParty of the ledger holder's entries, kept up to date with its edits:
// a change of a few entries costs what their parties need, not a walk over every entry.
class PartyActivity {
public:
    const QHash<qint64, QString> &of(const LedgerProvider &ledger);

private:
    void rebuild(const QList<TransactionModel> &entries);
    bool follow(const QList<EntryEdit> &edits, const QList<TransactionModel> &entries);

    struct Slot {
        qint64 party; // kNoParty for none
        Text time;
    };
    const LedgerProvider *m_ledger = nullptr;
    quint64 m_revision = 0;
    QList<Slot> m_slots; // each entry's, at its index
    QHash<qint64, QString> m_latest;
};

// A sorted copy; dates are compared as their stored texts, never parsed.
QList<PartyModel> sortParties(QList<PartyModel> parties, PartySortOption option,
                              const QHash<qint64, QString> &latestActivity);

// Status, currency and search (name, or phone when present; lower case; the search
// text trimmed, blanks alone filter nothing), in the ledger's order.
QList<PartyModel> filterParties(const QList<PartyModel> &parties, const PartyListFilter &filter);

// The currency of id in the list, else none.
std::optional<CurrencyModel> currencyById(const QList<CurrencyModel> &currencies, qint64 id);

// The currencies a party list offers: the primary, the secondary when it differs, then
// the currency of each party not yet offered (a stand-in when the list lacks it).
QList<CurrencyModel> partyCurrencyChoices(const std::optional<CurrencyModel> &primary,
                                          const std::optional<CurrencyModel> &secondary,
                                          const QList<CurrencyModel> &currencies,
                                          const QList<PartyModel> &parties);

} // namespace vk
