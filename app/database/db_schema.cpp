#include "app/database/db_schema.h"

#include "app/database/default_currencies.h"
#include "app/database/sqlite_connection.h"
#include "app/utils/diagnostics.h"

#include <sqlite3.h>

namespace vk {

namespace {

constexpr const char *kCreateTables[] = {
    "CREATE TABLE users ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "uuid TEXT, "
    "email TEXT UNIQUE NOT NULL, "
    "name TEXT, "
    "mobile TEXT, "
    "address TEXT, "
    "password TEXT, "
    "device_token TEXT, "
    "primary_currency_id INTEGER DEFAULT 16, "
    "secend_currency_id INTEGER DEFAULT 207, "
    "role TEXT DEFAULT 'User', "
    "status TEXT DEFAULT 'active', "
    "user_plan TEXT DEFAULT 'free', "
    "plan_expire TEXT DEFAULT NULL, "
    "created_at TEXT, "
    "updated_at TEXT, "
    "device_id TEXT DEFAULT '')",

    "CREATE TABLE currencies ("
    "id INTEGER PRIMARY KEY, "
    "country_name TEXT NOT NULL, "
    "country_code TEXT NOT NULL, "
    "currency_code TEXT NOT NULL, "
    "currency_name TEXT NOT NULL, "
    "currency_symbol TEXT NOT NULL, "
    "symbol_native TEXT, "
    "decimal_digits INTEGER DEFAULT 2, "
    "exchange_rate REAL DEFAULT 1.0, "
    "status TEXT DEFAULT 'active', "
    "phone_code TEXT DEFAULT '', "
    "created_at TEXT, "
    "updated_at TEXT)",

    "CREATE TABLE parties ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "uuid TEXT, "
    "user_id INTEGER NOT NULL, "
    "name TEXT NOT NULL, "
    "currency_id INTEGER DEFAULT 16, "
    "archive INTEGER DEFAULT 0, "
    "phone TEXT, "
    "address TEXT, "
    "created_at TEXT, "
    "updated_at TEXT, "
    "device_id TEXT DEFAULT '', "
    "sync_status TEXT DEFAULT 'synced')",

    "CREATE TABLE categories ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "uuid TEXT, "
    "user_id INTEGER NOT NULL, "
    "name TEXT NOT NULL, "
    "created_at TEXT, "
    "updated_at TEXT, "
    "device_id TEXT DEFAULT '', "
    "sync_status TEXT DEFAULT 'synced')",

    "CREATE TABLE transactions ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "uuid TEXT, "
    "user_id INTEGER NOT NULL, "
    "party_id INTEGER, "
    "date_str TEXT, "
    "trans_datetime TEXT, "
    "credit REAL DEFAULT 0.0, "
    "debit REAL DEFAULT 0.0, "
    "note TEXT, "
    "category_id INTEGER, "
    "created_at TEXT, "
    "updated_at TEXT, "
    "device_id TEXT DEFAULT '', "
    "sync_status TEXT DEFAULT 'synced')",

    "CREATE TABLE notes ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "uuid TEXT, "
    "user_id INTEGER NOT NULL, "
    "title TEXT, "
    "content TEXT, "
    "note_date TEXT, "
    "pined INTEGER DEFAULT 0, "
    "created_at TEXT, "
    "updated_at TEXT, "
    "device_id TEXT DEFAULT '', "
    "sync_status TEXT DEFAULT 'synced')",

    "CREATE TABLE app_settings ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "setting_key TEXT UNIQUE NOT NULL, "
    "setting_value TEXT, "
    "created_at TEXT)",
};

// A version-4 uuid per row, evaluated row by row.
constexpr const char *kUuidExpression =
    "substr(lower(hex(randomblob(4))),1,8)||'-'||substr(lower(hex(randomblob(2))),1,4)||'-4'||"
    "substr(lower(hex(randomblob(2))),2,3)||'-'||substr('89ab',abs(random())%4+1,1)||"
    "substr(lower(hex(randomblob(2))),2,3)||'-'||substr(lower(hex(randomblob(6))),1,12)";

// Local indexes beyond the shared schema; they only speed things up. The first lets
// the ledger load read a user's entries in time order instead of sorting them; the
// user-id ones keep finding a new row's id one lookup at any table size; the partial
// ones hold only the rows waiting for the server, so counting and reading those costs
// what is waiting, not the whole table (a query must repeat their WHERE to use them).
constexpr const char *kLocalIndexes[][2] = {
    {"idx_transactions_user_datetime",
     "CREATE INDEX IF NOT EXISTS idx_transactions_user_datetime "
     "ON transactions(user_id, trans_datetime)"},
    {"idx_parties_user_id", "CREATE INDEX IF NOT EXISTS idx_parties_user_id ON parties(user_id)"},
    {"idx_categories_user_id",
     "CREATE INDEX IF NOT EXISTS idx_categories_user_id ON categories(user_id)"},
    {"idx_transactions_user_id",
     "CREATE INDEX IF NOT EXISTS idx_transactions_user_id ON transactions(user_id)"},
    {"idx_notes_user_id", "CREATE INDEX IF NOT EXISTS idx_notes_user_id ON notes(user_id)"},
    {"idx_parties_unsynced",
     "CREATE INDEX IF NOT EXISTS idx_parties_unsynced ON parties(user_id) WHERE sync_status != 'synced'"},
    {"idx_categories_unsynced",
     "CREATE INDEX IF NOT EXISTS idx_categories_unsynced ON categories(user_id) WHERE sync_status != 'synced'"},
    {"idx_transactions_unsynced",
     "CREATE INDEX IF NOT EXISTS idx_transactions_unsynced ON transactions(user_id) "
     "WHERE sync_status != 'synced'"},
    {"idx_notes_unsynced",
     "CREATE INDEX IF NOT EXISTS idx_notes_unsynced ON notes(user_id) WHERE sync_status != 'synced'"},
};

void createLocalIndexes(SqliteConnection &conn)
{
    for (const auto &index : kLocalIndexes)
        conn.exec(index[1]);
}

// A file made elsewhere without them gets them once.
void addMissingLocalIndexes(SqliteConnection &conn)
{
    for (const auto &index : kLocalIndexes) {
        Statement has(conn, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?", false);
        has.bind(1, QString::fromLatin1(index[0]));
        const bool present = has.step();
        has.reset();
        if (present)
            continue;
        try {
            conn.exec(index[1]);
        } catch (const DatabaseError &e) {
            diag(QStringLiteral("[DB] Could not add the index ") + QLatin1String(index[0])
                 + QStringLiteral(": ") + e.message());
        }
    }
}

// Durable commits: a write that was answered survives a power cut. WAL with FULL
// syncs the log at every commit; a file left in another journal mode (one this
// helper does not rewrite) gets EXTRA, which also syncs the folder after the
// journal is deleted.
void makeDurable(SqliteConnection &conn, bool mayRewrite)
{
    if (mayRewrite)
        conn.exec("PRAGMA journal_mode = WAL");
    Statement mode(conn, "PRAGMA journal_mode", false);
    const bool wal = mode.step() && mode.value(0).textForm() == QStringLiteral("wal");
    mode.reset();
    conn.exec(wal ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = EXTRA");
}

void refuseReadOnly(SqliteConnection &conn)
{
    if (sqlite3_db_readonly(conn.handle(), "main") == 1)
        throw DatabaseError(QStringLiteral("The database file is read-only"),
                            DatabaseError::Kind::sqlite, SQLITE_READONLY);
}

bool hasColumn(SqliteConnection &conn, const char *table, const char *column)
{
    conn.forgetColumns();
    return conn.columns(QString::fromLatin1(table)).contains(QLatin1String(column));
}

void addColumnIfMissing(SqliteConnection &conn, const char *table, const char *column,
                        const char *definition)
{
    if (hasColumn(conn, table, column))
        return;
    const QByteArray sql = QByteArray("ALTER TABLE ") + table + " ADD COLUMN " + column + ' '
                           + definition;
    conn.exec(sql.constData());
    conn.forgetColumns();
}

void createUuidIndex(SqliteConnection &conn, const char *table)
{
    const QByteArray sql = QByteArray("CREATE UNIQUE INDEX IF NOT EXISTS idx_") + table
                           + "_uuid ON " + table + "(uuid)";
    conn.exec(sql.constData());
}

// Adds the synchronisation columns a table lacks and fills them.
void addSyncColumns(SqliteConnection &conn, const char *table, const QString &now)
{
    addColumnIfMissing(conn, table, "uuid", "TEXT DEFAULT NULL");
    addColumnIfMissing(conn, table, "updated_at", "TEXT DEFAULT NULL");
    addColumnIfMissing(conn, table, "device_id", "TEXT DEFAULT ''");
    const QByteArray fill = QByteArray("UPDATE ") + table + " SET uuid = " + kUuidExpression
                            + " WHERE uuid IS NULL OR uuid = ''";
    conn.exec(fill.constData());
    Statement stamp(conn, QByteArray("UPDATE ") + table + " SET updated_at = ? WHERE updated_at IS NULL",
                    false);
    stamp.bind(1, now).exec();
    createUuidIndex(conn, table);
}

} // namespace

std::unique_ptr<SqliteConnection> DbSchema::open(const QString &path,
                                                 const std::function<QString()> &nowUtc)
{
    auto conn = std::make_unique<SqliteConnection>(path);
    // Opened read-only behind our back (a write-protected file or folder), every
    // later write would fail: refuse it with the open's error instead.
    refuseReadOnly(*conn);
    // Durable from the first write: a creation or migration rolled back by a power cut
    // would otherwise lose the rows written after it. The journal mode is settled
    // once the file is known to be ours.
    conn->exec("PRAGMA synchronous = EXTRA");
    // Reading the header is the first real access: a file that is no database fails here.
    const int first = conn->userVersion();
    // A version this helper does not know (newer, or negative) is opened as it is.
    if (first > kVersion || first < 0) {
        makeDurable(*conn, false);
        return conn;
    }
    if (first == kVersion) {
        addMissingLocalIndexes(*conn);
        makeDurable(*conn, true);
        return conn;
    }
    SqlTransaction tx(*conn, SqlTransaction::Mode::exclusive);
    const int version = conn->userVersion();
    if (version == 0)
        create(*conn);
    else if (version > 0 && version < kVersion)
        upgrade(*conn, version, nowUtc);
    if (version >= 0 && version < kVersion)
        conn->exec("PRAGMA user_version = 9");
    tx.commit();
    conn->forgetColumns();
    makeDurable(*conn, version >= 0 && version <= kVersion);
    return conn;
}

void DbSchema::create(SqliteConnection &conn)
{
    for (const char *sql : kCreateTables)
        conn.exec(sql);
    for (const char *table : {"parties", "categories", "transactions", "notes", "users"})
        createUuidIndex(conn, table);
    createLocalIndexes(conn);
    seedCurrencies(conn);
}

void DbSchema::upgrade(SqliteConnection &conn, int oldVersion,
                       const std::function<QString()> &nowUtc)
{
    const QList<CurrencyModel> builtIn = defaultCurrencies();
    if (oldVersion < 2) {
        addColumnIfMissing(conn, "currencies", "phone_code", "TEXT DEFAULT ''");
        Statement s(conn, "UPDATE currencies SET phone_code = ? WHERE id = ?", false);
        for (const auto &c : builtIn) {
            s.bindAll({c.phoneCode, c.id}).exec();
            s.reset();
        }
    }
    if (oldVersion < 3)
        writeCurrencies(conn, builtIn, false);
    if (oldVersion < 4)
        addColumnIfMissing(conn, "users", "status", "TEXT DEFAULT 'active'");
    if (oldVersion < 6)
        conn.exec("DROP TABLE IF EXISTS reminders");
    if (oldVersion < 7) {
        addColumnIfMissing(conn, "users", "user_plan", "TEXT DEFAULT 'free'");
        addColumnIfMissing(conn, "users", "plan_expire", "TEXT DEFAULT NULL");
        conn.exec("UPDATE users SET user_plan = 'free' WHERE user_plan IS NULL OR user_plan = ''");
    }
    if (oldVersion < 8) {
        const QString now = nowUtc();
        for (const char *table : {"parties", "categories", "transactions", "notes"})
            addSyncColumns(conn, table, now);
    }
    if (oldVersion < 9)
        addSyncColumns(conn, "users", nowUtc());
    createLocalIndexes(conn);
}

void DbSchema::seedCurrencies(SqliteConnection &conn)
{
    writeCurrencies(conn, defaultCurrencies(), true);
}

void DbSchema::writeCurrencies(SqliteConnection &conn, const QList<CurrencyModel> &currencies,
                               bool replace)
{
    const QByteArray sql = QByteArray(replace ? "INSERT OR REPLACE" : "INSERT OR IGNORE")
                           + " INTO currencies (id, country_name, country_code, currency_code, "
                             "currency_name, currency_symbol, symbol_native, decimal_digits, "
                             "exchange_rate, status, phone_code) VALUES (?,?,?,?,?,?,?,?,?,?,?)";
    Statement s(conn, sql);
    for (const auto &c : currencies) {
        s.bindAll({c.id, c.countryName, c.countryCode, c.currencyCode, c.currencyName,
                   c.currencySymbol, c.symbolNative.value_or(c.currencySymbol), c.decimalDigits,
                   c.exchangeRate, c.status, c.phoneCode});
        s.exec();
        s.reset();
    }
}

} // namespace vk
