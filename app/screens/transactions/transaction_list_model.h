#pragma once

#include "app/models/currency_model.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/transactions/transaction_filter.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>

#include <optional>
#include <vector>

namespace vk {

// The ledger's entries behind the list view. It keeps every entry with what the
// search and the date filter need worked out once per load, and shows those that
// pass the filter; changing the filter is one pass over the rows and a reset.
class TransactionListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        IsCreditRole,
        AmountTextRole,
        DateTextRole,
        CategoryNameRole,
    };

    explicit TransactionListModel(QObject *parent = nullptr);

    // primary: the symbol after the list and the entry's own (none: "৳").
    void setEntries(const QList<TransactionModel> &entries, const QList<CurrencyModel> &currencies,
                    const std::optional<CurrencyModel> &primary);
    // Shows the holder's entries without a copy of them (a copy would make the holder's
    // next change copy all 100,000): its edits since the last call are made to the rows.
    void followEntries(const LedgerProvider &ledger, const QList<CurrencyModel> &currencies,
                       const std::optional<CurrencyModel> &primary);
    void setFilter(const TransactionFilter &filter, QDate today);
    const TransactionFilter &filter() const { return m_filter; }

    // Cards swiped away wait here for their deletion; a failed one comes back.
    void hideEntry(qint64 id);
    void showEntry(qint64 id);

    QModelIndex index(int row, int column = 0, const QModelIndex &parent = {}) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const TransactionModel &entryAt(int row) const { return entries()[m_visible[std::size_t(row)]]; }
    int totalCount() const { return int(m_rows.size()); }

    // The card's name: party, else category, else the fixed "General Entry".
    static QString entryName(const TransactionModel &entry);
    // The card's currency symbol.
    static QString entrySymbol(const TransactionModel &entry, const QHash<qint64, QString> &symbolsById,
                               const std::optional<CurrencyModel> &primary);

private:
    // One for each entry, at the entry's index; its search text is in m_search, a list
    // of its own, so a search reads only those.
    struct Row {
        std::optional<QDate> day;
        QString symbol;
        bool stale = false; // to be made from its entry
    };
    const QList<TransactionModel> &entries() const;
    // The list the rows line up with now, if any.
    const QList<TransactionModel> *rowsMadeFor() const;
    void takeEntries(const QList<TransactionModel> &entries, const QList<TransactionModel> *old,
                     QHash<qint64, QString> symbols, const std::optional<QString> &primarySymbol,
                     const std::optional<CurrencyModel> &primary);
    void applyEdits(const QList<EntryEdit> &edits, const QList<TransactionModel> &entries,
                    const std::optional<CurrencyModel> &primary);
    void afterNewRows(const QList<TransactionModel> &entries);
    void refilter();

    QList<TransactionModel> m_entries; // given by setEntries (shared with the caller's list)
    // Followed instead of m_entries, with the revision the rows were made for.
    QPointer<const LedgerProvider> m_ledger;
    bool m_following = false;
    quint64 m_revision = 0;
    QList<Row> m_rows;
    QList<Row> m_spareRows; // empty, with the room of an earlier m_rows
    QList<EntrySearchText> m_search;
    QList<EntrySearchText> m_spareSearch;
    std::vector<int> m_visible;
    TransactionFilter m_filter;
    QDate m_today;
    QSet<qint64> m_hidden;
    // The rows each query of the search being typed left, each query a prefix of the
    // next; cleared when the rows change.
    struct Search {
        QString query;
        std::vector<int> rows;
    };
    std::vector<Search> m_searches;
    // Lists of rows of searches taken back, kept with their room: fresh memory for a
    // search that leaves most rows costs more in page faults than the search.
    static constexpr std::size_t kSpareSearchRows = 3;
    std::vector<std::vector<int>> m_spareSearchRows;
    void dropSearches(std::size_t keep);
    std::vector<int> takeSpareRows();
    // What the rows' symbols were worked out from.
    QHash<qint64, QString> m_symbols;
    std::optional<QString> m_primarySymbol;
};

} // namespace vk
