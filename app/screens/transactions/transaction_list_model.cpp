#include "app/screens/transactions/transaction_list_model.h"

#include "app/database/large_list.h"
#include "app/utils/display_amount.h"

#include <numeric>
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

bool sameText(const Text &a, const Text &b)
{
    return a.data() == b.data() && a.size() == b.size();
}

template <class T>
bool sameText(const std::optional<T> &a, const std::optional<T> &b)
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

namespace {

QHash<qint64, QString> symbolsById(const QList<CurrencyModel> &currencies)
{
    QHash<qint64, QString> symbols;
    symbols.reserve(currencies.size());
    for (const CurrencyModel &c : currencies)
        symbols.insert(c.id, c.currencySymbol);
    return symbols;
}

std::optional<QString> symbolOf(const std::optional<CurrencyModel> &primary)
{
    return primary ? std::optional<QString>(primary->currencySymbol) : std::nullopt;
}

} // namespace

const QList<TransactionModel> &TransactionListModel::entries() const
{
    static const QList<TransactionModel> none;
    if (m_ledger)
        return m_ledger->transactions();
    return m_following ? none : m_entries; // a followed holder that has gone shows nothing
}

const QList<TransactionModel> *TransactionListModel::rowsMadeFor() const
{
    if (m_ledger)
        return m_ledger->entriesRevision() == m_revision ? &m_ledger->transactions() : nullptr;
    return m_following ? nullptr : &m_entries;
}

void TransactionListModel::setEntries(const QList<TransactionModel> &entries,
                                      const QList<CurrencyModel> &currencies,
                                      const std::optional<CurrencyModel> &primary)
{
    QHash<qint64, QString> symbols = symbolsById(currencies);
    const std::optional<QString> primarySymbol = symbolOf(primary);
    const bool sameSymbols = symbols == m_symbols && primarySymbol == m_primarySymbol;
    if (!m_following && sameSymbols && entries.constData() == m_entries.constData()
        && entries.size() == m_entries.size())
        return;
    // Kept until the rows are made: they may still line up with the holder's list.
    const QList<TransactionModel> *old = rowsMadeFor();
    takeEntries(entries, old, std::move(symbols), primarySymbol, primary);
    m_ledger = nullptr;
    m_following = false;
    m_entries = entries;
    afterNewRows(m_entries);
}

void TransactionListModel::followEntries(const LedgerProvider &ledger, const QList<CurrencyModel> &currencies,
                                         const std::optional<CurrencyModel> &primary)
{
    QHash<qint64, QString> symbols = symbolsById(currencies);
    const std::optional<QString> primarySymbol = symbolOf(primary);
    const bool sameSymbols = symbols == m_symbols && primarySymbol == m_primarySymbol;
    const QList<TransactionModel> &entries = ledger.transactions();
    const QList<TransactionModel> *old = nullptr;
    if (m_following && m_ledger == &ledger) {
        if (const auto edits = ledger.entryEditsSince(m_revision)) {
            if (edits->isEmpty() && sameSymbols)
                return;
            applyEdits(*edits, entries, primary);
            m_revision = ledger.entriesRevision();
            if (sameSymbols) {
                afterNewRows(entries);
                return;
            }
            old = &entries; // the rows line up again: only their symbols to work out
        }
    } else {
        old = rowsMadeFor();
    }
    takeEntries(entries, old, std::move(symbols), primarySymbol, primary);
    makeFrontRoom(m_rows); // the holder's edits are mostly near the top
    makeFrontRoom(m_search);
    m_ledger = &ledger;
    m_following = true;
    m_revision = ledger.entriesRevision();
    m_entries = {};
    afterNewRows(entries);
}

void TransactionListModel::takeEntries(const QList<TransactionModel> &entries, const QList<TransactionModel> *oldList,
                                       QHash<qint64, QString> symbols, const std::optional<QString> &primarySymbol,
                                       const std::optional<CurrencyModel> &primary)
{
    const bool sameSymbols = symbols == m_symbols && primarySymbol == m_primarySymbol;
    // Rows of entries that did not change are taken over: one walk along both lists in
    // their common order takes in an entry added, removed or changed here and there.
    // Built in the buffer of the list before last: fresh memory for 100,000 rows costs
    // more in page faults than building them.
    QList<Row> rows = std::move(m_spareRows);
    QList<EntrySearchText> search = std::move(m_spareSearch);
    rows.clear();
    search.clear();
    if (rows.capacity() < entries.size())
        reserveLarge(rows, entries.size());
    if (search.capacity() < entries.size())
        reserveLarge(search, entries.size());
    static const QList<TransactionModel> none;
    // Read without detaching: the old list may be shared with the ledger holder.
    const QList<TransactionModel> &old = oldList ? *oldList : none;
    const qsizetype oldCount = std::min(old.size(), m_rows.size());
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
            const TransactionModel &was = old[j];
            if (!sameSymbols || was.currencyId != entry.currencyId || !sameText(was.currencySymbol, entry.currencySymbol))
                row.symbol = entrySymbol(entry, symbols, primary);
            rows.push_back(std::move(row));
            search.push_back(std::move(m_search[j]));
            ++j;
        } else {
            if (j < oldCount && old[j].id == entry.id)
                ++j; // the same entry, changed
            rows.push_back(Row{entryDay(entry), entrySymbol(entry, symbols, primary)});
            search.push_back(EntrySearchText(entry));
        }
    }
    m_spareRows = std::exchange(m_rows, std::move(rows));
    m_spareRows.clear();
    m_spareSearch = std::exchange(m_search, std::move(search));
    m_spareSearch.clear();
    m_symbols = std::move(symbols);
    m_primarySymbol = primarySymbol;
}

void TransactionListModel::applyEdits(const QList<EntryEdit> &edits, const QList<TransactionModel> &entries,
                                      const std::optional<CurrencyModel> &primary)
{
    // The rows of entries put in or replaced are made once every edit is done: only then
    // does the list show those entries at those places.
    static const TransactionModel blank;
    const auto placeholder = [] { return Row{std::nullopt, QString(), true}; };
    // Where the stale rows are, followed through the edits while they are few.
    constexpr qsizetype kFollowed = 64;
    const bool follow = edits.size() <= kFollowed;
    std::vector<qsizetype> stale;
    for (const EntryEdit &edit : edits) {
        switch (edit.kind) {
        case EntryEdit::Replace:
            m_rows[edit.index].stale = true;
            if (follow)
                stale.push_back(edit.index);
            break;
        case EntryEdit::Remove:
            removeNearerEnd(m_rows, edit.index);
            removeNearerEnd(m_search, edit.index);
            if (follow) {
                std::erase(stale, edit.index);
                for (qsizetype &at : stale)
                    if (at > edit.index)
                        --at;
            }
            break;
        case EntryEdit::Insert:
            insertNearerEnd(m_rows, edit.index, placeholder());
            insertNearerEnd(m_search, edit.index, EntrySearchText(blank));
            if (follow) {
                for (qsizetype &at : stale)
                    if (at >= edit.index)
                        ++at;
                stale.push_back(edit.index);
            }
            break;
        }
    }
    const auto make = [&](qsizetype i) {
        const TransactionModel &entry = entries[i];
        m_rows[i] = Row{entryDay(entry), entrySymbol(entry, m_symbols, primary)};
        m_search[i] = EntrySearchText(entry);
    };
    if (follow) {
        for (qsizetype i : stale)
            make(i);
    } else {
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].stale)
                make(i);
    }
}

void TransactionListModel::afterNewRows(const QList<TransactionModel> &entries)
{
    dropSearches(0);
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

void TransactionListModel::dropSearches(std::size_t keep)
{
    while (m_searches.size() > keep) {
        if (m_spareSearchRows.size() < kSpareSearchRows)
            m_spareSearchRows.push_back(std::move(m_searches.back().rows));
        m_searches.pop_back();
    }
}

std::vector<int> TransactionListModel::takeSpareRows()
{
    if (m_spareSearchRows.empty())
        return {};
    std::vector<int> rows = std::move(m_spareSearchRows.back());
    m_spareSearchRows.pop_back();
    rows.clear();
    return rows;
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
        dropSearches(0);
    } else {
        std::size_t keep = m_searches.size();
        while (keep > 0 && !query.startsWith(m_searches[keep - 1].query))
            --keep;
        dropSearches(keep);
        if (m_searches.empty() || m_searches.back().query != query) {
            std::vector<int> rows = takeSpareRows();
            const QList<EntrySearchText> &all = m_search; // read without detaching
            const SearchQuery sought(query);
            if (m_searches.empty()) {
                for (int i = 0; i < int(all.size()); ++i)
                    if (all[i].contains(sought))
                        rows.push_back(i);
            } else {
                for (int i : m_searches.back().rows)
                    if (all[i].contains(sought))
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
    const QList<TransactionModel> &entries = this->entries(); // read without detaching
    const auto take = [&](int i) {
        if (filtering || hiding) {
            const Row &row = m_rows[i];
            const TransactionModel &e = entries[i];
            if (filtering && !f.passesFilters(e, row.day, m_today))
                return;
            if (hiding && e.id && m_hidden.contains(*e.id))
                return;
        }
        m_visible.push_back(i);
    };
    if (found && !filtering && !hiding) {
        m_visible = *found;
    } else if (found) {
        m_visible.reserve(found->size());
        for (int i : *found)
            take(i);
    } else if (!filtering && !hiding) {
        m_visible.resize(std::size_t(m_rows.size()));
        std::iota(m_visible.begin(), m_visible.end(), 0);
    } else {
        m_visible.reserve(m_rows.size());
        for (int i = 0; i < int(m_rows.size()); ++i)
            take(i);
    }
    endResetModel();
}

QModelIndex TransactionListModel::index(int row, int column, const QModelIndex &parent) const
{
    // The view asks for every shown row's index on each layout: no virtual calls here.
    if (row < 0 || column != 0 || row >= int(m_visible.size()) || parent.isValid())
        return {};
    return createIndex(row, column);
}

int TransactionListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_visible.size());
}

QVariant TransactionListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_visible.size()))
        return {};
    const int at = m_visible[std::size_t(index.row())];
    const QList<TransactionModel> &entries = this->entries();
    if (at >= entries.size() || at >= m_rows.size())
        return {};
    const Row &row = m_rows[at];
    const TransactionModel &e = entries[at];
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
