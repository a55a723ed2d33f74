#include "app/database/db_helper.h"

#include "app/database/db_schema.h"
#include "app/database/db_worker.h"
#include "app/database/large_list.h"
#include "app/database/ledger_location.h"
#include "app/database/sqlite_connection.h"
#include "app/database/text_blocks.h"
#include "app/utils/diagnostics.h"
#include "app/utils/number_format.h"
#include "app/utils/sync_ids.h"
#include "app/utils/server_clock.h"
#include "app/utils/time_stamps.h"
#include "platform/services.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vk {

namespace {

// The only table names that ever reach SQL text from a caller.
enum class LedgerTable { categories, parties, transactions, notes };

const char *sqlName(LedgerTable t)
{
    switch (t) {
    case LedgerTable::categories: return "categories";
    case LedgerTable::parties: return "parties";
    case LedgerTable::transactions: return "transactions";
    case LedgerTable::notes: return "notes";
    }
    return "";
}

// The tables whose writes the change log tells apart.
enum class WrittenTable : quint8 { categories, parties, transactions, notes, currencies, other };

WrittenTable writtenTable(const char *name)
{
    static const std::pair<const char *, WrittenTable> known[] = {
        {"transactions", WrittenTable::transactions}, {"parties", WrittenTable::parties},
        {"categories", WrittenTable::categories},     {"notes", WrittenTable::notes},
        {"currencies", WrittenTable::currencies}};
    for (const auto &[n, t] : known)
        if (qstrcmp(name, n) == 0)
            return t;
    return WrittenTable::other;
}

std::optional<LedgerTable> findTable(const QString &name)
{
    for (LedgerTable t : {LedgerTable::categories, LedgerTable::parties,
                          LedgerTable::transactions, LedgerTable::notes})
        if (name == QLatin1String(sqlName(t)))
            return t;
    return std::nullopt;
}

LedgerTable requireTable(const QString &name)
{
    if (auto t = findTable(name))
        return *t;
    throw DatabaseError(QStringLiteral("Unknown table: ") + name, DatabaseError::Kind::badArgument);
}

QByteArray sql(LedgerTable t, const char *before, const char *after = "")
{
    return QByteArray(before) + sqlName(t) + after;
}

qint64 blockBase(qint64 userId)
{
    return userId >= 1 ? userId * 100000 : 100000;
}

bool idHeld(SqliteConnection &c, LedgerTable t, qint64 id)
{
    Statement s(c, sql(t, "SELECT 1 FROM ", " WHERE id = ?"));
    return s.bind(1, id).step();
}

// The first id at or after `from` that no row of the table holds, whoever owns it.
qint64 firstFreeId(SqliteConnection &c, LedgerTable t, qint64 from)
{
    if (!idHeld(c, t, from))
        return from;
    // `from` is held: the id after the end of the run of held ids that starts there.
    const QByteArray name(sqlName(t));
    Statement gap(c, "SELECT a.id + 1 FROM " + name + " a WHERE a.id >= ? AND NOT EXISTS (SELECT 1 FROM "
                         + name + " b WHERE b.id = a.id + 1) ORDER BY a.id LIMIT 1");
    gap.bind(1, from);
    if (!gap.step())
        throw DatabaseError(QStringLiteral("No free id in ") + QLatin1String(sqlName(t)));
    return gap.value(0).intValue();
}

std::optional<qint64> integerOf(const RowValue &v)
{
    if (v.isInt())
        return v.intValue();
    if (auto text = v.textForm())
        return parseTruncatedInt(*text);
    return std::nullopt;
}

// The block rule looks at the user's own rows only; the index on user_id keeps it one
// lookup however many rows the table holds.
qint64 blockNextId(SqliteConnection &c, LedgerTable t, qint64 userId)
{
    const qint64 base = blockBase(userId);
    Statement s(c, sql(t, "SELECT MAX(id) as max_id FROM ", " WHERE user_id = ? AND id >= ?"));
    s.bindAll({userId, base});
    std::optional<qint64> max;
    if (s.step())
        max = integerOf(s.value(0));
    if (t == LedgerTable::categories) {
        // Entries keep the key of a category deleted here (or on another device): a new
        // category under that id would silently become theirs.
        Statement named(c, "SELECT MAX(CAST(category_id AS INTEGER)) FROM transactions "
                           "WHERE user_id = ? AND CAST(category_id AS INTEGER) >= ?");
        named.bindAll({userId, base});
        if (named.step())
            if (const auto key = integerOf(named.value(0)); key && (!max || *key > *max))
                max = key;
    }
    return max && *max >= base ? *max + 1 : base + 1;
}

// A new row's id: the block rule, moved on past ids that rows of other users (on a
// device with two accounts) already hold, so a new row never lands on another's.
qint64 nextId(SqliteConnection &c, LedgerTable t, qint64 userId)
{
    return firstFreeId(c, t, blockNextId(c, t, userId));
}

// The map without keys that are not columns of the table; unchanged when the columns
// cannot be read.
RowMap onlyColumns(SqliteConnection &c, const QString &table, const RowMap &map)
{
    QStringList cols;
    try {
        cols = c.columns(table);
    } catch (const DatabaseError &) {
        return map;
    }
    if (cols.isEmpty())
        return map;
    RowMap out;
    for (const auto &[key, value] : map)
        if (cols.contains(key))
            out.set(key, value);
    return out;
}

enum class OnConflict { fail, replace };

// A plain INSERT fails on a row that holds the id or uuid; only the user and currency
// writes replace.
int insertRow(SqliteConnection &c, const QString &table, const RowMap &map, OnConflict onConflict)
{
    const RowMap row = onlyColumns(c, table, map);
    if (row.isEmpty())
        throw DatabaseError(QStringLiteral("Nothing to write to ") + table,
                            DatabaseError::Kind::badArgument);
    QByteArray text = (onConflict == OnConflict::replace ? "INSERT OR REPLACE INTO " : "INSERT INTO ")
                      + quoteIdentifier(table) + " (";
    QByteArray marks;
    bool first = true;
    for (const auto &entry : row) {
        if (!first) {
            text += ',';
            marks += ',';
        }
        first = false;
        text += quoteIdentifier(entry.first);
        marks += '?';
    }
    text += ") VALUES (" + marks + ')';
    Statement s(c, text);
    int i = 1;
    for (const auto &entry : row)
        s.bind(i++, entry.second);
    return s.exec();
}

int updateById(SqliteConnection &c, const QString &table, const RowMap &map, qint64 id)
{
    const RowMap row = onlyColumns(c, table, map);
    QByteArray text = "UPDATE " + quoteIdentifier(table) + " SET ";
    bool first = true;
    for (const auto &entry : row) {
        if (entry.first == QLatin1String("id"))
            continue;
        if (!first)
            text += ',';
        first = false;
        text += quoteIdentifier(entry.first) + " = ?";
    }
    if (first)
        return 0;
    text += " WHERE id = ?";
    Statement s(c, text);
    int i = 1;
    for (const auto &entry : row)
        if (entry.first != QLatin1String("id"))
            s.bind(i++, entry.second);
    s.bind(i, id);
    return s.exec();
}

// Whether the stored row of `uuid` is in the guarded state (inside the caller's transaction).
bool rowStillAs(SqliteConnection &c, LedgerTable t, const QString &uuid, const RowGuard &guard)
{
    Statement s(c, sql(t, "SELECT IFNULL(sync_status, 'synced'), updated_at FROM ", " WHERE uuid = ? LIMIT 1"));
    s.bind(1, uuid);
    if (uuid.isEmpty() || !s.step())
        return false;
    return s.value(0).textForm() == guard.syncStatus && s.value(1).textForm() == guard.updatedAt;
}

// Writes a ledger record by the rule of its id, inside one transaction: no id takes
// the next id of the block; an id held by the same row updates it; an id held by
// another row gives the record a fresh id instead of overwriting that row.
// `followUuid`: an edit whose row is held under another id than the record carries
// (a screen's copy older than a pull) goes to that row, not into a second copy.
// `onlyIf`: nothing is written (0) unless the row of the record's uuid is in that state.
// The write of one record inside the caller's transaction.
qint64 writeRecordIn(SqliteConnection &c, LedgerTable t, RowMap map, qint64 userId, bool followUuid,
                     const std::optional<RowGuard> &onlyIf)
{
    const QString table = QString::fromLatin1(sqlName(t));
    qint64 id = 0;
    RowValue given = map.value(QStringLiteral("id"));
    const QString uuid = map.value(QStringLiteral("uuid")).textForm().value_or(QString());
    if (onlyIf && !rowStillAs(c, t, uuid, *onlyIf))
        return 0;
    if (followUuid && given.isInt() && !uuid.isEmpty()) {
        Statement held(c, sql(t, "SELECT id FROM ", " WHERE uuid = ? LIMIT 1"));
        held.bind(1, uuid);
        if (held.step() && held.value(0).isInt() && held.value(0).intValue() != given.intValue()) {
            given = held.value(0);
            map.set(QStringLiteral("id"), given);
        }
        held.reset();
    }
    if (!given.isInt()) {
        id = nextId(c, t, userId);
        map.set(QStringLiteral("id"), id);
        insertRow(c, table, map, OnConflict::fail);
    } else {
        id = given.intValue();
        Statement existing(c, sql(t, "SELECT uuid, user_id FROM ", " WHERE id = ? LIMIT 1"));
        existing.bind(1, id);
        if (existing.step()) {
            const QString rowUuid = existing.value(0).textForm().value_or(QString());
            const RowValue rowUser = existing.value(1);
            const bool sameOwner = rowUser.isInt() ? rowUser.intValue() == userId
                                                   : rowUser.textForm() == QString::number(userId);
            // The uuid is the row's identity; a row without one is the same row only
            // for the same owner.
            const bool sameRow = rowUuid.isEmpty()
                                     ? sameOwner
                                     : rowUuid == map.value(QStringLiteral("uuid")).textForm();
            existing.reset();
            if (sameRow) {
                updateById(c, table, map, id);
            } else {
                id = nextId(c, t, userId);
                map.set(QStringLiteral("id"), id);
                insertRow(c, table, map, OnConflict::fail);
            }
        } else {
            existing.reset();
            insertRow(c, table, map, OnConflict::fail);
        }
    }
    return id;
}

qint64 writeRecord(SqliteConnection &c, LedgerTable t, RowMap map, qint64 userId, bool followUuid,
                   const std::optional<RowGuard> &onlyIf)
{
    SqlTransaction tx(c);
    const qint64 id = writeRecordIn(c, t, std::move(map), userId, followUuid, onlyIf);
    tx.commit();
    return id;
}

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

template <class Model>
QList<Model> readModels(Statement &s)
{
    QList<Model> out;
    while (s.step())
        out.append(Model::fromMap(s.row()));
    return out;
}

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

    std::optional<qint64> id(int col) const
    {
        sqlite3_value *v = value(col);
        const int t = type(v);
        // The record maps read an id through a double; below 2^53 that is exact.
        if (t == SQLITE_INTEGER && std::llabs(sqlite3_value_int64(v)) <= (qint64(1) << 53))
            return sqlite3_value_int64(v);
        if (t == SQLITE_NULL)
            return std::nullopt;
        return parseTruncatedInt(text(v).value_or(QString()));
    }

    std::optional<qint64> integer(int col) const
    {
        sqlite3_value *v = value(col);
        const int t = type(v);
        if (t == SQLITE_INTEGER)
            return sqlite3_value_int64(v);
        if (t == SQLITE_NULL)
            return std::nullopt;
        return parseDecimalInt(text(v).value_or(QString()));
    }

    std::optional<double> real(int col) const
    {
        sqlite3_value *v = value(col);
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
    static QString utf8(sqlite3_value *v)
    {
        const std::string_view b = bytes(v);
        return QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size()));
    }

    sqlite3_stmt *m_stmt;
};

// Text that repeats across rows (dates, statuses, device ids) shares one QString per
// distinct value. Rows come in time order, so most values equal the previous row's.
class SharedText {
public:
    explicit SharedText(int col) : m_col(col) {}

    std::optional<QString> read(const ColumnReader &r)
    {
        sqlite3_value *v = r.value(m_col);
        if (ColumnReader::type(v) != SQLITE_TEXT)
            return ColumnReader::text(v);
        const std::string_view bytes = ColumnReader::bytes(v);
        if (m_last && bytes == m_last->first)
            return m_last->second;
        auto it = m_seen.find(bytes);
        if (it == m_seen.end())
            it = m_seen.emplace(std::string(bytes),
                                QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())))
                     .first;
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
    "SELECT t.*, CAST(t.party_id AS INTEGER) AS party_key, CAST(t.category_id AS INTEGER) AS category_key "
    "FROM transactions t WHERE t.user_id = ? AND t.sync_status != 'pending_delete' "
    "ORDER BY t.trans_datetime DESC, t.id DESC";
const char *kTransactionByIdQuery =
    "SELECT t.*, CAST(t.party_id AS INTEGER) AS party_key, CAST(t.category_id AS INTEGER) AS category_key "
    "FROM transactions t WHERE t.id = ? AND t.user_id = ? AND t.sync_status != 'pending_delete'";
const char *kJoinedPartiesQuery =
    "SELECT p.id, p.name AS party_name, p.currency_id AS party_currency_id, c.currency_code, "
    "c.currency_symbol FROM parties p LEFT JOIN currencies c ON c.id = CAST(p.currency_id AS INTEGER)";
// A deleted category names none of its entries, whether its row is gone or still waits to go.
const char *kJoinedCategoriesQuery = "SELECT id, name FROM categories WHERE sync_status != 'pending_delete'";

using JoinedCategories = QHash<qint64, std::optional<QString>>;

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

// Builds entries from the rows of a transactions query that has the two key columns;
// given `blocks`, their own texts are built in them (a list read whole).
class EntryReader {
public:
    EntryReader(Statement &s, const QHash<qint64, JoinedParty> &parties, const JoinedCategories &categories,
                TextBlocks *blocks = nullptr)
        : m_r(s.handle()), m_parties(parties), m_categories(categories), m_blocks(blocks)
    {
    }

    // The current row. `irregular` counts a row whose date is not text or whose party
    // or category key is neither NULL nor an integer the record reads exactly.
    TransactionModel read(qsizetype &irregular)
    {
        const ColumnReader &r = m_r;
        if (!m_dateStr) {
            m_col = {r.index("id"), r.index("uuid"), r.index("user_id"), r.index("party_id"),
                     r.index("date_str"), r.index("trans_datetime"), r.index("credit"),
                     r.index("debit"), r.index("note"), r.index("category_id"),
                     r.index("created_at"), r.index("updated_at"), r.index("device_id"),
                     r.index("sync_status"), r.index("party_key"), r.index("category_key")};
            m_dateStr.emplace(m_col.dateStr);
            m_deviceId.emplace(m_col.deviceId);
            m_syncStatus.emplace(m_col.syncStatus);
        }
        if (r.type(m_col.transDatetime) != SQLITE_TEXT || !plainKey(m_col.partyId) || !plainKey(m_col.categoryId))
            ++irregular;
        const JoinedParty *party = &m_noParty;
        if (sqlite3_value *key = r.value(m_col.partyKey); ColumnReader::type(key) == SQLITE_INTEGER)
            if (auto it = m_parties.constFind(sqlite3_value_int64(key)); it != m_parties.cend())
                party = &*it;
        std::optional<QString> category;
        if (sqlite3_value *key = r.value(m_col.categoryKey); ColumnReader::type(key) == SQLITE_INTEGER)
            if (auto it = m_categories.constFind(sqlite3_value_int64(key)); it != m_categories.cend())
                category = *it;
        // Built member by member so the defaults (a fresh uuid, the current time) are
        // drawn only for rows that lack the value.
        auto uuid = text(m_col.uuid);
        auto updatedAt = text(m_col.updatedAt);
        return TransactionModel{
            .id = r.id(m_col.id),
            .uuid = uuid ? std::move(*uuid) : newUuid(),
            .userId = r.integer(m_col.userId).value_or(1),
            .partyId = r.id(m_col.partyId),
            .dateStr = m_dateStr->read(r).value_or(QString()),
            .transDatetime = text(m_col.transDatetime).value_or(QString()),
            .credit = r.real(m_col.credit).value_or(0.0),
            .debit = r.real(m_col.debit).value_or(0.0),
            .note = text(m_col.note),
            .categoryId = r.id(m_col.categoryId),
            .createdAt = text(m_col.createdAt).value_or(QString()),
            .updatedAt = updatedAt ? std::move(*updatedAt) : nowUtcIso(),
            .deviceId = m_deviceId->read(r).value_or(QString()),
            .syncStatus = m_syncStatus->read(r).value_or(QStringLiteral("synced")),
            .partyName = party->name,
            .currencyId = party->currencyId,
            .currencyCode = party->currencyCode,
            .currencySymbol = party->currencySymbol,
            .categoryName = std::move(category),
        };
    }

private:
    std::optional<QString> text(int col) const
    {
        if (m_blocks)
            if (sqlite3_value *v = m_r.value(col); ColumnReader::type(v) == SQLITE_TEXT)
                return m_blocks->make(ColumnReader::bytes(v));
        return m_r.text(col);
    }

    bool plainKey(int col) const
    {
        sqlite3_value *v = m_r.value(col);
        const int t = ColumnReader::type(v);
        return t == SQLITE_NULL || (t == SQLITE_INTEGER && std::llabs(sqlite3_value_int64(v)) <= (qint64(1) << 53));
    }

    ColumnReader m_r;
    const QHash<qint64, JoinedParty> &m_parties;
    const JoinedCategories &m_categories;
    TextBlocks *m_blocks;
    const JoinedParty m_noParty;
    struct {
        int id, uuid, userId, partyId, dateStr, transDatetime, credit, debit, note, categoryId,
            createdAt, updatedAt, deviceId, syncStatus, partyKey, categoryKey;
    } m_col{};
    std::optional<SharedText> m_dateStr, m_deviceId, m_syncStatus;
};

QList<TransactionModel> readTransactions(SqliteConnection &c, qint64 userId, qsizetype expected,
                                         const QHash<qint64, JoinedParty> &parties,
                                         const JoinedCategories &categories, qsizetype &irregular)
{
    Statement s(c, kTransactionsQuery);
    s.bind(1, userId);
    // Growing a list of 100,000 entries step by step moves every entry several times;
    // the room at its ends is for the holder's edits near the top.
    QList<TransactionModel> out = largeListWithRoom<TransactionModel>(expected, expected / 4 + 16);
    // An entry's own texts (uuid, date, note, stamps) come to about 128 UTF-16 units.
    TextBlocks blocks(expected * 128);
    EntryReader reader(s, parties, categories, &blocks);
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

QList<TransactionModel> readTransactions(SqliteConnection &c, qint64 userId, qsizetype expected)
{
    qsizetype irregular = 0;
    return readTransactions(c, userId, expected, joinedParties(c), joinedCategories(c), irregular);
}

// Counted on the user_id index alone (entries waiting for deletion included): enough
// to reserve the list once.
qsizetype entryCountHint(SqliteConnection &c, qint64 userId)
{
    Statement count(c, "SELECT COUNT(*) FROM transactions WHERE user_id = ?");
    count.bind(1, userId);
    return count.step() ? count.value(0).intValue() : 0;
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

// The stamps a default category is written with, taken before the job, and whether
// the defaults may be made at all (not while they are held for the server's answer).
struct CategoryStamps {
    QString now, created, device;
    bool mayCreate = true;
};

const QString kDefaultsHeld = QStringLiteral("default_categories_held_for");

// The user's categories; a user who has none first gets the eight defaults, written
// in the same job as the read that found the list empty.
QList<CategoryModel> readCategoriesOrDefaults(SqliteConnection &c, qint64 userId, const CategoryStamps &stamps)
{
    const auto read = [&] {
        Statement s(c, "SELECT * FROM categories WHERE user_id = ? AND sync_status != "
                       "'pending_delete' ORDER BY name ASC");
        s.bind(1, userId);
        return readCategories(s);
    };
    QList<CategoryModel> list = read();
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
        map.set(QStringLiteral("id"), nextId(c, LedgerTable::categories, userId));
        insertRow(c, QStringLiteral("categories"), map, OnConflict::fail);
    }
    tx.commit();
    return read();
}

int deleteOrMark(SqliteConnection &c, LedgerTable t, qint64 id)
{
    Statement read(c, sql(t, "SELECT sync_status FROM ", " WHERE id = ? LIMIT 1"));
    read.bind(1, id);
    const bool neverPushed = read.step()
                             && read.value(0).textForm() == QStringLiteral("pending_insert");
    read.reset();
    if (neverPushed) {
        Statement del(c, sql(t, "DELETE FROM ", " WHERE id = ?"));
        return del.bind(1, id).exec();
    }
    Statement mark(c, sql(t, "UPDATE ", " SET sync_status = 'pending_delete' WHERE id = ?"));
    return mark.bind(1, id).exec();
}

int handlePartyTransactions(SqliteConnection &c, qint64 partyId)
{
    Statement del(c, "DELETE FROM transactions WHERE CAST(party_id AS INTEGER) = ? "
                     "AND sync_status = 'pending_insert'");
    del.bind(1, partyId).exec();
    Statement mark(c, "UPDATE transactions SET sync_status = 'pending_delete' "
                      "WHERE CAST(party_id AS INTEGER) = ? AND sync_status != 'pending_delete'");
    return mark.bind(1, partyId).exec();
}

int pendingCount(SqliteConnection &c, qint64 userId)
{
    int total = 0;
    for (LedgerTable t : {LedgerTable::categories, LedgerTable::parties,
                          LedgerTable::transactions, LedgerTable::notes}) {
        Statement s(c, sql(t, "SELECT COUNT(*) FROM ", DbSchema::kPendingRowsWhere));
        s.bind(1, userId);
        if (s.step())
            total += static_cast<int>(s.value(0).intValue());
    }
    return total;
}

int hardDeletePartyRows(SqliteConnection &c, qint64 id)
{
    SqlTransaction tx(c);
    Statement tr(c, "DELETE FROM transactions WHERE CAST(party_id AS INTEGER) = ?");
    tr.bind(1, id).exec();
    Statement p(c, "DELETE FROM parties WHERE CAST(id AS INTEGER) = ?");
    const int n = p.bind(1, id).exec();
    tx.commit();
    return n;
}

int hardDeleteById(SqliteConnection &c, LedgerTable t, qint64 id)
{
    if (t == LedgerTable::parties)
        return hardDeletePartyRows(c, id);
    Statement s(c, sql(t, "DELETE FROM ", " WHERE id = ?"));
    return s.bind(1, id).exec();
}

// The rows the uuids name, as (row id, position in uuids), in row order. The uuid index
// is small and stays cached; visiting the table in uuid order would read a page from the
// file for nearly every row once the table outgrows the page cache.
std::vector<std::pair<qint64, qsizetype>> rowsInFileOrder(SqliteConnection &c, LedgerTable t,
                                                          const QStringList &uuids)
{
    std::vector<std::pair<qint64, qsizetype>> rows;
    rows.reserve(static_cast<std::size_t>(uuids.size()));
    Statement find(c, sql(t, "SELECT id FROM ", " WHERE uuid = ?"));
    for (qsizetype i = 0; i < uuids.size(); ++i) {
        find.bind(1, uuids[i]);
        if (find.step())
            rows.emplace_back(sqlite3_column_int64(find.handle(), 0), i);
        find.reset();
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Local ids that restored rows had to change, so the entries that name them follow.
struct IdRemap {
    QHash<qint64, qint64> parties;
    QHash<qint64, qint64> categories;
};

void followRemap(RowMap &map, const char *key, const QHash<qint64, qint64> &remap)
{
    const RowValue v = map.value(QString::fromLatin1(key));
    if (v.isInt())
        if (auto it = remap.constFind(v.intValue()); it != remap.constEnd())
            map.set(QString::fromLatin1(key), *it);
}

// Writes restored rows as they come, except that a row whose id another row (of
// another user, or an earlier row of the list) holds under another uuid takes a fresh id
// of the user's block instead of replacing that row.
template <class Model>
void restoreRows(SqliteConnection &c, LedgerTable t, const QList<Model> &records, qint64 userId,
                 IdRemap &remap)
{
    const QString table = QString::fromLatin1(sqlName(t));
    for (qsizetype start = 0; start < records.size(); start += DBHelper::kRestoreSliceSize) {
        const qsizetype end = std::min(records.size(), start + DBHelper::kRestoreSliceSize);
        for (qsizetype i = start; i < end; ++i) {
            RowMap map = records[i].toMap();
            if (t == LedgerTable::transactions) {
                followRemap(map, "party_id", remap.parties);
                followRemap(map, "category_id", remap.categories);
            }
            const RowValue id = map.value(QStringLiteral("id"));
            if (id.isInt()) {
                Statement held(c, sql(t, "SELECT uuid, user_id FROM ", " WHERE id = ? LIMIT 1"));
                held.bind(1, id);
                if (held.step()) {
                    const bool sameUuid =
                        held.value(0).textForm() == map.value(QStringLiteral("uuid")).textForm();
                    const RowValue owner = held.value(1);
                    held.reset();
                    if (sameUuid && owner.isInt() && owner.intValue() == userId) {
                        // The same row twice in the answer: the later one wins.
                        updateById(c, table, map, id.intValue());
                        continue;
                    }
                    if (!sameUuid) {
                        const qint64 fresh = nextId(c, t, userId);
                        if (t == LedgerTable::parties)
                            remap.parties.insert(id.intValue(), fresh);
                        else if (t == LedgerTable::categories)
                            remap.categories.insert(id.intValue(), fresh);
                        map.set(QStringLiteral("id"), fresh);
                    }
                }
            }
            // Plain INSERT: a row of another account with this uuid fails the restore
            // (rolled back) instead of being deleted.
            insertRow(c, table, map, OnConflict::fail);
        }
    }
}

} // namespace

struct DBHelper::Impl {
    explicit Impl(DBHelperOptions o) : options(std::move(o)) {}

    DBHelperOptions options;
    DbWorker worker;
    // Touched only on the worker thread.
    std::unique_ptr<SqliteConnection> conn;
    // Rows the connection inserted, updated or deleted; bumped as each row is written,
    // before its commit, so a reader on another thread never sees a write without it.
    std::atomic<quint64> changes{0};
    // Which rows moved the mark, oldest first: log[i] moved it from logStart + i.
    // Touched only on the worker thread; the oldest half goes when it is full.
    struct Written {
        WrittenTable table;
        qint64 rowId;
    };
    static constexpr std::size_t kLogLimit = 1 << 18;
    std::vector<Written> log;
    quint64 logStart = 0;
    mutable QMutex pathMutex;
    QString path;

    const Clock &clockRef() const { return options.clock ? *options.clock : vk::clock(); }
    DeviceIdentity &identity() const
    {
        return options.deviceIdentity ? *options.deviceIdentity : DeviceIdentity::instance();
    }
    PreferenceStore &prefs() const
    {
        return options.preferences ? *options.preferences : vk::preferences();
    }
    // Stamps follow the server's clock once its replies have told it.
    QString nowUtc() const
    {
        const ServerClock &server = options.serverClock ? *options.serverClock : *ServerClock::process();
        return formatUtcStamp(server.correct(clockRef().nowMicros()));
    }
    QString nowLocal() const
    {
        const Micros now = clockRef().nowMicros();
        return formatLocalStamp(now, clockRef().utcOffsetSeconds(now));
    }

    // Worker thread: the first usable candidate folder; an existing file that fails
    // stops here, so start-up never moves on to an empty ledger elsewhere.
    SqliteConnection &open()
    {
        if (conn)
            return *conn;
        sqlite3_initialize();
        QStringList dirs;
        const bool systemFolders = !options.candidateDirs;
        try {
            dirs = systemFolders ? ledger::systemCandidateDirs() : options.candidateDirs();
        } catch (const std::exception &) {
        }
        // A ledger an earlier build kept under the working folder comes along once.
        if (systemFolders && ledgerFolderOverride().isEmpty())
            ledger::adoptLegacyLedger(ledger::workingFolderLedgerDir(), dirs);
        const auto now = [this] { return nowUtc(); };
        const QString file = ledger::openInFirstUsable(dirs, [this, &now](const QString &candidate) {
            conn = DbSchema::open(candidate, now);
            sqlite3_update_hook(
                conn->handle(),
                [](void *self, int, const char *, const char *table, sqlite3_int64 rowId) {
                    static_cast<Impl *>(self)->noteWrite(table, rowId);
                },
                this);
        });
        QMutexLocker lock(&pathMutex);
        path = file;
        return *conn;
    }

    // Worker thread, from the update hook.
    void noteWrite(const char *table, qint64 rowId)
    {
        if (log.size() >= kLogLimit) {
            const std::size_t drop = kLogLimit / 2;
            log.erase(log.begin(), log.begin() + std::ptrdiff_t(drop));
            logStart += drop;
        }
        log.push_back(Written{writtenTable(table), rowId});
        changes.fetch_add(1);
    }

    // Worker thread: rows were written that the hook does not see (a table emptied
    // whole); the mark moves and nothing before it can be told apart any more.
    void forgetWrites()
    {
        log.clear();
        logStart = changes.fetch_add(1) + 1;
    }

    // Worker thread: the rows written since `mark`, none when the log no longer reaches.
    std::optional<std::pair<std::vector<Written>::const_iterator, std::vector<Written>::const_iterator>>
    writtenSince(quint64 mark) const
    {
        if (mark < logStart || mark > logStart + log.size())
            return std::nullopt;
        return std::pair{log.cbegin() + std::ptrdiff_t(mark - logStart), log.cend()};
    }

    QCoro::Task<CategoryStamps> categoryStamps(qint64 userId)
    {
        CategoryStamps out{nowUtc(), nowLocal(), {}};
        try {
            out.mayCreate = prefs().getInt(kDefaultsHeld).value_or(0) != userId;
        } catch (const std::exception &) {
        }
        out.device = co_await identity().get();
        co_return out;
    }

    template <class Fn>
    auto run(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn, SqliteConnection &>>
    {
        using R = std::invoke_result_t<Fn, SqliteConnection &>;
        QFuture<R> future = worker.submit<R>(
            std::function<R()>([this, fn = std::move(fn)]() mutable -> R { return fn(open()); }));
        if constexpr (std::is_void_v<R>)
            co_await future;
        else
            co_return co_await future;
    }

    struct Stamp {
        QString updatedAt;
        QString deviceId;
    };
    QCoro::Task<std::optional<Stamp>> stamp(WriteOptions options)
    {
        if (options.keepServerStamps)
            co_return std::nullopt;
        QString at = nowUtc();
        QString device = co_await identity().get();
        co_return Stamp{std::move(at), std::move(device)};
    }

    template <class Model, class Changes>
    QCoro::Task<qint64> writeLedger(LedgerTable t, Model record, WriteOptions options)
    {
        if (auto s = co_await stamp(options))
            record = record.copyWith(Changes{.updatedAt = s->updatedAt, .deviceId = s->deviceId});
        RowMap map = record.toMap();
        const qint64 userId = record.userId;
        const bool followUuid = !options.keepServerStamps;
        auto job = [t, map = std::move(map), userId, followUuid, onlyIf = options.onlyIf](SqliteConnection &c) {
            return writeRecord(c, t, map, userId, followUuid, onlyIf);
        };
        co_return co_await run(std::move(job));
    }
};

DBHelper &DBHelper::instance()
{
    static DBHelper *helper = new DBHelper();
    return *helper;
}

DBHelper::DBHelper(DBHelperOptions options) : d(std::make_unique<Impl>(std::move(options))) {}

DBHelper::~DBHelper()
{
    // Jobs still queued finish first; the connection goes with the last of them.
    d->worker.submit<void>([this] { d->conn.reset(); }).waitForFinished();
}

QCoro::Task<QString> DBHelper::database()
{
    auto job = [](SqliteConnection &c) { return c.path(); };
    co_return co_await d->run(std::move(job));
}

QString DBHelper::databasePath() const
{
    QMutexLocker lock(&d->pathMutex);
    return d->path;
}

// Users.

QCoro::Task<std::optional<UserModel>> DBHelper::getUserById(qint64 id)
{
    auto job = [id](SqliteConnection &c) -> std::optional<UserModel> {
        Statement s(c, "SELECT * FROM users WHERE id = ? LIMIT 1");
        s.bind(1, id);
        if (!s.step())
            return std::nullopt;
        return UserModel::fromMap(s.row());
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<std::optional<UserModel>> DBHelper::getUserByEmail(QString email)
{
    auto job = [email](SqliteConnection &c) -> std::optional<UserModel> {
        Statement s(c, "SELECT * FROM users WHERE LOWER(email) = LOWER(?) LIMIT 1");
        s.bind(1, email);
        if (!s.step())
            return std::nullopt;
        return UserModel::fromMap(s.row());
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<qint64> DBHelper::insertUser(UserModel user, WriteOptions options)
{
    if (auto s = co_await d->stamp(options))
        user = user.copyWith({.updatedAt = s->updatedAt, .deviceId = s->deviceId});
    RowMap map = user.toMap(true);
    auto job = [map = std::move(map)](SqliteConnection &c) {
        insertRow(c, QStringLiteral("users"), map, OnConflict::replace);
        return c.lastInsertRowId();
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<int> DBHelper::updateUser(UserModel user, WriteOptions options)
{
    if (!user.id) {
        // Nothing to change, but a database that cannot open still fails the call.
        co_await database();
        co_return 0;
    }
    if (auto s = co_await d->stamp(options))
        user = user.copyWith({.updatedAt = s->updatedAt, .deviceId = s->deviceId});
    RowMap map = user.toMap(true);
    const qint64 id = *user.id;
    auto job = [map = std::move(map), id](SqliteConnection &c) {
        return updateById(c, QStringLiteral("users"), map, id);
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<void> DBHelper::reassignLocalUserId(qint64 oldUserId, qint64 newUserId)
{
    if (oldUserId == newUserId) {
        co_await database();
        co_return;
    }
    auto job = [oldUserId, newUserId](SqliteConnection &c) {
        SqlTransaction tx(c);
        for (LedgerTable t : {LedgerTable::categories, LedgerTable::parties,
                              LedgerTable::transactions, LedgerTable::notes}) {
            Statement s(c, sql(t, "UPDATE ", " SET user_id = ? WHERE user_id = ?"));
            s.bindAll({newUserId, oldUserId}).exec();
        }
        tx.commit();
    };
    co_await d->run(std::move(job));
}

// Ledger record writes. An update and an insert follow the same rule of the id.

QCoro::Task<qint64> DBHelper::insertParty(PartyModel party, WriteOptions options)
{
    return d->writeLedger<PartyModel, PartyChanges>(LedgerTable::parties, std::move(party), options);
}

QCoro::Task<qint64> DBHelper::insertCategory(CategoryModel category, WriteOptions options)
{
    return d->writeLedger<CategoryModel, CategoryChanges>(LedgerTable::categories,
                                                          std::move(category), options);
}

QCoro::Task<qint64> DBHelper::insertTransaction(TransactionModel transaction, WriteOptions options)
{
    return d->writeLedger<TransactionModel, TransactionChanges>(LedgerTable::transactions,
                                                                std::move(transaction), options);
}

QCoro::Task<qint64> DBHelper::insertNote(NoteModel note, WriteOptions options)
{
    return d->writeLedger<NoteModel, NoteChanges>(LedgerTable::notes, std::move(note), options);
}

QCoro::Task<qint64> DBHelper::updateParty(PartyModel party, WriteOptions options)
{
    return insertParty(std::move(party), options);
}

QCoro::Task<qint64> DBHelper::updateCategory(CategoryModel category, WriteOptions options)
{
    return insertCategory(std::move(category), options);
}

QCoro::Task<qint64> DBHelper::updateTransaction(TransactionModel transaction, WriteOptions options)
{
    return insertTransaction(std::move(transaction), options);
}

QCoro::Task<qint64> DBHelper::updateNote(NoteModel note, WriteOptions options)
{
    return insertNote(std::move(note), options);
}

QCoro::Task<QList<PulledWriteResult>> DBHelper::writePulledRecords(QString table, qint64 userId,
                                                                  QList<PulledWrite> writes)
{
    const LedgerTable t = requireTable(table);
    auto job = [t, userId, writes = std::move(writes)](SqliteConnection &c) {
        QList<PulledWriteResult> out;
        out.reserve(writes.size());
        // One commit for the page. A record makes one write statement at most (its
        // lookups only read), and SQLite undoes a failed statement by itself, so a
        // record that fails takes only itself back. A savepoint per record would copy
        // every page the record touches into the statement journal, and once the page
        // of rows outgrows the page cache each spilled page would cost that again: the
        // write grew faster than the rows.
        SqlTransaction page(c);
        for (const PulledWrite &w : writes) {
            PulledWriteResult r;
            try {
                r.id = writeRecordIn(c, t, w.record, userId, false, w.onlyIf);
            } catch (const std::exception &e) {
                // An error that ended the whole transaction (disk full, I/O) must not
                // let the rest of the page go in one commit each.
                if (sqlite3_get_autocommit(c.handle()))
                    throw;
                r.error = QString::fromUtf8(e.what());
                if (r.error.isEmpty())
                    r.error = QStringLiteral("write failed");
            }
            out.append(r);
        }
        page.commit();
        return out;
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<qint64> DBHelper::getNextId(QString table, qint64 userId)
{
    const LedgerTable t = requireTable(table);
    auto job = [t, userId](SqliteConnection &c) { return nextId(c, t, userId); };
    co_return co_await d->run(std::move(job));
}

// Ledger reads.

QCoro::Task<QList<PartyModel>> DBHelper::getParties(qint64 userId, bool includeArchived)
{
    auto job = [userId, includeArchived](SqliteConnection &c) { return readLedgerParties(c, userId, includeArchived); };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<QList<CategoryModel>> DBHelper::getCategories(qint64 userId)
{
    // The stamps are taken here; the defaults are written, if at all, inside the
    // same job as the read that found the list empty.
    const CategoryStamps stamps = co_await d->categoryStamps(userId);
    auto job = [userId, stamps](SqliteConnection &c) { return readCategoriesOrDefaults(c, userId, stamps); };
    co_return co_await d->run(std::move(job));
}

void DBHelper::holdDefaultCategories(qint64 userId)
{
    try {
        d->prefs().setInt(kDefaultsHeld, userId);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[DB] Could not hold the default categories: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<bool> DBHelper::releaseDefaultCategories(qint64 userId)
{
    try {
        if (d->prefs().getInt(kDefaultsHeld).value_or(0) != userId)
            co_return false;
        d->prefs().remove(kDefaultsHeld);
    } catch (const std::exception &) {
        co_return false;
    }
    const CategoryStamps stamps = co_await d->categoryStamps(userId);
    auto job = [userId, stamps](SqliteConnection &c) {
        Statement any(c, "SELECT 1 FROM categories WHERE user_id = ? AND sync_status != 'pending_delete' LIMIT 1");
        any.bind(1, userId);
        if (any.step())
            return false;
        any.reset();
        readCategoriesOrDefaults(c, userId, stamps);
        return true;
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<QList<TransactionModel>> DBHelper::getTransactions(qint64 userId)
{
    auto job = [userId](SqliteConnection &c) { return readTransactions(c, userId, entryCountHint(c, userId)); };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<QList<NoteModel>> DBHelper::getNotes(qint64 userId)
{
    auto job = [userId](SqliteConnection &c) {
        Statement s(c, "SELECT * FROM notes WHERE user_id = ? AND sync_status != "
                       "'pending_delete' ORDER BY pined DESC, created_at DESC");
        s.bind(1, userId);
        return readModels<NoteModel>(s);
    };
    co_return co_await d->run(std::move(job));
}

// Deletes.

QCoro::Task<int> DBHelper::deleteParty(qint64 id)
{
    auto job = [id](SqliteConnection &c) {
        SqlTransaction tx(c);
        handlePartyTransactions(c, id);
        const int n = deleteOrMark(c, LedgerTable::parties, id);
        tx.commit();
        return n;
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<int> DBHelper::deleteCategory(qint64 id)
{
    auto job = [id](SqliteConnection &c) {
        Statement s(c, "UPDATE categories SET sync_status = 'pending_delete' WHERE id = ?");
        return s.bind(1, id).exec();
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<int> DBHelper::deleteTransaction(qint64 id)
{
    auto job = [id](SqliteConnection &c) {
        SqlTransaction tx(c);
        const int n = deleteOrMark(c, LedgerTable::transactions, id);
        tx.commit();
        return n;
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<int> DBHelper::deleteNote(qint64 id)
{
    auto job = [id](SqliteConnection &c) {
        SqlTransaction tx(c);
        const int n = deleteOrMark(c, LedgerTable::notes, id);
        tx.commit();
        return n;
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<int> DBHelper::deleteTransactionsByPartyId(qint64 partyId)
{
    auto job = [partyId](SqliteConnection &c) {
        SqlTransaction tx(c);
        const int n = handlePartyTransactions(c, partyId);
        tx.commit();
        return n;
    };
    co_return co_await d->run(std::move(job));
}

// Currencies and settings.

QCoro::Task<QList<CurrencyModel>> DBHelper::getAllCurrencies()
{
    auto job = [](SqliteConnection &c) {
        Statement s(c, "SELECT * FROM currencies ORDER BY country_name ASC");
        return readModels<CurrencyModel>(s);
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<void> DBHelper::upsertCurrencies(QList<CurrencyModel> currencies)
{
    if (currencies.isEmpty()) {
        co_await database();
        co_return;
    }
    auto job = [currencies = std::move(currencies)](SqliteConnection &c) {
        SqlTransaction tx(c);
        DbSchema::writeCurrencies(c, currencies, true);
        tx.commit();
    };
    co_await d->run(std::move(job));
}

QCoro::Task<std::optional<QString>> DBHelper::getSetting()
{
    auto job = [](SqliteConnection &c) -> std::optional<QString> {
        Statement s(c, "SELECT setting_value FROM app_settings WHERE setting_key = ? LIMIT 1");
        s.bind(1, QStringLiteral("email_smtp"));
        if (!s.step())
            return std::nullopt;
        return s.value(0).textForm();
    };
    co_return co_await d->run(std::move(job));
}

// Synchronisation reads.

namespace {
// A job that reads the user's rows of a table: `select` comes before its name, `where`
// (with the user id as its one parameter) after.
auto userRowsJob(LedgerTable t, qint64 userId, const char *select, const char *where)
{
    return [t, userId, select, where](SqliteConnection &c) {
        Statement s(c, sql(t, select, where));
        s.bind(1, userId);
        return readRows(s);
    };
}
} // namespace

QCoro::Task<QList<RowMap>> DBHelper::getPendingSyncRows(QString table, qint64 userId)
{
    auto job = userRowsJob(requireTable(table), userId, "SELECT * FROM ", DbSchema::kPendingRowsWhere);
    co_return co_await d->run(std::move(job));
}

QCoro::Task<int> DBHelper::countPendingSyncRows(qint64 userId)
{
    auto job = [userId](SqliteConnection &c) { return pendingCount(c, userId); };
    co_return co_await d->run(std::move(job));
}

quint64 DBHelper::changeMark() const
{
    return d->changes.load();
}

QCoro::Task<QList<RowMap>> DBHelper::getAllRowsForUser(QString table, qint64 userId)
{
    auto job = userRowsJob(requireTable(table), userId, "SELECT * FROM ",
                           " WHERE user_id = ? AND sync_status != 'pending_delete'");
    co_return co_await d->run(std::move(job));
}

QCoro::Task<QList<RowMap>> DBHelper::getSyncIndexRows(QString table, qint64 userId, std::optional<QStringList> uuids)
{
    const LedgerTable t = requireTable(table);
    if (!uuids) {
        auto job = userRowsJob(t, userId, "SELECT id, uuid, sync_status, updated_at FROM ",
                               " WHERE user_id = ? AND sync_status IS NOT NULL");
        co_return co_await d->run(std::move(job));
    }
    // One lookup by the uuid index per row asked for, not a walk over the user's rows.
    auto job = [t, userId, uuids = std::move(*uuids)](SqliteConnection &c) {
        Statement s(c, sql(t, "SELECT id, uuid, sync_status, updated_at FROM ",
                           " WHERE uuid = ? AND user_id = ? AND sync_status IS NOT NULL"));
        QList<RowMap> out;
        for (const QString &uuid : uuids) {
            s.bindAll({uuid, userId});
            out.append(readRows(s));
            s.reset();
        }
        return out;
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<QSet<QString>> DBHelper::getSyncedUuids(QString table, qint64 userId)
{
    const LedgerTable t = requireTable(table);
    auto job = [t, userId](SqliteConnection &c) {
        Statement s(c, sql(t, "SELECT uuid FROM ", " WHERE user_id = ? AND sync_status = 'synced'"));
        s.bind(1, userId);
        QSet<QString> out;
        while (s.step()) {
            const QString uuid = s.value(0).textForm().value_or(QString());
            if (!uuid.isEmpty())
                out.insert(uuid);
        }
        return out;
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<QStringList> DBHelper::getTransactionUuidsByPartyId(qint64 partyId)
{
    auto job = [partyId](SqliteConnection &c) {
        Statement s(c, "SELECT uuid FROM transactions WHERE CAST(party_id AS INTEGER) = ?");
        s.bind(1, partyId);
        QStringList out;
        while (s.step()) {
            const QString uuid = s.value(0).textForm().value_or(QString());
            if (!uuid.isEmpty())
                out.append(uuid);
        }
        return out;
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<std::optional<RowMap>> DBHelper::getRowByUuid(QString table, QString uuid)
{
    const LedgerTable t = requireTable(table);
    if (uuid.isEmpty())
        co_return std::nullopt;
    auto job = [t, uuid](SqliteConnection &c) -> std::optional<RowMap> {
        Statement s(c, sql(t, "SELECT * FROM ", " WHERE uuid = ? LIMIT 1"));
        s.bind(1, uuid);
        if (!s.step())
            return std::nullopt;
        return s.row();
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<std::optional<RowMap>> DBHelper::getRowById(QString table, qint64 id)
{
    const LedgerTable t = requireTable(table);
    auto job = [t, id](SqliteConnection &c) -> std::optional<RowMap> {
        Statement s(c, sql(t, "SELECT * FROM ", " WHERE id = ? LIMIT 1"));
        s.bind(1, id);
        if (!s.step())
            return std::nullopt;
        return s.row();
    };
    co_return co_await d->run(std::move(job));
}

// Marks.

QCoro::Task<int> DBHelper::markRowAsSynced(QString table, qint64 id,
                                           std::optional<QString> pushedUpdatedAt)
{
    const LedgerTable t = requireTable(table);
    auto job = [t, id, pushedUpdatedAt](SqliteConnection &c) {
        if (!pushedUpdatedAt) {
            Statement s(c, sql(t, "UPDATE ", " SET sync_status = 'synced' WHERE id = ?"));
            return s.bind(1, id).exec();
        }
        Statement s(c, sql(t, "UPDATE ",
                           " SET sync_status = 'synced' WHERE id = ? AND IFNULL(updated_at, '') = ?"
                           " AND IFNULL(sync_status, '') != 'pending_delete'"));
        return s.bindAll({id, *pushedUpdatedAt}).exec();
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<int> DBHelper::markRowsAsSyncedByUuid(QString table, QStringList uuids)
{
    const LedgerTable t = requireTable(table);
    QStringList unique;
    QSet<QString> seen;
    for (const QString &u : std::as_const(uuids))
        if (!u.isEmpty() && !seen.contains(u)) {
            seen.insert(u);
            unique.append(u);
        }
    if (unique.isEmpty())
        co_return 0;
    auto job = [t, unique](SqliteConnection &c) {
        SqlTransaction tx(c);
        Statement s(c, sql(t, "UPDATE ", " SET sync_status = 'synced' WHERE id = ?"));
        int n = 0;
        for (const auto &[id, at] : rowsInFileOrder(c, t, unique)) {
            n += s.bind(1, id).exec();
            s.reset();
        }
        tx.commit();
        return n;
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<int> DBHelper::markRowsAsSyncedByUuid(QString table, QList<SyncMark> pushed)
{
    const LedgerTable t = requireTable(table);
    QList<SyncMark> unique;
    QSet<QString> seen;
    for (const SyncMark &m : std::as_const(pushed))
        if (!m.uuid.isEmpty() && !seen.contains(m.uuid)) {
            seen.insert(m.uuid);
            unique.append(m);
        }
    if (unique.isEmpty())
        co_return 0;
    auto job = [t, unique](SqliteConnection &c) {
        SqlTransaction tx(c);
        QStringList uuids;
        uuids.reserve(unique.size());
        for (const SyncMark &m : unique)
            uuids.append(m.uuid);
        Statement s(c, sql(t, "UPDATE ",
                           " SET sync_status = 'synced' WHERE id = ? AND IFNULL(updated_at, '') = ?"
                           " AND IFNULL(sync_status, '') != 'pending_delete'"));
        int n = 0;
        for (const auto &[id, at] : rowsInFileOrder(c, t, uuids)) {
            n += s.bindAll({id, unique[at].updatedAt}).exec();
            s.reset();
        }
        tx.commit();
        return n;
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<QSet<QString>> DBHelper::markRowsAsSent(QString table, QStringList uuids)
{
    const LedgerTable t = requireTable(table);
    uuids.removeAll(QString());
    uuids.removeDuplicates();
    if (uuids.isEmpty())
        co_return QSet<QString>{};
    auto job = [t, uuids](SqliteConnection &c) {
        SqlTransaction tx(c);
        Statement status(c, sql(t, "SELECT IFNULL(sync_status, '') FROM ", " WHERE id = ?"));
        Statement sent(c, sql(t, "UPDATE ", " SET sync_status = 'pending_update' WHERE id = ?"));
        QSet<QString> out;
        out.reserve(uuids.size());
        for (const auto &[id, at] : rowsInFileOrder(c, t, uuids)) {
            status.bind(1, id);
            const bool found = status.step();
            const QString now = found ? status.value(0).textForm().value_or(QString()) : QString();
            status.reset();
            if (now == QLatin1String("pending_insert")) {
                sent.bind(1, id).exec();
                sent.reset();
            }
            if (found && now != QLatin1String("pending_delete"))
                out.insert(uuids[at]);
        }
        tx.commit();
        return out;
    };
    co_return co_await d->run(std::move(job));
}

// Hard deletes.

QCoro::Task<int> DBHelper::hardDeleteRow(QString table, qint64 id)
{
    const auto t = findTable(table);
    if (!t)
        co_return 0;
    const LedgerTable which = *t;
    auto job = [which, id](SqliteConnection &c) { return hardDeleteById(c, which, id); };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<int> DBHelper::hardDeleteParty(qint64 id)
{
    return hardDeleteRow(QStringLiteral("parties"), id);
}

QCoro::Task<int> DBHelper::hardDeleteCategory(qint64 id)
{
    return hardDeleteRow(QStringLiteral("categories"), id);
}

QCoro::Task<int> DBHelper::hardDeleteTransaction(qint64 id)
{
    return hardDeleteRow(QStringLiteral("transactions"), id);
}

QCoro::Task<int> DBHelper::hardDeleteNote(qint64 id)
{
    return hardDeleteRow(QStringLiteral("notes"), id);
}

QCoro::Task<int> DBHelper::hardDeleteByUuid(QString table, QString uuid)
{
    const LedgerTable t = requireTable(table);
    if (uuid.isEmpty())
        co_return 0;
    auto job = [t, uuid](SqliteConnection &c) {
        Statement s(c, sql(t, "DELETE FROM ", " WHERE uuid = ?"));
        return s.bind(1, uuid).exec();
    };
    co_return co_await d->run(std::move(job));
}

// Restore and wipe.

QCoro::Task<void> DBHelper::restoreUserData(QList<CategoryModel> categories, QList<NoteModel> notes,
                                            QList<PartyModel> parties,
                                            QList<TransactionModel> transactions, qint64 userId,
                                            RestoreOptions options)
{
    auto job = [categories = std::move(categories), notes = std::move(notes),
                     parties = std::move(parties), transactions = std::move(transactions), userId,
                     options](SqliteConnection &c) {
        // Synchronous writes stay on: with them off, a power cut soon after a restore
        // can leave the file malformed.
        c.exec("PRAGMA temp_store = MEMORY;");
        {
            SqlTransaction tx(c);
            if (options.refuseWhenPending) {
                if (const int pending = pendingCount(c, userId); pending > 0)
                    throw DatabaseError(QStringLiteral("Restore stopped: ")
                                            + QString::number(pending)
                                            + QStringLiteral(" change(s) still waiting on this device."),
                                        DatabaseError::Kind::pendingRows);
            }
            for (LedgerTable t : {LedgerTable::transactions, LedgerTable::parties,
                                  LedgerTable::categories, LedgerTable::notes}) {
                Statement del(c, sql(t, "DELETE FROM ", " WHERE user_id = ?"));
                del.bind(1, userId).exec();
            }
            IdRemap remap;
            restoreRows(c, LedgerTable::categories, categories, userId, remap);
            restoreRows(c, LedgerTable::parties, parties, userId, remap);
            restoreRows(c, LedgerTable::transactions, transactions, userId, remap);
            restoreRows(c, LedgerTable::notes, notes, userId, remap);
            tx.commit();
        }
    };
    co_await d->run(std::move(job));
}

QCoro::Task<void> DBHelper::clearDeviceCache()
{
    // Rows and the reseed go together: a failure leaves the device as it was.
    auto job = [this](SqliteConnection &c) {
        SqlTransaction tx(c);
        // Emptied whole, the tables report no row to the change log.
        d->forgetWrites();
        for (const char *table : {"transactions", "parties", "categories", "notes", "users"})
            c.exec(QByteArray(QByteArray("DELETE FROM ") + table).constData());
        DbSchema::seedCurrencies(c);
        tx.commit();
    };
    co_await d->run(std::move(job));
    PreferenceStore *store = nullptr;
    try {
        store = &d->prefs();
    } catch (const std::exception &) {
        co_return;
    }
    for (const char *key : {"saved_user_id", "is_guest_mode", "last_sync_user_id",
                            "last_sync_time", "last_backup_time", "last_restore_time",
                            "default_categories_held_for"}) {
        try {
            store->remove(QString::fromLatin1(key));
        } catch (const std::exception &e) {
            diag(QStringLiteral("[DB] Could not remove the preference ") + QString::fromLatin1(key)
                 + QStringLiteral(": ") + QString::fromUtf8(e.what()));
            break;
        }
    }
}

// The ledger in one job.

QCoro::Task<LedgerSnapshot> DBHelper::getLedger(qint64 userId, std::function<void(LedgerSnapshot &)> finish)
{
    const CategoryStamps stamps = co_await d->categoryStamps(userId);
    auto job = [this, userId, stamps, finish = std::move(finish)](SqliteConnection &c) {
        LedgerSnapshot out;
        out.categories = readCategoriesOrDefaults(c, userId, stamps);
        out.parties = readLedgerParties(c, userId, true);
        out.joinedParties = joinedParties(c);
        out.joinedCategories = joinedCategories(c);
        out.transactions = readTransactions(c, userId, entryCountHint(c, userId), out.joinedParties,
                                            out.joinedCategories, out.irregularEntries);
        // Taken after the reads: nothing else runs on the connection meanwhile, and the
        // defaults this job may have written are in the lists.
        out.mark = d->changes.load();
        if (finish)
            finish(out);
        return out;
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<LedgerChanges> DBHelper::getLedgerChanges(qint64 userId, quint64 mark,
                                                      QHash<qint64, JoinedParty> parties,
                                                      QHash<qint64, std::optional<QString>> categories,
                                                      std::function<void(LedgerChanges &)> finish)
{
    const CategoryStamps stamps = co_await d->categoryStamps(userId);
    auto job = [this, userId, mark, stamps, parties = std::move(parties), categories = std::move(categories),
                finish = std::move(finish)](SqliteConnection &c) {
        LedgerChanges out;
        const auto written = d->writtenSince(mark);
        if (!written)
            return out;
        bool partiesWritten = false, categoriesWritten = false, currenciesWritten = false;
        for (auto it = written->first; it != written->second; ++it) {
            switch (it->table) {
            case WrittenTable::transactions: out.writtenEntryIds.insert(it->rowId); break;
            case WrittenTable::parties: partiesWritten = true; break;
            case WrittenTable::categories: categoriesWritten = true; break;
            case WrittenTable::currencies: currenciesWritten = true; break;
            case WrittenTable::notes: out.writtenNoteIds.insert(it->rowId); break;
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
        QList<qint64> ids(out.writtenEntryIds.cbegin(), out.writtenEntryIds.cend());
        Statement s(c, kTransactionByIdQuery);
        EntryReader reader(s, joinParties, joinCategories);
        for (qint64 id : std::as_const(ids)) {
            s.bindAll({id, userId});
            if (s.step())
                out.entries.append(reader.read(out.irregularEntries));
            s.reset();
        }
        out.mark = d->changes.load();
        out.complete = true;
        if (finish)
            finish(out);
        return out;
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<LedgerChanges> DBHelper::getNoteChanges(quint64 mark)
{
    auto job = [this, mark](SqliteConnection &) {
        LedgerChanges out;
        const auto written = d->writtenSince(mark);
        if (!written)
            return out;
        for (auto it = written->first; it != written->second; ++it)
            if (it->table == WrittenTable::notes)
                out.writtenNoteIds.insert(it->rowId);
        out.mark = d->changes.load();
        out.complete = true;
        return out;
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<QString> DBHelper::readPragma(QString name)
{
    static const QStringList allowed{QStringLiteral("synchronous"), QStringLiteral("temp_store"),
                                     QStringLiteral("user_version"), QStringLiteral("journal_mode")};
    if (!allowed.contains(name))
        throw DatabaseError(QStringLiteral("Unknown pragma: ") + name,
                            DatabaseError::Kind::badArgument);
    auto job = [name](SqliteConnection &c) {
        Statement s(c, "PRAGMA " + name.toLatin1(), false);
        return s.step() ? s.value(0).textForm().value_or(QString()) : QString();
    };
    co_return co_await d->run(std::move(job));
}

} // namespace vk
