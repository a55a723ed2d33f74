#include "app/screens/transactions/transaction_filter.h"

#include "platform/clock.h"

#include <QTimeZone>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    if (std::optional<StoredStamp> stored = storedStamp(entry.transDatetime.view()))
        return QDateTime(stored->day, stored->time);
    const QDateTime at = QDateTime::fromString(entry.transDatetime.view(), Qt::ISODate);
    if (at.isValid())
        return QDateTime(at.date(), at.time());
    const QDate day = QDate::fromString(entry.dateStr, QStringLiteral("dd/MM/yyyy"));
    if (day.isValid())
        return QDateTime(day, QTime(0, 0));
    return std::nullopt;
}

std::optional<QDate> entryDay(const TransactionModel &entry)
{
    if (std::optional<StoredStamp> stored = storedStamp(entry.transDatetime.view()))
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

namespace {

// A text the search matches never spans it: a query without it lies within one field.
constexpr char16_t kFieldEnd = u'\u001f';

// A letter's place in a set of letters: a–z and 0–9 each their own, every other
// letter one of 28 shared places.
constexpr int kOwnPlaces = 36;

int letterPlace(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return c - u'a';
    if (c >= u'0' && c <= u'9')
        return 26 + (c - u'0');
    return kOwnPlaces + c % (64 - kOwnPlaces);
}

quint64 lettersOf(QStringView text)
{
    quint64 set = 0;
    for (const QChar c : text)
        set |= quint64(1) << letterPlace(c.unicode());
    return set;
}

} // namespace

SearchQuery::SearchQuery(QString lowerQuery)
    : text(std::move(lowerQuery))
    , letters(lettersOf(text))
    , aloneByLetters(text.size() == 1 && letterPlace(text.front().unicode()) < kOwnPlaces)
{
}

EntrySearchText::EntrySearchText(const TransactionModel &entry)
{
    static const QString none;
    const QString &party = entry.partyName ? *entry.partyName : none;
    const QStringView note = entry.note ? entry.note->view() : QStringView(none);
    const QString &category = entry.categoryName ? *entry.categoryName : none;
    QString joined;
    joined.reserve(party.size() + note.size() + category.size() + 2);
    joined.append(party).append(kFieldEnd).append(note).append(kFieldEnd).append(category);
    // Lowered whole, in place; a letter whose lower case is longer (İ) moves the field
    // starts, so then each field is lowered on its own.
    m_text = std::move(joined).toLower();
    if (m_text.size() == party.size() + note.size() + category.size() + 2) {
        m_noteAt = int(party.size()) + 1;
        m_categoryAt = m_noteAt + int(note.size()) + 1;
    } else {
        const QString lowParty = party.toLower(), lowNote = note.toString().toLower();
        m_noteAt = int(lowParty.size()) + 1;
        m_categoryAt = m_noteAt + int(lowNote.size()) + 1;
        m_text = lowParty + kFieldEnd + lowNote + kFieldEnd + category.toLower();
    }
    m_letters = lettersOf(m_text);
}

namespace {

// Where c first stands in s[0, n), or -1; eight letters a step where the machine has
// SSE2 (every x86-64), without reading past the end.
qsizetype findUnit(const char16_t *s, qsizetype n, char16_t c)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(c));
    for (; i + 8 <= n; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        if (const int hits = _mm_movemask_epi8(_mm_cmpeq_epi16(chunk, wanted)))
            return i + (__builtin_ctz(unsigned(hits)) >> 1);
    }
#endif
    for (; i < n; ++i)
        if (s[i] == c)
            return i;
    return -1;
}

// Exactly QStringView::contains for a query that is not empty, inline: the texts are
// short, and a library call per entry costs more than the looking.
bool holds(QStringView text, QStringView query)
{
    const char16_t *s = text.utf16();
    const char16_t *q = query.utf16();
    const qsizetype starts = text.size() - query.size() + 1; // where a match may start
    for (qsizetype from = 0; from < starts;) {
        const qsizetype at = findUnit(s + from, starts - from, q[0]);
        if (at < 0)
            return false;
        from += at;
        if (std::equal(q + 1, q + query.size(), s + from + 1))
            return true;
        ++from;
    }
    return false;
}

} // namespace

bool EntrySearchText::contains(const SearchQuery &query) const
{
    // A text holds every letter of a query it holds.
    if ((m_letters & query.letters) != query.letters)
        return false;
    if (query.aloneByLetters)
        return true;
    const QString &lowerQuery = query.text;
    if (!lowerQuery.contains(kFieldEnd))
        return holds(m_text, lowerQuery);
    const QStringView text(m_text);
    return text.first(m_noteAt - 1).contains(lowerQuery)
           || text.sliced(m_noteAt, m_categoryAt - 1 - m_noteAt).contains(lowerQuery)
           || text.sliced(m_categoryAt).contains(lowerQuery);
}

} // namespace vk
