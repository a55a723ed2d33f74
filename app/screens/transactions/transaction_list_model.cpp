#include "app/screens/transactions/transaction_list_model.h"

#include "app/database/large_list.h"
#include "app/utils/display_amount.h"

#include <utility>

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

namespace {

// The same text object, not merely equal text: reloads that change one entry hand back
// the others as they were, sharing their texts.
bool sameText(const QString &a, const QString &b)
{
    return a.constData() == b.constData() && a.size() == b.size();
}

bool sameText(const std::optional<QString> &a, const std::optional<QString> &b)
{
    return a.has_value() == b.has_value() && (!a || sameText(*a, *b));
}

// Whether an entry's prepared search texts and day still hold for `now`.
bool sameSearchAndDay(const TransactionModel &was, const TransactionModel &now)
{
    return was.id == now.id && sameText(was.partyName, now.partyName) && sameText(was.note, now.note)
           && sameText(was.categoryName, now.categoryName) && sameText(was.transDatetime, now.transDatetime)
           && sameText(was.dateStr, now.dateStr);
}

} // namespace

void TransactionListModel::setEntries(const QList<TransactionModel> &entries,
                                      const QList<CurrencyModel> &currencies,
                                      const std::optional<CurrencyModel> &primary)
{
    QHash<qint64, QString> symbols;
    symbols.reserve(currencies.size());
    for (const CurrencyModel &c : currencies)
        symbols.insert(c.id, c.currencySymbol);
    const std::optional<QString> primarySymbol =
        primary ? std::optional<QString>(primary->currencySymbol) : std::nullopt;
    const bool sameSymbols = symbols == m_symbols && primarySymbol == m_primarySymbol;
    if (sameSymbols && entries.constData() == m_entries.constData() && entries.size() == m_entries.size())
        return;

    // Rows of entries that did not change are taken over: one walk along both lists in
    // their common order takes in an entry added, removed or changed here and there.
    // Built in the buffer of the list before last: fresh memory for 100,000 rows costs
    // more in page faults than building them.
    std::vector<Row> rows = std::move(m_spareRows);
    rows.clear();
    if (rows.capacity() < std::size_t(entries.size()))
        reserveLarge(rows, entries.size());
    const qsizetype oldCount = qsizetype(m_rows.size());
    // Read without detaching: the old list is shared with the ledger holder.
    const QList<TransactionModel> &old = m_entries;
    qsizetype j = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const TransactionModel &entry = entries[i];
        // Old entries that are gone are passed over (a few in a row at most).
        if (j < oldCount && entry.id && old[j].id != entry.id) {
            for (qsizetype k = j + 1; k < std::min(oldCount, j + 17); ++k)
                if (old[k].id == entry.id) {
                    j = k;
                    break;
                }
        }
        if (j < oldCount && sameSearchAndDay(old[j], entry)) {
            Row row = std::move(m_rows[j]);
            row.source = i;
            const TransactionModel &was = old[j];
            if (!sameSymbols || was.currencyId != entry.currencyId || !sameText(was.currencySymbol, entry.currencySymbol))
                row.symbol = entrySymbol(entry, symbols, primary);
            rows.push_back(std::move(row));
            ++j;
        } else {
            if (j < oldCount && old[j].id == entry.id)
                ++j; // the same entry, changed
            rows.push_back(Row{i, EntrySearchText(entry), entryDay(entry), entrySymbol(entry, symbols, primary)});
        }
    }
    m_entries = entries;
    m_spareRows = std::exchange(m_rows, std::move(rows));
    m_spareRows.clear();
    m_searches.clear();
    m_symbols = std::move(symbols);
    m_primarySymbol = primarySymbol;
    // A hidden card whose entry has gone needs no more hiding.
    if (!m_hidden.isEmpty()) {
        QSet<qint64> present;
        for (const TransactionModel &entry : entries)
            if (entry.id && m_hidden.contains(*entry.id))
                present.insert(*entry.id);
        m_hidden = std::move(present);
    }
    refilter();
}

void TransactionListModel::setFilter(const TransactionFilter &filter, QDate today)
{
    // The screens set the filter again after every reload: the same one shows the same rows.
    if (filter == m_filter && today == m_today)
        return;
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
    // The rows the search leaves: a query that goes on from an earlier one (a letter
    // typed) is tried only on that one's rows, and one typed before (a letter taken
    // back) is taken as it was.
    const std::vector<int> *found = nullptr;
    if (query.isEmpty()) {
        m_searches.clear();
    } else {
        while (!m_searches.empty() && !query.startsWith(m_searches.back().query))
            m_searches.pop_back();
        if (m_searches.empty() || m_searches.back().query != query) {
            std::vector<int> rows;
            if (m_searches.empty()) {
                for (int i = 0; i < int(m_rows.size()); ++i)
                    if (m_rows[std::size_t(i)].search.contains(query))
                        rows.push_back(i);
            } else {
                for (int i : m_searches.back().rows)
                    if (m_rows[std::size_t(i)].search.contains(query))
                        rows.push_back(i);
            }
            m_searches.push_back({query, std::move(rows)});
        }
        found = &m_searches.back().rows;
    }
    const TransactionFilter &f = m_filter;
    // Without a filter or a hidden card the entries themselves are not looked at.
    const bool filtering = f.hasActiveFilter();
    const bool hiding = !m_hidden.isEmpty();
    const QList<TransactionModel> &entries = m_entries; // read without detaching
    const auto take = [&](int i) {
        if (filtering || hiding) {
            const Row &row = m_rows[std::size_t(i)];
            const TransactionModel &e = entries[row.source];
            if (filtering && !f.passesFilters(e, row.day, m_today))
                return;
            if (hiding && e.id && m_hidden.contains(*e.id))
                return;
        }
        m_visible.push_back(i);
    };
    if (found) {
        m_visible.reserve(found->size());
        for (int i : *found)
            take(i);
    } else {
        m_visible.reserve(m_rows.size());
        for (int i = 0; i < int(m_rows.size()); ++i)
            take(i);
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
