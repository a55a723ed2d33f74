#pragma once

#include "app/database/database_error.h"
#include "app/utils/row_map.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <initializer_list>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace vk {

class SqliteConnection;

// A prepared statement. Cached ones belong to their connection and are reset when
// the wrapper goes; one-off ones are finalised.
class Statement {
public:
    Statement(SqliteConnection &conn, const QByteArray &sql, bool cached = true);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, const RowValue &value);
    Statement &bindAll(std::initializer_list<RowValue> values);

    // True while a row is available.
    bool step();
    // Runs to the end; answers the number of rows changed.
    int exec();
    void reset();

    int columnCount() const;
    QByteArray columnName(int column) const;
    RowValue value(int column) const;
    RowMap row() const;
    bool isNull(int column) const;

    sqlite3_stmt *handle() const { return m_stmt; }

private:
    SqliteConnection &m_conn;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_cached = true;
};

// One open SQLite file, used by one thread at a time.
class SqliteConnection {
public:
    // Opens read-write, creating the file when missing.
    explicit SqliteConnection(const QString &path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    void exec(const char *sql);
    int changes() const;
    qint64 lastInsertRowId() const;
    int userVersion();
    const QString &path() const { return m_path; }
    sqlite3 *handle() const { return m_db; }

    // Column names of a table in declaration order; cached until the schema changes.
    const QStringList &columns(const QString &table);
    void forgetColumns() { m_columns.clear(); }

    [[noreturn]] void fail(const QString &what, int rc) const;
    void check(int rc, const QString &what) const;

private:
    friend class Statement;
    sqlite3_stmt *cachedStatement(const QByteArray &sql);

    sqlite3 *m_db = nullptr;
    QString m_path;
    QHash<QByteArray, sqlite3_stmt *> m_cache;
    QHash<QString, QStringList> m_columns;
};

// BEGIN ... COMMIT; rolls back when left without commit().
class SqlTransaction {
public:
    enum class Mode { immediate, exclusive };
    explicit SqlTransaction(SqliteConnection &conn, Mode mode = Mode::immediate);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction &) = delete;
    SqlTransaction &operator=(const SqlTransaction &) = delete;
    void commit();

private:
    SqliteConnection &m_conn;
    bool m_open = true;
};

// A double-quoted SQL identifier.
QByteArray quoteIdentifier(const QString &name);

} // namespace vk
