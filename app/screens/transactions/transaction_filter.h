#pragma once

#include "app/models/transaction_model.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

namespace vk {

class Clock;

enum class TypeFilter { all, credit, debit };
enum class DateFilter { all, today, thisMonth, custom };

// The ledger list's filters. The search text is kept as typed; blanks count.
struct TransactionFilter {
    TypeFilter type = TypeFilter::all;
    std::optional<qint64> categoryId{};
    std::optional<qint64> currencyId{};
    DateFilter date = DateFilter::all;
    std::optional<QDate> from{};
    std::optional<QDate> to{};
    QString search{};

    // The search does not count.
    bool hasActiveFilter() const;
    // Everything but the search; day is entryDay(entry), worked out once.
    bool passesFilters(const TransactionModel &entry, const std::optional<QDate> &day, QDate today) const;
    bool passesDate(const std::optional<QDate> &day, QDate today) const;
    // Choosing the custom range fills the ends that are unset: the first of this
    // month and now.
    void chooseCustom(QDate today);
    // Clears every filter, keeps the search.
    void reset();
    bool operator==(const TransactionFilter &) const = default;
};

// An entry's date: its `trans_datetime`, else its `date_str` (at midnight); none
// when neither reads. Undated entries pass only the "All" date filter.
std::optional<QDateTime> entryDate(const TransactionModel &entry);
// Its calendar day alone, as the date filter reads it.
std::optional<QDate> entryDay(const TransactionModel &entry);

// The wall-clock date and time of the clock's local zone, without a zone attached.
QDateTime localNow(const Clock &clock);

// A search's lower-cased query, not empty, and the set of letters it holds.
struct SearchQuery {
    explicit SearchQuery(QString lowerQuery);
    QString text;
    quint64 letters = 0;
    bool aloneByLetters = false; // one of a–z or 0–9: the set answers without the text
};

// An entry's party name, note and category name lower-cased, as one text with a
// separator between them (one scan per entry), and the set of letters in it, so that
// most entries without the query are passed over without reading their text; missing
// fields are empty.
struct EntrySearchText {
    explicit EntrySearchText(const TransactionModel &entry);
    bool contains(const SearchQuery &query) const;

private:
    QString m_text;
    quint64 m_letters = 0;
    // Where the note and the category name start.
    int m_noteAt = 0, m_categoryAt = 0;
};

} // namespace vk
