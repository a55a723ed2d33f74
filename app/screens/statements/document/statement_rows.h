#pragma once

#include "app/models/transaction_model.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vk {

enum class StatementTypeFilter { all, received, given };
enum class StatementDateFilter { all, today, thisMonth, custom };
enum class StatementSortOrder { newest, oldest };

// One line of a party statement: the entry and the party's balance right after it
// (debit minus credit, in the party's currency, whatever the filters keep).
struct StatementRow {
    TransactionModel transaction;
    double runningBalance = 0;
};

struct StatementFilters {
    StatementTypeFilter type = StatementTypeFilter::all;
    QString category = QStringLiteral("All"); // "All" means no category filter
    StatementDateFilter date = StatementDateFilter::all;
    StatementSortOrder sortOrder = StatementSortOrder::newest;
    std::optional<QDateTime> customFrom{};
    std::optional<QDateTime> customTo{};
};

// Totals of the kept rows, summed in whole cents. balance is given minus received.
struct StatementTotals {
    qint64 receivedCents = 0;
    qint64 givenCents = 0;
    qint64 balanceCents = 0;
    double received() const { return double(receivedCents) / 100; }
    double given() const { return double(givenCents) / 100; }
    double balance() const { return double(balanceCents) / 100; }
};

// An amount in whole cents, halves away from zero; every sign and "settled"
// decision is taken on these, so 0.10 + 0.20 - 0.30 is exactly 0.
qint64 toCents(double amount);

// The instant of an entry's date text: ISO-8601 date or date-time, else
// "dd/MM/yyyy" (one-digit day and month accepted), else now.
QDateTime statementDate(const QString &dateStr, const QDateTime &now);
// The payment column's date: an ISO-8601 text written "dd/MM/yyyy"; any other
// text unchanged.
QString statementDateText(const QString &dateStr);

// The party's rows: running balances over every entry in date order (id breaks
// ties), then the filters, then the sort order. Each date is read once, against
// the one `now`, which the date filters use as well.
QList<StatementRow> statementRows(const QList<TransactionModel> &transactions,
                                  const StatementFilters &filters, const QDateTime &now);
StatementTotals statementTotals(const QList<StatementRow> &rows);

// "12.50 Cr" for zero or more, "3.00 Dr" below zero (decided in cents).
QString ledgerMark(double balance);

// Stored names of the sort order: only "oldest" reads as oldest.
QString sortOrderName(StatementSortOrder order);
StatementSortOrder sortOrderFromName(const QString &name);

} // namespace vk
