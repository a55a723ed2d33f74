#include "app/screens/transactions/transaction_list_model.h"

#include "app/utils/display_amount.h"

namespace vk {

TransactionListModel::TransactionListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

QString TransactionListModel::entryName(const TransactionModel &entry)
{
    if (entry.partyName && !entry.partyName->isEmpty())
        return *entry.partyName;
    if (entry.categoryName && !entry.categoryName->isEmpty())
        return *entry.categoryName;
    return QStringLiteral("General Entry");
}

QString TransactionListModel::entrySymbol(const TransactionModel &entry,
                                          const QHash<qint64, QString> &symbolsById,
                                          const std::optional<CurrencyModel> &primary)
{
    if (entry.currencyId && !symbolsById.isEmpty()) {
        const auto it = symbolsById.constFind(*entry.currencyId);
        if (it != symbolsById.cend())
            return *it;
    }
    if (entry.currencySymbol && !entry.currencySymbol->isEmpty())
        return *entry.currencySymbol;
    if (primary)
        return primary->currencySymbol;
    return QStringLiteral("৳");
}

void TransactionListModel::setEntries(const QList<TransactionModel> &entries,
                                      const QList<CurrencyModel> &currencies,
                                      const std::optional<CurrencyModel> &primary)
{
    QHash<qint64, QString> symbols;
    symbols.reserve(currencies.size());
    for (const CurrencyModel &c : currencies)
        symbols.insert(c.id, c.currencySymbol);
    std::vector<Row> rows;
    rows.reserve(entries.size());
    QSet<qint64> present;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const TransactionModel &entry = entries[i];
        rows.push_back(Row{i, EntrySearchText(entry), entryDay(entry), entrySymbol(entry, symbols, primary)});
        if (entry.id)
            present.insert(*entry.id);
    }
    m_entries = entries;
    m_rows = std::move(rows);
    // A hidden card whose entry has gone needs no more hiding.
    m_hidden.intersect(present);
    refilter();
}

void TransactionListModel::setFilter(const TransactionFilter &filter, QDate today)
{
    m_filter = filter;
    m_today = today;
    refilter();
}

void TransactionListModel::hideEntry(qint64 id)
{
    m_hidden.insert(id);
    refilter();
}

void TransactionListModel::showEntry(qint64 id)
{
    if (m_hidden.remove(id))
        refilter();
}

void TransactionListModel::refilter()
{
    beginResetModel();
    m_visible.clear();
    const QString query = m_filter.search.toLower();
    const TransactionFilter &f = m_filter;
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const Row &row = m_rows[i];
        const TransactionModel &e = m_entries[row.source];
        if (!f.passesFilters(e, row.day, m_today))
            continue;
        if (!query.isEmpty() && !row.search.contains(query))
            continue;
        if (!m_hidden.isEmpty() && e.id && m_hidden.contains(*e.id))
            continue;
        m_visible.push_back(i);
    }
    endResetModel();
}

int TransactionListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_visible.size());
}

QVariant TransactionListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_visible.size()))
        return {};
    const Row &row = m_rows[m_visible[index.row()]];
    const TransactionModel &e = m_entries[row.source];
    const bool credit = e.credit > 0;
    switch (role) {
    case Qt::DisplayRole:
        return entryName(e);
    case Qt::AccessibleTextRole:
        return QString(entryName(e) + QStringLiteral(", ") + displayAmount(row.symbol, credit ? e.credit : e.debit)
               + QStringLiteral(", ") + e.dateStr);
    case EntryIdRole:
        return e.id ? QVariant(*e.id) : QVariant();
    case IsCreditRole:
        return credit;
    case AmountTextRole:
        return displayAmount(row.symbol, credit ? e.credit : e.debit);
    case DateTextRole:
        return e.dateStr;
    case CategoryNameRole:
        return e.categoryName.value_or(QString());
    default:
        return {};
    }
}

} // namespace vk
