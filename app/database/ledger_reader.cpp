#include "app/database/ledger_reader.h"

#include "app/database/large_list.h"
#include "app/database/record_writes.h"
#include "app/database/text_blocks.h"
#include "app/database/utf8_text.h"
#include "app/utils/number_format.h"
#include "app/utils/sync_ids.h"
#include "app/utils/time_stamps.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vk::ledger {

// Every row of the statement as Statement::row() reads it. The rows share the column
// names and the layout of the first: a table's worth of rows then makes no string per
// column of every row.
QList<RowMap> readRows(Statement &s)
{
    QList<RowMap> out;
    if (!s.step())
        return out;
    const RowMap shape = s.row();
    out.append(shape);
    QStringList names;
    const int columns = s.columnCount();
    for (int i = 0; i < columns; ++i)
        names.append(QString::fromUtf8(s.columnName(i)));
    while (s.step()) {
        RowMap row = shape;
        for (int i = 0; i < columns; ++i)
            row.set(names[i], s.value(i));
        out.append(std::move(row));
    }
    return out;
}

namespace {

// Lenient column readers with the record-map rules, without building a map. A
// column is taken once as SQLite's value and read through the value calls, which skip
// the per-call locking and error upkeep of the column calls (a load makes millions).
// SQLite calls such values unprotected: safe here, as only the worker thread ever
// touches the connection.
class ColumnReader {
public:
    explicit ColumnReader(sqlite3_stmt *stmt) : m_stmt(stmt) {}

    int index(const char *name) const
    {
        const int n = sqlite3_column_count(m_stmt);
        for (int i = 0; i < n; ++i)
            if (qstrcmp(sqlite3_column_name(m_stmt, i), name) == 0)
                return i;
        return -1;
    }

    sqlite3_value *value(int col) const { return col < 0 ? nullptr : sqlite3_column_value(m_stmt, col); }
    static int type(sqlite3_value *v) { return v ? sqlite3_value_type(v) : SQLITE_NULL; }
    int type(int col) const { return type(value(col)); }

    std::optional<QString> text(int col) const { return text(value(col)); }

    static std::optional<QString> text(sqlite3_value *v)
    {
        switch (type(v)) {
        case SQLITE_NULL:
            return std::nullopt;
        case SQLITE_TEXT:
        case SQLITE_BLOB:
            return utf8(v);
        case SQLITE_INTEGER:
            return RowValue(static_cast<qint64>(sqlite3_value_int64(v))).textForm();
        default:
            return RowValue(sqlite3_value_double(v)).textForm();
        }
    }

    std::optional<qint64> id(int col) const { return id(value(col)); }
    std::optional<qint64> integer(int col) const { return integer(value(col)); }
    std::optional<double> real(int col) const { return real(value(col)); }

    static std::optional<qint64> id(sqlite3_value *v)
    {
        const int t = type(v);
        // The record maps read an id through a double; below 2^53 that is exact.
        if (t == SQLITE_INTEGER && std::llabs(sqlite3_value_int64(v)) <= (qint64(1) << 53))
            return sqlite3_value_int64(v);
        if (t == SQLITE_NULL)
            return std::nullopt;
        return parseTruncatedInt(text(v).value_or(QString()));
    }

    static std::optional<qint64> integer(sqlite3_value *v)
    {
        const int t = type(v);
        if (t == SQLITE_INTEGER)
            return sqlite3_value_int64(v);
        if (t == SQLITE_NULL)
            return std::nullopt;
        return parseDecimalInt(text(v).value_or(QString()));
    }

    static std::optional<double> real(sqlite3_value *v)
    {
        const int t = type(v);
        if (t == SQLITE_FLOAT || t == SQLITE_INTEGER)
            return sqlite3_value_double(v);
        if (t == SQLITE_NULL)
            return std::nullopt;
        return parseFiniteReal(text(v).value_or(QString()));
    }

    static std::string_view bytes(sqlite3_value *v)
    {
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
        return {p, static_cast<std::size_t>(sqlite3_value_bytes(v))};
    }

private:
    static QString utf8(sqlite3_value *v) { return textFromUtf8(bytes(v)); }

    sqlite3_stmt *m_stmt;
};

// Text that repeats across rows (dates, statuses, device ids) shares one QString per
// distinct value. Rows come in time order, so most values equal the previous row's.
class SharedText {
public:
    explicit SharedText(int col) : m_col(col) {}

    std::optional<QString> read(const ColumnReader &r) { return read(r.value(m_col)); }

    std::optional<QString> read(sqlite3_value *v)
    {
        if (ColumnReader::type(v) != SQLITE_TEXT)
            return ColumnReader::text(v);
        const std::string_view bytes = ColumnReader::bytes(v);
        if (m_last && bytes == m_last->first)
            return m_last->second;
        auto it = m_seen.find(bytes);
        if (it == m_seen.end())
            it = m_seen.emplace(std::string(bytes), textFromUtf8(bytes)).first;
        m_last = &*it;
        return it->second;
    }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
    };

    using Map = std::unordered_map<std::string, QString, Hash, std::equal_to<>>;

    int m_col;
    Map m_seen;
    const Map::value_type *m_last = nullptr;
};

// Parties and categories of the ledger load, built straight from their columns with
// the rules of their record maps (a fresh uuid or stamp only where the row has none).
QList<PartyModel> readParties(Statement &s)
{
    QList<PartyModel> out;
    ColumnReader r(s.handle());
    const int id = r.index("id"), uuid = r.index("uuid"), userId = r.index("user_id"),
              name = r.index("name"), currencyId = r.index("currency_id"), archive = r.index("archive"),
              phone = r.index("phone"), address = r.index("address"), createdAt = r.index("created_at"),
              updatedAt = r.index("updated_at");
    SharedText deviceId(r.index("device_id")), syncStatus(r.index("sync_status"));
    while (s.step()) {
        auto u = r.text(uuid);
        auto created = r.text(createdAt);
        auto updated = r.text(updatedAt);
        out.emplaceBack(PartyModel{
            .id = r.id(id),
            .uuid = u ? std::move(*u) : newUuid(),
            .userId = r.integer(userId).value_or(1),
            .name = r.text(name).value_or(QString()),
            .currencyId = r.integer(currencyId).value_or(1),
            .archive = r.integer(archive).value_or(0),
            .phone = r.text(phone),
            .address = r.text(address),
            .createdAt = created ? std::move(*created) : nowLocalStamp(),
            .updatedAt = updated ? std::move(*updated) : nowUtcIso(),
            .deviceId = deviceId.read(r).value_or(QString()),
            .syncStatus = syncStatus.read(r).value_or(QStringLiteral("synced")),
        });
    }
    return out;
}

QList<CategoryModel> readCategories(Statement &s)
{
    QList<CategoryModel> out;
    ColumnReader r(s.handle());
    const int id = r.index("id"), uuid = r.index("uuid"), userId = r.index("user_id"),
              name = r.index("name"), createdAt = r.index("created_at"), updatedAt = r.index("updated_at");
    SharedText deviceId(r.index("device_id")), syncStatus(r.index("sync_status"));
    while (s.step()) {
        auto u = r.text(uuid);
        auto created = r.text(createdAt);
        auto updated = r.text(updatedAt);
        out.emplaceBack(CategoryModel{
            .id = r.id(id),
            .uuid = u ? std::move(*u) : newUuid(),
            .userId = r.integer(userId).value_or(1),
            .name = r.text(name).value_or(QString()),
            .createdAt = created ? std::move(*created) : nowLocalStamp(),
            .updatedAt = updated ? std::move(*updated) : nowUtcIso(),
            .deviceId = deviceId.read(r).value_or(QString()),
            .syncStatus = syncStatus.read(r).value_or(QStringLiteral("synced")),
        });
    }
    return out;
}

// The ledger's entries with what their party, its currency and their category give
// them. SQLite would join three lookups onto every entry; a ledger has far fewer
// parties and categories than entries, so they are read once into tables and each
// entry takes its keys as the join would compute them (NULL matching nothing). Equal
// dates come in descending id order, as the index on (user_id, trans_datetime) gives
// them read backwards.
const char *kTransactionsQuery =
    "SELECT t.* FROM transactions t WHERE t.user_id = ? AND t.sync_status != 'pending_delete' "
    "ORDER BY t.trans_datetime DESC, t.id DESC";
const char *kTransactionByIdQuery =
    "SELECT t.* FROM transactions t WHERE t.id = ? AND t.user_id = ? AND t.sync_status != 'pending_delete'";
const char *kJoinedPartiesQuery =
    "SELECT p.id, p.name AS party_name, p.currency_id AS party_currency_id, c.currency_code, "
    "c.currency_symbol FROM parties p LEFT JOIN currencies c ON c.id = CAST(p.currency_id AS INTEGER)";
// A deleted category names none of its entries, whether its row is gone or still waits to go.
const char *kJoinedCategoriesQuery = "SELECT id, name FROM categories WHERE sync_status != 'pending_delete'";

} // namespace

QHash<qint64, JoinedParty> joinedParties(SqliteConnection &c)
{
    QHash<qint64, JoinedParty> out;
    Statement s(c, kJoinedPartiesQuery);
    ColumnReader r(s.handle());
    SharedText code(3), symbol(4);
    while (s.step())
        out.insert(sqlite3_column_int64(s.handle(), 0),
                   JoinedParty{r.text(1), r.id(2), code.read(r), symbol.read(r)});
    return out;
}

JoinedCategories joinedCategories(SqliteConnection &c)
{
    JoinedCategories out;
    Statement s(c, kJoinedCategoriesQuery);
    ColumnReader r(s.handle());
    while (s.step())
        out.insert(sqlite3_column_int64(s.handle(), 0), r.text(1));
    return out;
}

namespace {

// The rows a join looks up by key: a table indexed by key where the keys lie close
// together (ids of one ledger's block do), else the hash. A join makes one lookup per
// entry and the hash's cost then shows.
template <class T>
class KeyTable {
public:
    explicit KeyTable(const QHash<qint64, T> &rows) : m_rows(rows)
    {
        if (rows.isEmpty())
            return;
        const auto [lo, hi] = std::minmax_element(rows.keyBegin(), rows.keyEnd());
        // A gap of up to a few times the rows' count is still a small table.
        const quint64 span = quint64(*hi) - quint64(*lo);
        if (span >= quint64(4 * rows.size() + 64))
            return;
        m_first = *lo;
        m_dense.assign(std::size_t(span + 1), nullptr);
        for (auto it = rows.cbegin(); it != rows.cend(); ++it)
            m_dense[std::size_t(quint64(it.key()) - quint64(m_first))] = &it.value();
    }

    const T *find(qint64 key) const
    {
        if (!m_dense.empty()) {
            // Unsigned, so a key below the first is out of range as well.
            const auto at = quint64(key) - quint64(m_first);
            return at < m_dense.size() ? m_dense[at] : nullptr;
        }
        const auto it = m_rows.constFind(key);
        return it == m_rows.cend() ? nullptr : &*it;
    }

private:
    const QHash<qint64, T> &m_rows;
    qint64 m_first = 0;
    std::vector<const T *> m_dense;
};

// Builds entries from the rows of a transactions query (every column of the table);
// given `blocks`, their own texts are built in them (a list read whole).
class EntryReader {
public:
    EntryReader(SqliteConnection &c, Statement &s, const QHash<qint64, JoinedParty> &parties,
                const JoinedCategories &categories, TextBlocks *blocks = nullptr)
        : m_c(c), m_r(s.handle()), m_partyTable(parties), m_categoryTable(categories), m_blocks(blocks)
    {
    }

    // The current row. `irregular` counts a row whose date is not text or whose party
    // or category key is neither NULL nor an integer the record reads exactly.
    TransactionModel read(qsizetype &irregular)
    {
        if (!m_dateStr) {
            const ColumnReader &r = m_r;
            m_col = {r.index("id"), r.index("uuid"), r.index("user_id"), r.index("party_id"),
                     r.index("date_str"), r.index("trans_datetime"), r.index("credit"),
                     r.index("debit"), r.index("note"), r.index("category_id"),
                     r.index("created_at"), r.index("updated_at"), r.index("device_id"),
                     r.index("sync_status")};
            m_dateStr.emplace(m_col.dateStr);
            m_deviceId.emplace(m_col.deviceId);
            m_syncStatus.emplace(m_col.syncStatus);
        }
        // Each column taken once: the column calls check their arguments every time.
        const Row v{m_r.value(m_col.id), m_r.value(m_col.uuid), m_r.value(m_col.userId),
                    m_r.value(m_col.partyId), m_r.value(m_col.dateStr), m_r.value(m_col.transDatetime),
                    m_r.value(m_col.credit), m_r.value(m_col.debit), m_r.value(m_col.note),
                    m_r.value(m_col.categoryId), m_r.value(m_col.createdAt), m_r.value(m_col.updatedAt),
                    m_r.value(m_col.deviceId), m_r.value(m_col.syncStatus)};
        if (ColumnReader::type(v.transDatetime) != SQLITE_TEXT || !plainKey(v.partyId) || !plainKey(v.categoryId))
            ++irregular;
        const JoinedParty *party = &m_noParty;
        if (const auto key = joinKey(v.partyId))
            if (const JoinedParty *found = m_partyTable.find(*key))
                party = found;
        std::optional<QString> category;
        if (const auto key = joinKey(v.categoryId))
            if (const auto *found = m_categoryTable.find(*key))
                category = *found;
        // Built member by member so the defaults (a fresh uuid, the current time) are
        // drawn only for rows that lack the value.
        auto uuid = ownText(v.uuid);
        auto updatedAt = ownText(v.updatedAt);
        return TransactionModel{
            .id = ColumnReader::id(v.id),
            .uuid = uuid ? std::move(*uuid) : Text(newUuid()),
            .userId = ColumnReader::integer(v.userId).value_or(1),
            .partyId = ColumnReader::id(v.partyId),
            .dateStr = m_dateStr->read(v.dateStr).value_or(QString()),
            .transDatetime = ownText(v.transDatetime).value_or(Text()),
            .credit = ColumnReader::real(v.credit).value_or(0.0),
            .debit = ColumnReader::real(v.debit).value_or(0.0),
            .note = ownText(v.note),
            .categoryId = ColumnReader::id(v.categoryId),
            .createdAt = ownText(v.createdAt).value_or(Text()),
            .updatedAt = updatedAt ? std::move(*updatedAt) : Text(nowUtcIso()),
            .deviceId = m_deviceId->read(v.deviceId).value_or(QString()),
            .syncStatus = m_syncStatus->read(v.syncStatus).value_or(QStringLiteral("synced")),
            .partyName = party->name,
            .currencyId = party->currencyId,
            .currencyCode = party->currencyCode,
            .currencySymbol = party->currencySymbol,
            .categoryName = std::move(category),
        };
    }

private:
    struct Row {
        sqlite3_value *id, *uuid, *userId, *partyId, *dateStr, *transDatetime, *credit, *debit, *note,
            *categoryId, *createdAt, *updatedAt, *deviceId, *syncStatus;
    };

    // An entry's own text (not shared with other rows), in the blocks if given.
    std::optional<Text> ownText(sqlite3_value *v) const
    {
        if (ColumnReader::type(v) == SQLITE_TEXT)
            return m_blocks ? m_blocks->make(ColumnReader::bytes(v)) : textOfItsOwn(ColumnReader::bytes(v));
        if (auto t = ColumnReader::text(v))
            return Text(*t);
        return std::nullopt;
    }

    // The key the join computes, CAST(column AS INTEGER), NULL matching nothing. What is
    // not a plain integer (rare) SQLite casts itself, so every form reads as it would;
    // the query then reads no key columns of its own for every row.
    std::optional<qint64> joinKey(sqlite3_value *v)
    {
        switch (ColumnReader::type(v)) {
        case SQLITE_NULL: return std::nullopt;
        case SQLITE_INTEGER: return sqlite3_value_int64(v);
        default: break;
        }
        if (!m_cast)
            m_cast.emplace(m_c, "SELECT CAST(? AS INTEGER)");
        sqlite3_stmt *cast = m_cast->handle();
        sqlite3_bind_value(cast, 1, v);
        std::optional<qint64> key;
        if (m_cast->step() && sqlite3_column_type(cast, 0) == SQLITE_INTEGER)
            key = sqlite3_column_int64(cast, 0);
        m_cast->reset();
        return key;
    }

    static bool plainKey(sqlite3_value *v)
    {
        const int t = ColumnReader::type(v);
        return t == SQLITE_NULL || (t == SQLITE_INTEGER && std::llabs(sqlite3_value_int64(v)) <= (qint64(1) << 53));
    }

    SqliteConnection &m_c;
    std::optional<Statement> m_cast;
    ColumnReader m_r;
    KeyTable<JoinedParty> m_partyTable;
    KeyTable<std::optional<QString>> m_categoryTable;
    TextBlocks *m_blocks;
    const JoinedParty m_noParty;
    struct {
        int id, uuid, userId, partyId, dateStr, transDatetime, credit, debit, note, categoryId,
            createdAt, updatedAt, deviceId, syncStatus;
    } m_col{};
    std::optional<SharedText> m_dateStr, m_deviceId, m_syncStatus;
};

// Counted on the user_id index alone (entries waiting for deletion included): enough
// to reserve the list once.
qsizetype entryCountHint(SqliteConnection &c, qint64 userId)
{
    Statement count(c, "SELECT COUNT(*) FROM transactions WHERE user_id = ?");
    count.bind(1, userId);
    return count.step() ? count.value(0).intValue() : 0;
}

} // namespace

QList<TransactionModel> readTransactions(SqliteConnection &c, qint64 userId,
                                         const QHash<qint64, JoinedParty> &parties,
                                         const JoinedCategories &categories, qsizetype &irregular)
{
    const qsizetype expected = entryCountHint(c, userId);
    Statement s(c, kTransactionsQuery);
    s.bind(1, userId);
    // Growing a list of 100,000 entries step by step moves every entry several times;
    // the room at its ends is for the holder's edits near the top.
    QList<TransactionModel> out = largeListWithRoom<TransactionModel>(expected, expected / 4 + 16);
    // An entry's own texts (uuid, date, note, stamps) come to about 128 UTF-16 units.
    TextBlocks blocks(expected * 128);
    EntryReader reader(c, s, parties, categories, &blocks);
    // Built straight in the list's room: a moved entry is some 400 bytes copied and a
    // destroyed husk, 100,000 times.
    struct Built {
        EntryReader &reader;
        qsizetype &irregular;
        operator TransactionModel() const { return reader.read(irregular); }
    };
    while (s.step())
        out.emplaceBack(Built{reader, irregular});
    return out;
}

QList<TransactionModel> readTransactions(SqliteConnection &c, qint64 userId)
{
    qsizetype irregular = 0;
    return readTransactions(c, userId, joinedParties(c), joinedCategories(c), irregular);
}

QList<TransactionModel> readTransactionsById(SqliteConnection &c, qint64 userId, const QList<qint64> &ids,
                                             const QHash<qint64, JoinedParty> &parties,
                                             const JoinedCategories &categories, qsizetype &irregular)
{
    QList<TransactionModel> out;
    Statement s(c, kTransactionByIdQuery);
    EntryReader reader(c, s, parties, categories);
    for (qint64 id : ids) {
        s.bindAll({id, userId});
        if (s.step())
            out.append(reader.read(irregular));
        s.reset();
    }
    return out;
}

QList<PartyModel> readLedgerParties(SqliteConnection &c, qint64 userId, bool includeArchived)
{
    Statement s(c, includeArchived
                       ? "SELECT * FROM parties WHERE user_id = ? AND sync_status != "
                         "'pending_delete' ORDER BY name ASC"
                       : "SELECT * FROM parties WHERE user_id = ? AND sync_status != "
                         "'pending_delete' AND archive = 0 ORDER BY name ASC");
    s.bind(1, userId);
    return readParties(s);
}

QList<CategoryModel> readLedgerCategories(SqliteConnection &c, qint64 userId)
{
    Statement s(c, "SELECT * FROM categories WHERE user_id = ? AND sync_status != "
                   "'pending_delete' ORDER BY name ASC");
    s.bind(1, userId);
    return readCategories(s);
}

// The user's categories; a user who has none first gets the eight defaults, written
// in the same job as the read that found the list empty.
QList<CategoryModel> readCategoriesOrDefaults(SqliteConnection &c, qint64 userId, const CategoryStamps &stamps)
{
    QList<CategoryModel> list = readLedgerCategories(c, userId);
    if (!list.isEmpty() || !stamps.mayCreate)
        return list;
    SqlTransaction tx(c);
    for (const char *name :
         {"General", "Sales", "Purchase", "Salary", "Rent", "Expense", "Loan", "Personal"}) {
        const CategoryModel category{
            .uuid = newUuid(),
            .userId = userId,
            .name = QString::fromLatin1(name),
            .createdAt = stamps.created,
            .updatedAt = stamps.now,
            .deviceId = stamps.device,
            .syncStatus = QStringLiteral("pending_insert"),
        };
        RowMap map = category.toMap();
        map.set(QStringLiteral("id"), records::nextId(c, records::LedgerTable::categories, userId));
        records::insertRow(c, QStringLiteral("categories"), map, records::OnConflict::fail);
    }
    tx.commit();
    return readLedgerCategories(c, userId);
}

LedgerSnapshot readLedger(SqliteConnection &c, qint64 userId, const CategoryStamps &stamps)
{
    LedgerSnapshot out;
    out.categories = readCategoriesOrDefaults(c, userId, stamps);
    out.parties = readLedgerParties(c, userId, true);
    out.joinedParties = joinedParties(c);
    out.joinedCategories = joinedCategories(c);
    out.transactions = readTransactions(c, userId, out.joinedParties, out.joinedCategories, out.irregularEntries);
    return out;
}

LedgerChanges readLedgerChanges(SqliteConnection &c, qint64 userId, std::span<const ChangeLog::Written> written,
                                const CategoryStamps &stamps, const QHash<qint64, JoinedParty> &parties,
                                const JoinedCategories &categories)
{
    LedgerChanges out;
    bool partiesWritten = false, categoriesWritten = false, currenciesWritten = false;
    for (const ChangeLog::Written &w : written) {
        switch (w.table) {
        case WrittenTable::transactions: out.writtenEntryIds.insert(w.rowId); break;
        case WrittenTable::parties: partiesWritten = true; break;
        case WrittenTable::categories: categoriesWritten = true; break;
        case WrittenTable::currencies: currenciesWritten = true; break;
        case WrittenTable::notes: out.writtenNoteIds.insert(w.rowId); break;
        case WrittenTable::other: break;
        }
    }
    // Beyond this many, one read of the whole ledger is the cheaper way.
    if (out.writtenEntryIds.size() > 5000)
        return out;
    if (categoriesWritten)
        out.categories = readCategoriesOrDefaults(c, userId, stamps);
    if (partiesWritten)
        out.parties = readLedgerParties(c, userId, true);
    if (partiesWritten || currenciesWritten)
        out.joinedParties = joinedParties(c);
    if (categoriesWritten)
        out.joinedCategories = joinedCategories(c);
    const auto &joinParties = out.joinedParties ? *out.joinedParties : parties;
    const auto &joinCategories = out.joinedCategories ? *out.joinedCategories : categories;
    const QList<qint64> ids(out.writtenEntryIds.cbegin(), out.writtenEntryIds.cend());
    out.entries = readTransactionsById(c, userId, ids, joinParties, joinCategories, out.irregularEntries);
    out.complete = true;
    return out;
}

LedgerChanges noteChanges(std::span<const ChangeLog::Written> written)
{
    LedgerChanges out;
    for (const ChangeLog::Written &w : written)
        if (w.table == WrittenTable::notes)
            out.writtenNoteIds.insert(w.rowId);
    out.complete = true;
    return out;
}

} // namespace vk::ledger
