/*
 * Wraps SQLite's C API so that statements, the connection and transactions clean up when they
 * leave scope, and failed calls become a DatabaseError through fail(). A Statement takes its
 * prepared form from the connection's cache, keyed by the exact SQL text; it is then bound,
 * stepped and read, and at the end reset for the next use or, if one-off, finalised. Statements
 * and transactions keep a reference to their connection, so they must be gone before it is.
 */
#include "app/database/sqlite_connection.h"

#include <QFile>

#include <sqlite3.h>

namespace vk {

Statement::Statement(SqliteConnection &conn, const QByteArray &sql, bool cached)
    : m_conn(conn), m_cached(cached)
{
    if (cached) {
        m_stmt = conn.cachedStatement(sql);
        if (m_stmt)
            return;
        // The cached one is busy (a nested use of the same text): take a one-off.
        m_cached = false;
    }
    const int rc = sqlite3_prepare_v2(conn.m_db, sql.constData(), static_cast<int>(sql.size()),
                                      &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        conn.fail(QString(), rc);
    }
}

Statement::~Statement()
{
    if (!m_stmt)
        return;
    if (m_cached) {
        // Clearing the bindings as well keeps one use's values out of the next: a parameter left
        // unbound reads as NULL.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    } else {
        sqlite3_finalize(m_stmt);
    }
}

Statement &Statement::bind(int index, const RowValue &value)
{
    m_conn.check(bindRowValue(m_stmt, index, value), QString());
    return *this;
}

Statement &Statement::bindAll(std::initializer_list<RowValue> values)
{
    // SQLite numbers parameters from 1, so {7, 9} binds 7 to the first and 9 to the second.
    int i = 1;
    for (const auto &v : values)
        bind(i++, v);
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    m_conn.fail(QString(), rc);
}

int Statement::exec()
{
    // Rows are stepped over and dropped. The count is that of the last finished INSERT, UPDATE or
    // DELETE, so after another kind of statement it still tells of an earlier one.
    while (step()) {
    }
    return m_conn.changes();
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QByteArray Statement::columnName(int column) const
{
    return QByteArray(sqlite3_column_name(m_stmt, column));
}

RowValue Statement::value(int column) const
{
    return columnRowValue(m_stmt, column);
}

RowMap Statement::row() const
{
    return readRowMap(m_stmt);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

SqliteConnection::SqliteConnection(const QString &path) : m_path(path)
{
    const QByteArray native = QFile::encodeName(path);
    // One thread uses a connection at a time, so SQLite's per-call locking only costs:
    // a ledger load makes millions of column calls.
    const int rc = sqlite3_open_v2(native.constData(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db))
                                      : QString::fromUtf8(sqlite3_errstr(rc));
        // A failed open can still leave a handle, which must be closed here because a throwing
        // constructor gets no destructor call. The message is copied first, as its text belongs to
        // the handle.
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DatabaseError(message, DatabaseError::Kind::sqlite, rc);
    }
    sqlite3_extended_result_codes(m_db, 1);
    // Another process holding the file briefly should not fail a write at once.
    sqlite3_busy_timeout(m_db, 5000);
}

SqliteConnection::~SqliteConnection()
{
    // sqlite3_close refuses while prepared statements remain, so the cache is emptied first.
    for (sqlite3_stmt *s : std::as_const(m_cache))
        sqlite3_finalize(s);
    sqlite3_close(m_db);
}

void SqliteConnection::fail(const QString &what, int rc) const
{
    QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
    // The handle may hold no error of its own for this failure; the text for `rc` is used then.
    if (message.isEmpty() || message == QLatin1String("not an error"))
        message = QString::fromUtf8(sqlite3_errstr(rc));
    if (!what.isEmpty())
        message = what + QStringLiteral(": ") + message;
    throw DatabaseError(message, DatabaseError::Kind::sqlite, rc);
}

void SqliteConnection::check(int rc, const QString &what) const
{
    if (rc != SQLITE_OK)
        fail(what, rc);
}

void SqliteConnection::exec(const char *sql)
{
    check(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), QString());
}

int SqliteConnection::changes() const
{
    return sqlite3_changes(m_db);
}

qint64 SqliteConnection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int SqliteConnection::userVersion()
{
    Statement s(*this, "PRAGMA user_version", false);
    return s.step() ? static_cast<int>(s.value(0).isInt() ? s.value(0).intValue() : 0) : 0;
}

const QStringList &SqliteConnection::columns(const QString &table)
{
    auto it = m_columns.find(table);
    if (it != m_columns.end())
        return *it;
    // An unknown table yields no rows, and its empty list is cached like any other until
    // forgetColumns(). The reference returned points into the hash, so don't keep it across a call
    // for another table.
    QStringList names;
    Statement s(*this, "PRAGMA table_info(" + quoteIdentifier(table) + ')', false);
    while (s.step())
        names.append(s.value(1).textForm().value_or(QString()));
    return *m_columns.insert(table, names);
}

sqlite3_stmt *SqliteConnection::cachedStatement(const QByteArray &sql)
{
    auto it = m_cache.find(sql);
    // Null tells the Statement constructor to prepare its own copy; resetting a busy one would cut
    // short the loop still reading it.
    if (it != m_cache.end())
        return sqlite3_stmt_busy(*it) ? nullptr : *it;
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, sql.constData(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        fail(QString(), rc);
    }
    m_cache.insert(sql, stmt);
    return stmt;
}

SqlTransaction::SqlTransaction(SqliteConnection &conn, Mode mode) : m_conn(conn)
{
    // Both modes take the write lock now, not at the first write. SQLite does not nest BEGIN, so a
    // second transaction on the same connection throws here.
    conn.exec(mode == Mode::exclusive ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE");
}

SqlTransaction::~SqlTransaction()
{
    // Calls SQLite directly because exec() throws, and this may run while another exception
    // unwinds.
    if (m_open)
        sqlite3_exec(m_conn.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqlTransaction::commit()
{
    m_conn.exec("COMMIT");
    // Reached only when COMMIT succeeded; after a failed one the destructor still rolls back.
    m_open = false;
}

QByteArray quoteIdentifier(const QString &name)
{
    QByteArray out = name.toUtf8();
    // Doubling inner quotes keeps the name one identifier: a"b becomes "a""b".
    out.replace('"', "\"\"");
    return '"' + out + '"';
}

} // namespace vk
