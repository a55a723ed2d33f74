/*
 * Turns a party's entries into statement rows with running balances, sums them, and reads or
 * writes the date, amount and sort-order texts around them. Amounts are rounded to whole cents
 * before they are added or compared, so binary fractions cannot pile up. statementRows orders the
 * entries and runs the balance over all of them before it filters; statementTotals sums just the
 * rows it is handed.
 */
#include "app/screens/statements/document/statement_rows.h"

#include "app/utils/number_format.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace vk {

qint64 toCents(double amount)
{
    // The result of llround is unspecified for NaN and infinity, so these count as zero.
    if (!std::isfinite(amount))
        return 0;
    return std::llround(amount * 100);
}

QDateTime statementDate(const QString &dateStr, const QDateTime &now)
{
    const QString text = dateStr.trimmed();
    QDateTime iso = QDateTime::fromString(text, Qt::ISODate);
    if (iso.isValid())
        return iso.toLocalTime();
    const QDate day = QDate::fromString(text, QStringLiteral("d/M/yyyy"));
    if (day.isValid())
        return day.startOfDay();
    // An unreadable date counts as now, so such an entry passes the "today" filter.
    return now;
}

QString statementDateText(const QString &dateStr)
{
    const QDateTime iso = QDateTime::fromString(dateStr.trimmed(), Qt::ISODate);
    if (!iso.isValid())
        return dateStr;
    return iso.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
}

namespace {

// Points into the caller's list, so it is only good while statementRows runs.
struct Keyed {
    qint64 instant;
    qint64 id;
    QDate day;
    const TransactionModel *transaction;
};

// Compared in cents: a credit of 0.004 rounds to 0 and does not count as received.
bool keepType(StatementTypeFilter type, const TransactionModel &t)
{
    switch (type) {
    case StatementTypeFilter::received:
        return toCents(t.credit) > 0;
    case StatementTypeFilter::given:
        return toCents(t.debit) > 0;
    case StatementTypeFilter::all:
        break;
    }
    return true;
}

// Compares calendar days, so both ends of a custom range are included whatever their time. A range
// lacking either end keeps nothing.
bool keepDay(const StatementFilters &f, QDate day, QDate today)
{
    switch (f.date) {
    case StatementDateFilter::today:
        return day == today;
    case StatementDateFilter::thisMonth:
        return day.year() == today.year() && day.month() == today.month();
    case StatementDateFilter::custom:
        if (!f.customFrom || !f.customTo)
            return false;
        return day >= f.customFrom->toLocalTime().date() && day <= f.customTo->toLocalTime().date();
    case StatementDateFilter::all:
        break;
    }
    return true;
}

} // namespace

QList<StatementRow> statementRows(const QList<TransactionModel> &transactions,
                                  const StatementFilters &filters, const QDateTime &now)
{
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(transactions.size()));
    // Entries of one day share their date text: each text is read once.
    QHash<QString, std::pair<qint64, QDate>> read;
    for (const TransactionModel &t : transactions) {
        auto it = read.constFind(t.dateStr);
        if (it == read.cend()) {
            const QDateTime when = statementDate(t.dateStr, now);
            it = read.insert(t.dateStr, {when.toMSecsSinceEpoch(), when.date()});
        }
        keyed.push_back({it->first, t.id.value_or(0), it->second, &t});
    }
    // Entries with equal instant and id, such as several without an id, keep their incoming order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        return a.instant != b.instant ? a.instant < b.instant : a.id < b.id;
    });

    const QDate today = now.toLocalTime().date();
    QList<StatementRow> rows;
    qint64 runningCents = 0;
    for (const Keyed &k : keyed) {
        const TransactionModel &t = *k.transaction;
        // Added before any filter can skip the entry. With debit 100, credit 30 and debit 50, the
        // "given" filter keeps two rows, showing 100 and 120.
        runningCents += toCents(t.debit) - toCents(t.credit);
        if (!keepType(filters.type, t))
            continue;
        if (filters.category != QLatin1String("All") && t.categoryName.value_or(QString()) != filters.category)
            continue;
        if (!keepDay(filters, k.day, today))
            continue;
        rows.append({t, double(runningCents) / 100});
    }
    // Reversed only now, so each row keeps the balance it had at its place in time.
    if (filters.sortOrder == StatementSortOrder::newest)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

StatementTotals statementTotals(const QList<StatementRow> &rows)
{
    StatementTotals totals;
    for (const StatementRow &row : rows) {
        totals.receivedCents += toCents(row.transaction.credit);
        totals.givenCents += toCents(row.transaction.debit);
    }
    totals.balanceCents = totals.givenCents - totals.receivedCents;
    return totals;
}

QString ledgerMark(double balance)
{
    // The sign is taken after rounding: -0.004 becomes 0 cents and reads "0.00 Cr", while -3 reads
    // "3.00 Dr".
    const qint64 cents = toCents(balance);
    const QString number = formatFixed2(double(cents < 0 ? -cents : cents) / 100);
    return number + (cents >= 0 ? QStringLiteral(" Cr") : QStringLiteral(" Dr"));
}

QString sortOrderName(StatementSortOrder order)
{
    return order == StatementSortOrder::oldest ? QStringLiteral("oldest") : QStringLiteral("newest");
}

StatementSortOrder sortOrderFromName(const QString &name)
{
    return name == QLatin1String("oldest") ? StatementSortOrder::oldest : StatementSortOrder::newest;
}

} // namespace vk
