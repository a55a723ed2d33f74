#include "app/screens/transactions/transaction_filter.h"

#include "platform/clock.h"

#include <QTimeZone>

namespace vk {

bool TransactionFilter::hasActiveFilter() const
{
    return type != TypeFilter::all || categoryId || date != DateFilter::all || currencyId;
}

bool TransactionFilter::passesFilters(const TransactionModel &entry, const std::optional<QDate> &day,
                                      QDate today) const
{
    if (type == TypeFilter::credit && !(entry.credit > 0))
        return false;
    if (type == TypeFilter::debit && entry.credit > 0)
        return false;
    if (categoryId && entry.categoryId != categoryId)
        return false;
    if (currencyId && entry.currencyId != currencyId)
        return false;
    return passesDate(day, today);
}

bool TransactionFilter::passesDate(const std::optional<QDate> &entryDay, QDate today) const
{
    if (date == DateFilter::all)
        return true;
    if (!entryDay)
        return false;
    const QDate day = *entryDay;
    switch (date) {
    case DateFilter::all:
        return true;
    case DateFilter::today:
        return day == today;
    case DateFilter::thisMonth:
        return day.year() == today.year() && day.month() == today.month();
    case DateFilter::custom:
        return from && to && day >= *from && day <= *to;
    }
    return false;
}

void TransactionFilter::chooseCustom(QDate today)
{
    date = DateFilter::custom;
    if (!from)
        from = QDate(today.year(), today.month(), 1);
    if (!to)
        to = today;
}

void TransactionFilter::reset()
{
    QString keep = std::move(search);
    *this = TransactionFilter{};
    search = std::move(keep);
}

namespace {

int digitsAt(QStringView s, int from, int count)
{
    int v = 0;
    for (int i = from; i < from + count; ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

struct StoredStamp {
    QDate day;
    QTime time;
};

// The stored form "yyyy-MM-dd HH:mm:ss", read without the general parser: a ledger
// load reads 100,000 of them.
std::optional<StoredStamp> storedStamp(QStringView s)
{
    if (s.size() != 19 || s[4] != u'-' || s[7] != u'-' || s[10] != u' ' || s[13] != u':' || s[16] != u':')
        return std::nullopt;
    const QDate day(digitsAt(s, 0, 4), digitsAt(s, 5, 2), digitsAt(s, 8, 2));
    const QTime time(digitsAt(s, 11, 2), digitsAt(s, 14, 2), digitsAt(s, 17, 2));
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return StoredStamp{day, time};
}

} // namespace

std::optional<QDateTime> entryDate(const TransactionModel &entry)
{
    if (std::optional<StoredStamp> stored = storedStamp(entry.transDatetime))
        return QDateTime(stored->day, stored->time);
    const QDateTime at = QDateTime::fromString(entry.transDatetime, Qt::ISODate);
    if (at.isValid())
        return QDateTime(at.date(), at.time());
    const QDate day = QDate::fromString(entry.dateStr, QStringLiteral("dd/MM/yyyy"));
    if (day.isValid())
        return QDateTime(day, QTime(0, 0));
    return std::nullopt;
}

std::optional<QDate> entryDay(const TransactionModel &entry)
{
    if (std::optional<StoredStamp> stored = storedStamp(entry.transDatetime))
        return stored->day;
    if (std::optional<QDateTime> at = entryDate(entry))
        return at->date();
    return std::nullopt;
}

QDateTime localNow(const Clock &clock)
{
    const qint64 micros = clock.nowMicros();
    const qint64 ms = micros / 1000 + qint64(clock.utcOffsetSeconds(micros)) * 1000;
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    return QDateTime(utc.date(), utc.time());
}

EntrySearchText::EntrySearchText(const TransactionModel &entry)
    : partyName(entry.partyName.value_or(QString()).toLower())
    , note(entry.note.value_or(QString()).toLower())
    , categoryName(entry.categoryName.value_or(QString()).toLower())
{
}

bool EntrySearchText::contains(const QString &lowerQuery) const
{
    return partyName.contains(lowerQuery) || note.contains(lowerQuery) || categoryName.contains(lowerQuery);
}

} // namespace vk
