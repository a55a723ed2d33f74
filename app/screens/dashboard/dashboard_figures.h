#pragma once

#include "app/models/currency_model.h"
#include "app/models/party_model.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace vk {

// What a currency's parties owe the user (receivable) and what the user owes them
// (payable), each a sum of whole balances; a settled party adds to neither.
struct CurrencyTotals {
    CurrencyModel currency;
    double receivable = 0;
    double payable = 0;
};

// The financial overview's rows: the first currency of partyCurrencyChoices(...) over
// the listed parties, and the secondary currency when it exists apart from it. A
// secondary equal to the primary gives one row, never some party's currency under the
// "Secondary" tag. Empty when there is no currency at all.
QList<CurrencyTotals> overviewRows(const std::optional<CurrencyModel> &primary,
                                   const std::optional<CurrencyModel> &secondary,
                                   const QList<CurrencyModel> &currencies,
                                   const QList<PartyModel> &listedParties);

// One card of the all-currencies summary.
struct CurrencyStat {
    CurrencyModel currency;
    double receivableTotal = 0;
    double payableTotal = 0;
    int receivableCount = 0;
    int payableCount = 0;
    int partyCount = 0;
    bool isPrimary = false;
    bool isSecondary = false;

    double net() const { return receivableTotal - payableTotal; }
};

// Every party of the ledger (archived too) by its currency, plus the primary and the
// secondary currency always; primary first, then secondary, then by currency code.
QList<CurrencyStat> currencyStats(const std::optional<CurrencyModel> &primary,
                                  const std::optional<CurrencyModel> &secondary,
                                  const QList<CurrencyModel> &currencies,
                                  const QList<PartyModel> &parties);

// "N party" / "N parties" of a card's chip.
QString partyCountChip(int count);

// Launch notices: a switch is on unless its value, trimmed and lower-cased, is empty,
// "false", "0", "inactive", "disabled" or "off".
bool isSwitchedOn(const std::optional<QString> &value);

// The link a tap on the notice picture opens, or none. The value comes from the
// server: only what safeLink accepts is ever answered.
std::optional<QUrl> popupActionLink(const QString &value, const QString &type);

// The setting keys the launch notices read, one by one.
QStringList launchNoticeKeys();

} // namespace vk
