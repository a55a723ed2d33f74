#include "tests/fakes/fake_server.h"
#include "tests/fakes/server_stop.h"

#include "platform/clock.h"
#include "platform/services.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>

#include <httplib.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vk::test {

// ------------------------------------------------------------------ faults

FakeFault FakeFault::httpStatus(int code, QByteArray body, QByteArray contentType)
{
    FakeFault f;
    f.status = code;
    // An empty body stands for a ready-made page, so code 503 gives a heading "Error 503". A reply
    // that is really empty cannot be asked for here.
    f.body = body.isEmpty() ? "<html><body><h1>Error " + QByteArray::number(code) + "</h1></body></html>"
                            : std::move(body);
    f.contentType = std::move(contentType);
    return f;
}

// Sets nothing but the wait. applyFault() therefore pauses, reports that it gave no answer, and
// the normal action follows.
FakeFault FakeFault::delayed(std::chrono::milliseconds delay)
{
    FakeFault f;
    f.delay = delay;
    return f;
}

// The status is 200, so a client can tell this failure only by the content type or by trying to
// parse the body.
FakeFault FakeFault::notJson()
{
    FakeFault f;
    f.status = 200;
    f.body = "<!DOCTYPE html><html><body>Service temporarily unavailable</body></html>";
    f.contentType = "text/html; charset=UTF-8";
    return f;
}

// Ends in a reply whose header promises a body that never comes. The action is not carried out.
FakeFault FakeFault::dropped()
{
    FakeFault f;
    f.drop = true;
    return f;
}

// Unlike delayed(), the wait comes after the work: lateReply sends the request through
// answerShaped(), so the rows are already stored when a client gives up waiting.
FakeFault FakeFault::answeredLate(std::chrono::milliseconds delay)
{
    FakeFault f;
    f.delay = delay;
    f.lateReply = true;
    return f;
}

// Only the first `rows` rows of a SyncRows batch reach the tables. The rest appear neither as
// synced nor as failed, and 0 is a real setting that stores none.
FakeFault FakeFault::partialBatch(int rows)
{
    FakeFault f;
    f.applyRows = rows;
    return f;
}

// SyncRows stores nothing, yet its answer names up to `rows` uuids as synced.
FakeFault FakeFault::listedNotStored(int rows)
{
    FakeFault f;
    f.listUnstored = rows;
    return f;
}

// The action runs as usual, and the named fields are then taken out of each row in the answer.
FakeFault FakeFault::rowsWithout(QStringList fields)
{
    FakeFault f;
    f.withoutFields = std::move(fields);
    return f;
}

// The refusal comes as the API's own "failed" object with HTTP status 200, not as an HTTP error.
FakeFault FakeFault::failed(const QString &text)
{
    FakeFault f;
    f.failedText = text;
    return f;
}

FakeFault FakeFault::redirect(int code, const QString &location)
{
    FakeFault f;
    f.status = code;
    f.redirectTo = location;
    return f;
}

// The request has been read and journalled, then the connection is shut without a byte of reply.
// The action does not run.
FakeFault FakeFault::droppedAfterBody()
{
    FakeFault f;
    f.dropAfterBody = true;
    return f;
}

// With a stated length the client learns the size from the header. Without one the body goes out
// in chunks and the size shows only as the bytes arrive.
FakeFault FakeFault::huge(qint64 bytes, bool statedLength)
{
    FakeFault f;
    f.streamBytes = bytes;
    f.streamLength = statedLength;
    return f;
}

FakeFault FakeFault::cutInCharacter()
{
    // A complete JSON object followed by the first two bytes of a three-byte UTF-8 character, so
    // the text ends in the middle of that character.
    return httpStatus(200, "{\"response\":[]}\xE2\x82", "application/json; charset=utf-8");
}

namespace {

// Closes the connection between these ports at once (both ways), so the client
// sees it end before any byte of a reply.
void shutDownConnection(int localPort, int remotePort)
{
    // Looks through the process's descriptors, past the three standard streams. Numbers that are
    // closed or are not sockets fail getsockname and are skipped, as is anything but IPv4, which
    // the listener uses.
    for (int fd = 3; fd < 65536; ++fd) {
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0 || local.ss_family != AF_INET)
            continue;
        // The call above wrote the actual size into length, so it is set again for the second
        // address.
        length = sizeof peer;
        // Fails for sockets without a peer, such as the listening one.
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
            continue;
        const auto *l = reinterpret_cast<const sockaddr_in *>(&local);
        const auto *p = reinterpret_cast<const sockaddr_in *>(&peer);
        // Both ports are compared in this direction. With server port 40000 and client port 51000
        // only the server's end matches; a client in the same process has them the other way
        // round, and other clients differ in the second. The socket is shut down and not closed,
        // as the descriptor still belongs to the HTTP library.
        if (ntohs(l->sin_port) == localPort && ntohs(p->sin_port) == remotePort) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

// ------------------------------------------------------------------ schema

struct TableDef {
    // Also spliced unquoted into the SQL that lays out the tables, so it must be a plain
    // identifier.
    const char *name;
    const char *sql; // column definitions
    // Must agree with AUTOINCREMENT in the definition, since openDatabase() then gives the table a
    // starting number in SQLite's own sequence table.
    bool autoIncrement;
    const char *naturalKey; // upsert key besides uuid and id, or null
};

// Column names double as JSON keys of the rows sent and received, so respelling one here, even
// secend_currency_id or pined, changes the replies. A table without a uuid column gets no uuid
// index, and the unique e-mail of users is what leads to the "Duplicate entry" answer.
const TableDef kTables[] = {
    {"users",
     "id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT, email TEXT NOT NULL COLLATE NOCASE UNIQUE, name TEXT, "
     "mobile TEXT, address TEXT, password TEXT, device_token TEXT, primary_currency_id INTEGER DEFAULT 16, "
     "secend_currency_id INTEGER DEFAULT 207, role TEXT DEFAULT 'User', status TEXT DEFAULT 'active', "
     "user_plan TEXT DEFAULT 'free', plan_expire TEXT DEFAULT NULL, created_at TEXT, updated_at TEXT, "
     "device_id TEXT DEFAULT ''",
     true, nullptr},
    {"currencies",
     "id INTEGER PRIMARY KEY, country_name TEXT, country_code TEXT, currency_code TEXT, currency_name TEXT, "
     "currency_symbol TEXT, symbol_native TEXT, decimal_digits INTEGER DEFAULT 2, exchange_rate REAL DEFAULT 1.0, "
     "status TEXT DEFAULT 'active', phone_code TEXT DEFAULT '', created_at TEXT, updated_at TEXT",
     false, nullptr},
    {"parties",
     "id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT, user_id INTEGER NOT NULL, name TEXT NOT NULL, "
     "currency_id INTEGER DEFAULT 16, archive INTEGER DEFAULT 0, phone TEXT, address TEXT, created_at TEXT, "
     "updated_at TEXT, device_id TEXT DEFAULT ''",
     true, nullptr},
    {"categories",
     "id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT, user_id INTEGER NOT NULL, name TEXT NOT NULL, "
     "created_at TEXT, updated_at TEXT, device_id TEXT DEFAULT ''",
     true, nullptr},
    {"transactions",
     "id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT, user_id INTEGER NOT NULL, party_id INTEGER, date_str TEXT, "
     "trans_datetime TEXT, credit REAL DEFAULT 0.0, debit REAL DEFAULT 0.0, note TEXT, category_id INTEGER, "
     "created_at TEXT, updated_at TEXT, device_id TEXT DEFAULT ''",
     true, nullptr},
    {"notes",
     "id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT, user_id INTEGER NOT NULL, title TEXT, content TEXT, "
     "note_date TEXT, pined INTEGER DEFAULT 0, created_at TEXT, updated_at TEXT, device_id TEXT DEFAULT ''",
     true, nullptr},
    {"app_settings",
     "id INTEGER PRIMARY KEY AUTOINCREMENT, setting_key TEXT UNIQUE NOT NULL, setting_value TEXT, "
     "created_at TEXT",
     true, "setting_key"},
};

// Names are compared with case, and an unknown one gives null.
const TableDef *tableDef(const QString &name)
{
    for (const TableDef &t : kTables)
        if (name == QLatin1String(t.name))
            return &t;
    return nullptr;
}

// Quotes an identifier for SQL, doubling quotes inside it: a"b becomes "a""b". Values are bound
// instead, but table and column names have to stand in the statement text.
QString quoted(const QString &identifier)
{
    QString out = identifier;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// A value as a PHP server that splices it between quotes sees it: doubled quotes
// stand for one, a lone quote breaks the statement.
// A condition value as a PHP server reads it: text as it stands, a JSON number as its
// decimal text.
QString conditionValueText(const QJsonValue &v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        // A whole number is written without a fraction, so 5.0 becomes "5". Others get 17 digits,
        // enough to read the same double back: 0.1 becomes "0.10000000000000001".
        return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d, 'g', 17);
    }
    // Gives an empty string for any JSON type other than text, such as true or null.
    return v.toString();
}

// Turns O''Brien into O'Brien. For O'Brien it returns nothing and sets an error that quotes up to
// 20 characters after the lone quote, here "Brien". The error is left untouched on success.
std::optional<QString> unescapeValue(const QString &value, QString *error)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\'')) {
            out += value[i];
            continue;
        }
        // The pair is taken together and the index moved past the second quote, so four quotes in
        // a row give two and not three.
        if (i + 1 < value.size() && value[i + 1] == QLatin1Char('\'')) {
            out += QLatin1Char('\'');
            ++i;
            continue;
        }
        *error = QStringLiteral("You have an error in your SQL syntax; check the manual near '")
                 + value.mid(i + 1, 20) + QStringLiteral("'");
        return std::nullopt;
    }
    return out;
}

// Form fields decoded the way PHP decodes them: "+" is a blank, then %XX.
QMap<QString, QString> decodeForm(const QByteArray &body)
{
    // A name that occurs twice keeps its last value, as inserting into the map replaces the
    // earlier one.
    QMap<QString, QString> out;
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        // A field without "=" is kept with an empty value.
        const qsizetype eq = pair.indexOf('=');
        QByteArray name = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // Has to come before the percent decoding, or a plus sent as %2B would turn into a blank
        // too: "a+b%2Bc" gives "a b+c".
        name.replace('+', ' ');
        value.replace('+', ' ');
        out.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                   QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return out;
}

QByteArray toJsonBytes(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The envelope of a refused action. It travels with HTTP status 200, so clients must look for the
// "failed" key.
QJsonObject failedReply(const QString &text)
{
    return QJsonObject{{QStringLiteral("failed"), text}};
}

QJsonObject responseReply(const QJsonValue &v)
{
    return QJsonObject{{QStringLiteral("response"), v}};
}

// What the form API answers: a JSON object, or the text of a long list of rows already
// written (building a JSON object per row first costs the fake more than the client).
struct Answer {
    // Left implicit so that actions can return a plain JSON object where an Answer is expected.
    Answer(QJsonObject o) : object(std::move(o)) {}
    explicit Answer(QByteArray written) : text(std::move(written)) {}
    // Non-empty text takes precedence over the object. The written form always holds at least the
    // envelope, so empty text safely means that the object was set.
    QByteArray bytes() const { return text.isEmpty() ? toJsonBytes(object) : text; }
    // Parses the written text back, which costs time on long lists. It is meant for answers that
    // are changed before they are sent.
    QJsonObject json() const { return text.isEmpty() ? object : QJsonDocument::fromJson(text).object(); }
    QJsonObject object;
    QByteArray text;
};

// A JSON string of UTF-8 text, escaped as QJsonDocument escapes it.
void appendJsonString(QByteArray &out, const char *text, int size)
{
    // Works on a given length and not up to a zero byte, so a zero inside the text comes out as an
    // escape and does not end it.
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (int i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

QString sqliteError(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// A prepared statement that finalizes itself.
class Statement {
public:
    // A statement that fails to prepare leaves no handle, so callers check ok() before stepping.
    // The error text is fetched at once because the next call on the connection may replace it.
    Statement(sqlite3 *db, const QString &sql)
    {
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &m_stmt, nullptr) != SQLITE_OK) {
            m_error = sqliteError(db);
            m_stmt = nullptr;
        }
    }
    // Finalizing a null handle does nothing, so a failed preparation needs no special case.
    ~Statement() { sqlite3_finalize(m_stmt); }
    // A copy would finalize the same handle a second time.
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return m_stmt != nullptr; }
    const QString &error() const { return m_error; }
    sqlite3_stmt *get() const { return m_stmt; }
    // Binds as text, with indexes starting at 1. SQLite converts by the column's type, so "5" is
    // stored as a number in an INTEGER column and also matches one in a comparison.
    void bindText(int index, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLite must take its own copy, as utf8 is gone when this method returns.
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
    QString m_error;
};

} // namespace

// ------------------------------------------------------------------ implementation

struct FakeServer::Impl {
    FakeServerOptions options;
    std::function<qint64()> clockNow; // under stateMutex

    // Null while the server is stopped. start() and stop() both go by this, which makes a repeated
    // call harmless.
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;

    // Kept apart from the other locks, so that an answer waiting in pause() holds up neither the
    // journal nor the tables.
    mutable std::mutex stopMutex;
    std::condition_variable stopCv;
    bool stopping = false;

    // Held through a whole form action, so a test's direct reads and writes fall between actions
    // and never inside one.
    mutable std::mutex dbMutex;
    sqlite3 *db = nullptr;
    // What requests may name and what replies contain. A test can narrow it to play an older
    // server without changing the table itself.
    QMap<QString, QStringList> columns;  // the server's column set per table
    // Read from the database at the start and kept to restore a changed column set.
    QMap<QString, QStringList> schema;   // every column of the table
    // When true, each value that is not null goes out as a JSON string, numbers included.
    bool valuesAsText = true;

    mutable std::mutex stateMutex;
    QList<JournalEntry> journal;
    // Action, table and fault, in the order they were added. An empty action or table matches any.
    QList<std::tuple<QString, QString, FakeFault>> faults;
    // Synchronisation trials (under dbMutex): tables numbering their own new rows, and
    // rows refused by "table/uuid".
    QSet<QString> ownNumbering;
    QMap<QString, QString> rejected;
    FakeRemoteConfig remoteConfig;
    // Shared with the function that streams a huge body, which runs after its handler has
    // returned. Atomic because a test reads it while a worker adds to it.
    std::shared_ptr<std::atomic<qint64>> streamed = std::make_shared<std::atomic<qint64>>(0);

    // ---------------------------------------------------------- database

    void openDatabase()
    {
        const QByteArray path = options.databasePath.toUtf8();
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
            != SQLITE_OK)
            throw std::runtime_error("fake server: cannot open database " + path.toStdString());
        // A test may read the file while the tables are laid out; wait for it instead of failing.
        sqlite3_busy_timeout(db, 5000);
        // With a write-ahead log a test can read the file on its own connection while the server
        // writes. Syncing is switched off below, which trades durability after a power failure for
        // speed.
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        exec(QStringLiteral("PRAGMA synchronous=OFF"));
        // Each step can be repeated on an existing file: tables and indexes are made only when
        // absent, and a sequence that already has an entry is not set back.
        for (const TableDef &t : kTables) {
            const QString name = QString::fromLatin1(t.name);
            exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + name + QStringLiteral(" (")
                 + QString::fromLatin1(t.sql) + QStringLiteral(")"));
            // SQLite lets any number of rows have a null uuid under a unique index, so rows
            // without one do not collide.
            if (schemaColumns(name).contains(QStringLiteral("uuid")))
                exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_") + name + QStringLiteral("_uuid ON ")
                     + name + QStringLiteral("(uuid)"));
            // Server ids start at 100001, so they overlap the devices' local id blocks.
            if (t.autoIncrement)
                exec(QStringLiteral("INSERT INTO sqlite_sequence(name, seq) SELECT '") + name
                     + QStringLiteral("', 100000 WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = '")
                     + name + QStringLiteral("')"));
            // Read back from the database and not taken from the definitions, so an existing file
            // with other columns is described as it is.
            schema.insert(name, schemaColumns(name));
            columns.insert(name, schema.value(name));
        }
    }

    // Runs a statement without results and throws when it fails. The caller holds dbMutex, except
    // while the server is being built and no handler exists.
    void exec(const QString &sql)
    {
        char *message = nullptr;
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
            // Copied first, because the message belongs to SQLite and is freed before the
            // exception is made.
            const std::string text = message ? message : "unknown error";
            sqlite3_free(message);
            throw std::runtime_error("fake server: " + text + " in " + sql.toStdString());
        }
    }

    QStringList schemaColumns(const QString &table)
    {
        QStringList out;
        Statement st(db, QStringLiteral("PRAGMA table_info(") + quoted(table) + QStringLiteral(")"));
        while (st.ok() && sqlite3_step(st.get()) == SQLITE_ROW)
            out.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st.get(), 1))));
        return out;
    }

    QJsonValue cellJson(sqlite3_stmt *stmt, int i) const
    {
        // Null is handled before the text form, where it would turn into an empty string and could
        // not be told from one.
        if (sqlite3_column_type(stmt, i) == SQLITE_NULL)
            return QJsonValue(QJsonValue::Null);
        // A credit of 12.5 goes out as "12.5" here, and by its own SQL type otherwise.
        if (valuesAsText)
            return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)),
                                     sqlite3_column_bytes(stmt, i));
        return columnRowValue(stmt, i).toJson();
    }

    // SELECT of the server's columns; conditions are (column, operator, value).
    std::unique_ptr<Statement> prepareSelect(const QString &table,
                                             const QList<std::tuple<QString, QString, QString>> &where,
                                             const QStringList &order, QString *error)
    {
        // Selects the columns in the order of the column set, so result column i belongs to name i
        // of that list. select() and selectText() both rely on this.
        QStringList quotedCols;
        for (const QString &c : columns.value(table))
            quotedCols.append(quoted(c));
        QString sql = QStringLiteral("SELECT ") + quotedCols.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
                      + quoted(table);
        QStringList clauses;
        // Column and operator become part of the SQL text and only the value is bound, so the
        // caller must have checked both against its lists. One condition on user_id gives WHERE
        // "user_id" = ?.
        for (const auto &[column, op, value] : where)
            clauses.append(quoted(column) + QLatin1Char(' ') + op + QStringLiteral(" ?"));
        if (!clauses.isEmpty())
            sql += QStringLiteral(" WHERE ") + clauses.join(QStringLiteral(" AND "));
        // Without a wish the rows come by id, which keeps replies in the same order from run to
        // run.
        sql += QStringLiteral(" ORDER BY ") + (order.isEmpty() ? QStringLiteral("id") : order.join(QStringLiteral(", ")));
        auto st = std::make_unique<Statement>(db, sql);
        if (!st->ok()) {
            *error = st->error();
            return nullptr;
        }
        // Runs through the conditions in the same order as the loop that wrote the question marks.
        int index = 1;
        for (const auto &[column, op, value] : where)
            st->bindText(index++, value);
        return st;
    }

    // Returns nothing, with the error set, only when the statement cannot be prepared. No matching
    // rows give an empty array.
    std::optional<QJsonArray> select(const QString &table, const QList<std::tuple<QString, QString, QString>> &where,
                                     const QStringList &order, QString *error)
    {
        const auto st = prepareSelect(table, where, order, error);
        if (!st)
            return std::nullopt;
        const QStringList cols = columns.value(table);
        QJsonArray out;
        while (sqlite3_step(st->get()) == SQLITE_ROW) {
            QJsonObject row;
            for (int i = 0; i < cols.size(); ++i)
                row.insert(cols[i], cellJson(st->get(), i));
            out.append(row);
        }
        return out;
    }

    // The same rows as select() with every value as text, written as the JSON text
    // QJsonDocument makes of them: the keys of each row in sorted order.
    std::optional<QByteArray> selectText(const QString &table,
                                         const QList<std::tuple<QString, QString, QString>> &where,
                                         const QStringList &order, QString *error)
    {
        const auto st = prepareSelect(table, where, order, error);
        if (!st)
            return std::nullopt;
        const QStringList cols = columns.value(table);
        // Sorting changes the order of the keys, so each carries the number of the column it came
        // from.
        std::vector<std::pair<QByteArray, int>> keys; // `"name":` and the column it reads
        for (int i = 0; i < cols.size(); ++i)
            keys.emplace_back(cols[i].toUtf8(), i);
        // Sorted as bare names, before quotes and colon are added, since the added characters
        // would take part in the comparison.
        std::sort(keys.begin(), keys.end());
        for (auto &[key, column] : keys) {
            QByteArray quotedKey;
            appendJsonString(quotedKey, key.constData(), int(key.size()));
            key = quotedKey + ':';
        }
        QByteArray out = "[";
        while (sqlite3_step(st->get()) == SQLITE_ROW) {
            // Only the opening bracket has been written when the size is 1, so this row is the
            // first and takes no comma.
            out += out.size() == 1 ? "{" : ",{";
            for (std::size_t k = 0; k < keys.size(); ++k) {
                if (k > 0)
                    out += ',';
                out += keys[k].first;
                const int i = keys[k].second;
                // Written as a bare null, without quotes. Two rows come out as
                // [{"id":"1","name":null},{"id":"2","name":"x"}].
                if (sqlite3_column_type(st->get(), i) == SQLITE_NULL)
                    out += "null";
                else
                    appendJsonString(out, reinterpret_cast<const char *>(sqlite3_column_text(st->get(), i)),
                                     sqlite3_column_bytes(st->get(), i));
            }
            out += '}';
        }
        out += ']';
        return out;
    }

    // Gives the id of the first row whose column equals the value, or nothing. The column name is
    // quoted into the SQL and the value bound.
    std::optional<qint64> findRow(const QString &table, const QString &column, const QString &value)
    {
        Statement st(db, QStringLiteral("SELECT id FROM ") + quoted(table) + QStringLiteral(" WHERE ")
                             + quoted(column) + QStringLiteral(" = ?"));
        st.bindText(1, value);
        if (st.ok() && sqlite3_step(st.get()) == SQLITE_ROW)
            return sqlite3_column_int64(st.get(), 0);
        return std::nullopt;
    }

    // Upsert by uuid, else by id, else by the table's natural key.
    struct UpsertResult {
        // The id is the server's own, which may differ from the one that was sent. The error has
        // meaning only while ok is false.
        bool ok = false;
        qint64 id = 0;
        bool updated = false;
        QString error;
    };

    // Checks columns and refused rows first, so a request turned down there has written nothing.
    // Then it looks for an existing row and updates or inserts. With update false an existing row
    // is an error.
    UpsertResult upsert(const QString &table, const QList<std::pair<QString, QString>> &values, bool update)
    {
        UpsertResult r;
        const QStringList allowed = columns.value(table);
        for (const auto &[column, value] : values) {
            if (!allowed.contains(column)) {
                r.error = QStringLiteral("Unknown column '") + column + QStringLiteral("' in 'field list'");
                return r;
            }
        }
        // Tells a column that was not sent from one sent empty; the lookups below treat the two
        // alike, but the return type keeps them apart.
        auto valueOf = [&](const QString &column) -> std::optional<QString> {
            for (const auto &[c, v] : values)
                if (c == column)
                    return v;
            return std::nullopt;
        };
        // Comes before the lookup, so a refused row is turned down whether it would be inserted or
        // updated. The key has the form "parties/" followed by the uuid.
        if (auto uuid = valueOf(QStringLiteral("uuid")); uuid && rejected.contains(table + QLatin1Char('/') + *uuid)) {
            r.error = rejected.value(table + QLatin1Char('/') + *uuid);
            return r;
        }
        // The first match decides. An empty uuid or id counts as not given, since searching for it
        // could hit an unrelated row that holds an empty value.
        std::optional<qint64> existing;
        if (auto uuid = valueOf(QStringLiteral("uuid")); uuid && !uuid->isEmpty())
            existing = findRow(table, QStringLiteral("uuid"), *uuid);
        if (!existing)
            if (auto id = valueOf(QStringLiteral("id")); id && !id->isEmpty())
                existing = findRow(table, QStringLiteral("id"), *id);
        // Applies only to a table with such a key, which is app_settings: a setting sent again
        // without uuid or id finds its row by setting_key.
        if (!existing)
            if (const TableDef *def = tableDef(table); def && def->naturalKey)
                if (auto key = valueOf(QString::fromLatin1(def->naturalKey)))
                    existing = findRow(table, QString::fromLatin1(def->naturalKey), *key);

        if (existing) {
            if (!update) {
                r.error = QStringLiteral("Row already exists");
                return r;
            }
            // A row known by uuid as 100001 but sent with id 7 stays 100001, and the caller learns
            // that number from the result.
            QStringList sets;
            for (const auto &[column, value] : values)
                if (column != QLatin1String("id")) // the server keeps its own ids
                    sets.append(quoted(column) + QStringLiteral(" = ?"));
            // Filled in ahead of the write. The failures below return a fresh result instead, so
            // none of this leaks into them.
            r.ok = true;
            r.id = *existing;
            r.updated = true;
            // A request that held nothing but the id has nothing to change and counts as a
            // successful update.
            if (sets.isEmpty())
                return r;
            Statement st(db, QStringLiteral("UPDATE ") + quoted(table) + QStringLiteral(" SET ")
                                 + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE id = ?"));
            if (!st.ok())
                return UpsertResult{.error = st.error()};
            // Skips id exactly as the loop that built the SET list did, or the values would shift
            // by one. After the loop index points at the last mark, the one for the row's id.
            int index = 1;
            for (const auto &[column, value] : values)
                if (column != QLatin1String("id"))
                    st.bindText(index++, value);
            sqlite3_bind_int64(st.get(), index, *existing);
            if (sqlite3_step(st.get()) != SQLITE_DONE)
                return UpsertResult{.error = constraintText(table)};
            return r;
        }

        // For a table that numbers its own rows the sent id is dropped, and AUTOINCREMENT picks
        // one. Elsewhere the device's id is kept.
        QList<std::pair<QString, QString>> inserted;
        for (const auto &[column, value] : values)
            if (!(column == QLatin1String("id") && ownNumbering.contains(table)))
                inserted.append({column, value});
        QStringList names;
        QStringList marks;
        for (const auto &[column, value] : inserted) {
            names.append(quoted(column));
            marks.append(QStringLiteral("?"));
        }
        // Possible when only an id was sent to such a self-numbering table.
        if (inserted.isEmpty())
            return UpsertResult{.error = QStringLiteral("No columns to insert")};
        Statement st(db, QStringLiteral("INSERT INTO ") + quoted(table) + QStringLiteral(" (")
                             + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
                             + marks.join(QStringLiteral(", ")) + QStringLiteral(")"));
        if (!st.ok())
            return UpsertResult{.error = st.error()};
        int index = 1;
        for (const auto &[column, value] : inserted)
            st.bindText(index++, value);
        if (sqlite3_step(st.get()) != SQLITE_DONE)
            return UpsertResult{.error = constraintText(table, valueOf(QStringLiteral("email")))};
        r.ok = true;
        // Equals the id column, because an INTEGER PRIMARY KEY is SQLite's row id under another
        // name.
        r.id = sqlite3_last_insert_rowid(db);
        return r;
    }

    // Rewrites SQLite's message about users.email as "Duplicate entry '...' for key 'email'" with
    // the address passed in. Other messages go out as SQLite gives them. It must be called before
    // another statement replaces the connection's last error.
    QString constraintText(const QString &table, std::optional<QString> email = std::nullopt)
    {
        const QString message = sqliteError(db);
        if (table == QLatin1String("users") && message.contains(QLatin1String("users.email")))
            return QStringLiteral("Duplicate entry '") + email.value_or(QString()) + QStringLiteral("' for key 'email'");
        return message;
    }

    // ---------------------------------------------------------- form API actions

    bool knownTable(const QString &table, QJsonObject &reply)
    {
        // A table exists for requests when it has a column set. On false the reply has been filled
        // and the caller only has to return it.
        if (columns.contains(table))
            return true;
        reply = failedReply(QStringLiteral("Table '") + table + QStringLiteral("' doesn't exist"));
        return false;
    }

    // Serves both read actions. Without conditions the request's "conditions" are not even looked
    // at, so GetAllRows ignores them.
    Answer getRows(const QJsonObject &request, bool withConditions)
    {
        const QString table = request.value(QStringLiteral("tableName")).toString();
        QJsonObject reply;
        if (!knownTable(table, reply))
            return reply;
        const QStringList allowed = columns.value(table);
        QList<std::tuple<QString, QString, QString>> where;
        if (withConditions) {
            // The operator is spliced into the SQL, so only these pass. The comparison minds case:
            // "like" is refused while "LIKE" is taken.
            static const QStringList operators{QStringLiteral("="), QStringLiteral("!="), QStringLiteral("<"),
                                               QStringLiteral(">"), QStringLiteral("<="), QStringLiteral(">="),
                                               QStringLiteral("LIKE")};
            for (const QJsonValue &v : request.value(QStringLiteral("conditions")).toArray()) {
                const QJsonObject c = v.toObject();
                const QString column = c.value(QStringLiteral("columnName")).toString();
                const QString op = c.value(QStringLiteral("condition")).toString();
                // The check uses the current column set, so a column removed by setTableColumns()
                // is unknown here too, as it would be on a server without it.
                if (!allowed.contains(column))
                    return failedReply(QStringLiteral("Unknown column '") + column
                                       + QStringLiteral("' in 'where clause'"));
                if (!operators.contains(op))
                    return failedReply(QStringLiteral("Unsupported condition '") + op + QStringLiteral("'"));
                QString error;
                // A number is first turned into its text and then unescaped like any other value,
                // so 5 and "5" select the same rows.
                const auto value = unescapeValue(conditionValueText(c.value(QStringLiteral("columnValue"))), &error);
                if (!value)
                    return failedReply(error);
                where.append({column, op, *value});
            }
        }
        QStringList order;
        for (const QJsonValue &v : request.value(QStringLiteral("orderBy")).toArray()) {
            const QJsonObject o = v.toObject();
            const QString column = o.value(QStringLiteral("columnName")).toString();
            if (!allowed.contains(column))
                return failedReply(QStringLiteral("Unknown column '") + column + QStringLiteral("' in 'order clause'"));
            // Only "DESC", in any case, turns the order round. Another word or none means
            // ascending.
            const bool desc = o.value(QStringLiteral("condition")).toString().compare(QLatin1String("DESC"),
                                                                                    Qt::CaseInsensitive) == 0;
            order.append(quoted(column) + (desc ? QStringLiteral(" DESC") : QStringLiteral(" ASC")));
        }
        QString error;
        // The usual path writes the reply directly as bytes, the other builds objects to keep the
        // SQL types.
        if (valuesAsText) {
            const auto text = selectText(table, where, order, &error);
            if (!text)
                return failedReply(error);
            // The envelope is put round the finished rows by hand; parsing them into an object
            // would undo the saving.
            return Answer(QByteArray("{\"response\":" + *text + '}'));
        }
        const auto rows = select(table, where, order, &error);
        if (!rows)
            return failedReply(error);
        return responseReply(*rows);
    }

    QJsonObject createRows(const QJsonObject &request)
    {
        const QString table = request.value(QStringLiteral("tableName")).toString();
        QJsonObject reply;
        if (!knownTable(table, reply))
            return reply;
        const QJsonArray cols = request.value(QStringLiteral("columns")).toArray();
        const QJsonArray vals = request.value(QStringLiteral("values")).toArray();
        // Columns and values are parallel lists joined by position, so unequal lengths are refused
        // before anything is paired.
        if (cols.isEmpty() || cols.size() != vals.size())
            return failedReply(QStringLiteral("Column count doesn't match value count"));
        QList<std::pair<QString, QString>> values;
        for (qsizetype i = 0; i < cols.size(); ++i) {
            QString error;
            // Values are read as strings. Any other JSON type reads as empty text here, unlike the
            // condition values of getRows().
            const auto value = unescapeValue(vals.at(i).toString(), &error);
            if (!value)
                return failedReply(error);
            values.append({cols.at(i).toString(), *value});
        }
        const UpsertResult r = upsert(table, values, request.value(QStringLiteral("update")).toBool());
        if (!r.ok)
            return failedReply(r.error);
        // Returns the server's id, which for an updated row is the one it already had, and says
        // which of the two happened.
        return responseReply(QJsonObject{{QStringLiteral("id"), r.id},
                                         {QStringLiteral("action"), r.updated ? QStringLiteral("updated")
                                                                              : QStringLiteral("inserted")}});
    }

    // Handles each row by itself: a bad row lands in "failed" with its error while the others are
    // still stored. The answer names rows by uuid.
    QJsonObject syncRows(const QJsonObject &request)
    {
        const QString table = request.value(QStringLiteral("tableName")).toString();
        QJsonObject reply;
        if (!knownTable(table, reply))
            return reply;
        const bool update = request.value(QStringLiteral("update")).toBool();
        QJsonArray synced;
        QJsonArray failed;
        // One transaction for the batch saves a commit per row. A constraint error undoes only its
        // own statement in SQLite, so the rows before it stay in the transaction.
        exec(QStringLiteral("BEGIN"));
        for (const QJsonValue &v : request.value(QStringLiteral("rows")).toArray()) {
            const QJsonObject row = v.toObject();
            const QString uuid = row.value(QStringLiteral("uuid")).toString();
            auto fail = [&](const QString &error) {
                failed.append(QJsonObject{{QStringLiteral("uuid"), uuid}, {QStringLiteral("error"), error}});
            };
            // Without a uuid the answer could not say which row it means, so such a row is refused
            // and not stored.
            if (uuid.isEmpty()) {
                fail(QStringLiteral("Row has no uuid"));
                continue;
            }
            QList<std::pair<QString, QString>> values;
            QString error;
            // Stops at the first value with a lone quote. The whole row is then reported as
            // failed, and none of its columns are written.
            for (auto it = row.begin(); it != row.end() && error.isEmpty(); ++it) {
                if (const auto value = unescapeValue(it.value().toString(), &error))
                    values.append({it.key(), *value});
            }
            if (!error.isEmpty()) {
                fail(error);
                continue;
            }
            const UpsertResult r = upsert(table, values, update);
            if (r.ok)
                synced.append(uuid);
            else
                fail(r.error);
        }
        exec(QStringLiteral("COMMIT"));
        return responseReply(QJsonObject{{QStringLiteral("synced"), synced}, {QStringLiteral("failed"), failed}});
    }

    // Removes every row whose column equals the value, so a column such as user_id can take many.
    // No match is a success with "deleted" 0.
    QJsonObject deleteRows(const QJsonObject &request)
    {
        const QString table = request.value(QStringLiteral("tableName")).toString();
        QJsonObject reply;
        if (!knownTable(table, reply))
            return reply;
        const QString column = request.value(QStringLiteral("columnName")).toString();
        if (!columns.value(table).contains(column))
            return failedReply(QStringLiteral("Unknown column '") + column + QStringLiteral("' in 'where clause'"));
        QString error;
        const auto value = unescapeValue(request.value(QStringLiteral("columnValue")).toString(), &error);
        if (!value)
            return failedReply(error);
        Statement st(db, QStringLiteral("DELETE FROM ") + quoted(table) + QStringLiteral(" WHERE ") + quoted(column)
                             + QStringLiteral(" = ?"));
        if (!st.ok())
            return failedReply(st.error());
        st.bindText(1, *value);
        if (sqlite3_step(st.get()) != SQLITE_DONE)
            return failedReply(sqliteError(db));
        return responseReply(QJsonObject{{QStringLiteral("deleted"), sqlite3_changes(db)}});
    }

    // Checks the key first, then the request, and only then takes the lock and picks the action.
    // The action methods expect dbMutex to be held and must not lock it themselves, as a
    // std::mutex cannot be locked twice by one thread.
    Answer formAction(const JournalEntry &e)
    {
        if (e.apiKey != options.apiKey)
            return failedReply(QStringLiteral("Invalid API key."));
        // Also true for a "json" field that could not be parsed or was not an object, since both
        // read as an empty object.
        if (e.request.isEmpty())
            return failedReply(QStringLiteral("Invalid JSON request."));
        std::lock_guard lock(dbMutex);
        if (e.action == QLatin1String("GetConditionRows"))
            return getRows(e.request, true);
        if (e.action == QLatin1String("GetAllRows"))
            return getRows(e.request, false);
        if (e.action == QLatin1String("CreateRows"))
            return createRows(e.request);
        if (e.action == QLatin1String("SyncRows"))
            return syncRows(e.request);
        if (e.action == QLatin1String("DeleteRows"))
            return deleteRows(e.request);
        return failedReply(QStringLiteral("Unknown action '") + e.action + QStringLiteral("'"));
    }

    // ---------------------------------------------------------- HTTP plumbing

    qsizetype record(JournalEntry entry)
    {
        // Keeps long runs from piling up request bodies. The metadata stays, so requests can still
        // be counted by action and table.
        if (!options.journalBodies) {
            entry.rawBody = {};
            entry.form = {};
            entry.request = {};
        }
        std::lock_guard lock(stateMutex);
        journal.append(std::move(entry));
        // The position is the handle with which answered() later completes this entry. It is taken
        // under the same lock as the append, so two requests cannot get the same one.
        return journal.size() - 1;
    }

    void answered(qsizetype index, int status, const QByteArray &body)
    {
        std::lock_guard lock(stateMutex);
        // A test may have cleared the journal since record() returned, so the index can lie past
        // its end. The outcome is then dropped.
        if (index < journal.size()) {
            journal[index].status = status;
            if (options.journalBodies && options.journalReplies)
                journal[index].reply = body;
        }
    }

    // Returns a copy of the first fault that matches and still has uses. With times 2 it serves
    // two requests and is then passed over at 0, letting a later fault in the list match. A
    // negative count is never lowered and so never runs out.
    std::optional<FakeFault> takeFault(const QString &action, const QString &table)
    {
        std::lock_guard lock(stateMutex);
        for (auto &[a, t, fault] : faults) {
            if ((!a.isEmpty() && a != action) || (!t.isEmpty() && t != table) || fault.times == 0)
                continue;
            if (fault.times > 0)
                --fault.times;
            return fault;
        }
        return std::nullopt;
    }

    // Waits, but gives way at once when the server stops.
    void pause(std::chrono::milliseconds delay)
    {
        std::unique_lock lock(stopMutex);
        // The condition is checked before waiting and at each wake-up, so a stop already under way
        // ends the wait at once and a chance wake-up does not.
        stopCv.wait_for(lock, delay, [this] { return stopping; });
    }

    void reply(httplib::Response &res, qsizetype index, int status, const QByteArray &body,
               const QByteArray &contentType)
    {
        // The library sends the response after the handler returns, so the journal entry is
        // complete before the client can have the answer.
        res.status = status;
        res.set_content(body.constData(), std::size_t(body.size()), contentType.toStdString());
        answered(index, status, body);
    }

    // True when the fault produced the whole answer.
    bool applyFault(const FakeFault &fault, const httplib::Request &req, httplib::Response &res, qsizetype index)
    {
        // The wait applies to whatever follows, so a delay can be joined with any fault below. A
        // fault with nothing else falls through to false, and the caller carries out the normal
        // action.
        if (fault.delay.count() > 0)
            pause(fault.delay);
        if (fault.dropAfterBody) {
            shutDownConnection(port, req.remote_port);
            // Status 0 in the journal marks a request that got no HTTP answer.
            answered(index, 0, {});
            return true;
        }
        // Tested ahead of the plain status, because a redirect carries its code in the same field
        // and would otherwise go out as an ordinary page without a location.
        if (fault.redirectTo) {
            res.set_redirect(fault.redirectTo->toStdString(), fault.status.value_or(302));
            answered(index, res.status, {});
            return true;
        }
        if (fault.streamBytes > 0) {
            // Made as it is sent: the fake never holds the reply.
            const qint64 total = fault.streamBytes;
            // The streaming function holds its own reference, as it runs after this method has
            // returned.
            auto sent = streamed;
            // Called again and again with the offset reached so far. For a total of 100000 it
            // sends the 22-byte opening, then 65536 bytes of filler, then the remaining 34442. The
            // JSON string it opens is never closed.
            const auto provide = [total, sent](size_t offset, httplib::DataSink &sink) {
                static const std::string opening = "{\"response\":[{\"note\":\"";
                static const std::string filler(64 * 1024, 'x');
                const qint64 at = qint64(offset);
                // Needed for the chunked form, which has no length to end it and runs until done()
                // is called.
                if (at >= total) {
                    sink.done();
                    return true;
                }
                const std::string &source = at == 0 ? opening : filler;
                const size_t n = size_t(std::min<qint64>(qint64(source.size()), total - at));
                // A failed write means the client has gone, and returning false ends the stream.
                // Only blocks that were written are counted.
                if (!sink.write(source.data(), n))
                    return false;
                *sent += qint64(n);
                return true;
            };
            res.status = 200;
            // A type the library never compresses: what it counts is then what
            // crossed the sockets, whatever the timing.
            static const char *const type = "application/octet-stream";
            if (fault.streamLength) {
                res.set_content_provider(size_t(total), type,
                                         [provide](size_t offset, size_t, httplib::DataSink &sink) {
                                             return provide(offset, sink);
                                         });
            } else {
                res.set_chunked_content_provider(type, provide);
            }
            answered(index, 200, {});
            return true;
        }
        // Here the client gets a header with status 200 before the break, whereas dropAfterBody
        // gives it nothing at all.
        if (fault.drop) {
            // Promise a body and send none: the client sees the connection break.
            res.status = 200;
            res.set_content_provider(
                64, "application/json", [](size_t, size_t, httplib::DataSink &) { return false; });
            answered(index, 0, {});
            return true;
        }
        // Takes precedence over a status, since the text travels in an ordinary 200 reply.
        if (fault.failedText) {
            reply(res, index, 200, toJsonBytes(failedReply(*fault.failedText)), "application/json");
            return true;
        }
        if (fault.status) {
            reply(res, index, *fault.status, fault.body, fault.contentType);
            return true;
        }
        return false;
    }

    // Builds the part of a journal entry that all scripts share. The fields that need the
    // request's meaning are filled in by the handlers.
    JournalEntry entryOf(const httplib::Request &req, const QString &script)
    {
        JournalEntry e;
        e.at = std::chrono::steady_clock::now();
        e.script = script;
        e.method = QByteArray::fromStdString(req.method);
        e.path = QString::fromStdString(req.path);
        // The target is the address as it was sent, so the query is kept undecoded and a test can
        // check its exact spelling.
        const std::string::size_type q = req.target.find('?');
        if (q != std::string::npos)
            e.query = QString::fromStdString(req.target.substr(q + 1));
        e.rawBody = QByteArray::fromStdString(req.body);
        // Only a POST has a form here, so the key of a GET request stays empty.
        if (req.method == "POST")
            e.form = decodeForm(e.rawBody);
        e.apiKey = e.form.value(QStringLiteral("api"));
        return e;
    }

    // Every reply says when it was made, as HTTP servers do (IMF-fixdate, whole seconds).
    void stampDate(httplib::Response &res)
    {
        std::function<qint64()> now;
        {
            // The function is copied under the lock and called after it, so a test's clock may
            // itself use the server without blocking on stateMutex.
            std::lock_guard lock(stateMutex);
            now = clockNow;
        }
        const qint64 micros = now ? now() : vk::clock().nowMicros();
        // Rounds down for times before 1970 as well: -1 microsecond gives second -1, where plain
        // division would give 0.
        const std::time_t seconds = std::time_t(micros >= 0 ? micros / 1000000 : (micros - 999999) / 1000000);
        std::tm t{};
        // The variant with a caller's buffer, because several workers stamp replies at the same
        // time.
        gmtime_r(&seconds, &t);
        // Spelled out here because HTTP wants English names, while the C library's formatting
        // follows the locale.
        static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        char text[40];
        std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[t.tm_wday], t.tm_mday,
                      months[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
        res.set_header("Date", text);
    }

    void handleForm(const httplib::Request &req, httplib::Response &res)
    {
        // Stamped before anything else, so replies made by a fault carry the date too.
        stampDate(res);
        JournalEntry e = entryOf(req, QStringLiteral("form"));
        e.version = e.form.value(QStringLiteral("version"));
        e.action = e.form.value(QStringLiteral("type"));
        // Text that does not parse gives an empty object, which formAction() later answers with
        // "Invalid JSON request."
        const QJsonDocument doc = QJsonDocument::fromJson(e.form.value(QStringLiteral("json")).toUtf8());
        e.request = doc.object();
        e.table = e.request.value(QStringLiteral("tableName")).toString();
        // The entry itself is moved into the journal, which may drop its bodies. The action works
        // from this copy and so does not depend on the journal settings.
        const JournalEntry copy = e;
        // Recorded before any fault is looked for, so requests that are dropped or refused still
        // count.
        const qsizetype index = record(std::move(e));
        const std::optional<FakeFault> fault = takeFault(copy.action, copy.table);
        // These faults need the normal action to run or to be imitated, so they go to
        // answerShaped(). The others replace the action or merely delay it.
        if (fault && (fault->lateReply || fault->applyRows >= 0 || fault->listUnstored >= 0 ||
                      !fault->withoutFields.isEmpty())) {
            answerShaped(res, index, copy, *fault);
            return;
        }
        if (fault && applyFault(*fault, req, res, index))
            return;
        reply(res, index, 200, formAction(copy).bytes(), "application/json; charset=utf-8");
    }

    // The normal action, reshaped by a trial fault: part of a batch, rows missing
    // fields, or the answer held back after the work is done.
    void answerShaped(httplib::Response &res, qsizetype index, JournalEntry entry, const FakeFault &fault)
    {
        // A late reply waits at the end instead, and testing the flag here keeps it from waiting
        // twice.
        if (!fault.lateReply && fault.delay.count() > 0)
            pause(fault.delay);
        // The request is shortened before the action sees it. Of five rows with applyRows 2, two
        // are stored and the answer says nothing about the other three.
        if (fault.applyRows >= 0 && entry.action == QLatin1String("SyncRows")) {
            const QJsonArray all = entry.request.value(QStringLiteral("rows")).toArray();
            QJsonArray part;
            for (qsizetype i = 0; i < all.size() && i < fault.applyRows; ++i)
                part.append(all.at(i));
            entry.request.insert(QStringLiteral("rows"), part);
        }
        QJsonObject answer;
        if (fault.listUnstored >= 0 && entry.action == QLatin1String("SyncRows")) {
            // The answer claims rows the server never kept, and never all of them (a
            // server that lists every row it was sent cannot be caught by its answer).
            QJsonArray listed;
            const QJsonArray all = entry.request.value(QStringLiteral("rows")).toArray();
            // Stops one short of the batch: five rows with listUnstored 10 list four, and a single
            // row lists none.
            for (qsizetype i = 0; i + 1 < all.size() && i < fault.listUnstored; ++i)
                listed.append(all.at(i).toObject().value(QStringLiteral("uuid")));
            answer.insert(QStringLiteral("response"), QJsonObject{{QStringLiteral("synced"), listed},
                                                                  {QStringLiteral("failed"), QJsonArray{}}});
        } else {
            // Taken as an object because fields may have to be removed from it.
            answer = formAction(entry).json();
        }
        // Only the read actions answer with an array of rows. A refusal or a write's result is an
        // object or has no "response", and passes unchanged.
        if (!fault.withoutFields.isEmpty() && answer.value(QStringLiteral("response")).isArray()) {
            QJsonArray rows;
            for (const QJsonValue &v : answer.value(QStringLiteral("response")).toArray()) {
                QJsonObject row = v.toObject();
                for (const QString &field : fault.withoutFields)
                    row.remove(field);
                rows.append(row);
            }
            answer.insert(QStringLiteral("response"), rows);
        }
        // By now the tables hold the result, so a client that timed out and sends again meets its
        // own rows.
        if (fault.lateReply)
            pause(fault.delay);
        reply(res, index, 200, toJsonBytes(answer), "application/json; charset=utf-8");
    }

    void handleBackup(const httplib::Request &req, httplib::Response &res)
    {
        stampDate(res);
        JournalEntry e = entryOf(req, QStringLiteral("backup"));
        e.action = QStringLiteral("backup");
        // Copied out because the entry is moved into the journal on the next line.
        const QString key = e.apiKey;
        const qsizetype index = record(std::move(e));
        // Faults come before the key check, so they work with any key. A fault tied to a table
        // never matches here, as no table is passed.
        if (auto fault = takeFault(QStringLiteral("backup"), {}); fault && applyFault(*fault, req, res, index))
            return;
        // A wrong key is an HTTP 403 with a "status" object here, unlike the form API, which
        // answers 200 with "failed".
        if (key != options.apiKey) {
            reply(res, index, 403,
                  toJsonBytes({{QStringLiteral("status"), QStringLiteral("error")},
                               {QStringLiteral("message"), QStringLiteral("Unauthorized")}}),
                  "application/json");
            return;
        }
        qint64 total = 0;
        int tableCount = 0;
        {
            // The lock ends with the counting, so the reply is put together without holding up
            // form actions.
            std::lock_guard lock(dbMutex);
            tableCount = int(columns.size());
            for (const QString &table : columns.keys()) {
                Statement st(db, QStringLiteral("SELECT COUNT(*) FROM ") + quoted(table));
                if (st.ok() && sqlite3_step(st.get()) == SQLITE_ROW)
                    total += sqlite3_column_int64(st.get(), 0);
            }
        }
        // The counts are real, but the file name is only text: no file is written.
        const QJsonObject body{
            {QStringLiteral("status"), QStringLiteral("success")},
            {QStringLiteral("message"), QStringLiteral("Backup created successfully")},
            {QStringLiteral("tables"), tableCount},
            {QStringLiteral("rows"), total},
            {QStringLiteral("fileName"),
             QString(QStringLiteral("backup_")
                     + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd_HHmmss"))
                     + QStringLiteral(".sql"))}};
        reply(res, index, 200, toJsonBytes(body), "application/json");
    }

    // Address and key default to this server's own, so a client that reads the config is led back
    // to the form API above. The port must be known by then, which holds once start() has bound
    // it.
    QByteArray configBody(const FakeRemoteConfig &config) const
    {
        const QJsonObject object{
            {QStringLiteral("server_url"), config.serverUrl.value_or(formApiUrl())},
            {QStringLiteral("server_api"), config.serverApi.value_or(options.apiKey)}};
        switch (config.shape) {
        case FakeRemoteConfig::Shape::Object:
            return toJsonBytes(object);
        case FakeRemoteConfig::Shape::StringWrapped: {
            // Puts the object's text into a one-element array and cuts off the brackets. What
            // remains is one JSON string with the object inside: ["{\"a\":1}"] becomes
            // "{\"a\":1}".
            const QByteArray wrapped = QJsonDocument(QJsonArray{QString::fromUtf8(toJsonBytes(object))})
                                           .toJson(QJsonDocument::Compact);
            return wrapped.mid(1, wrapped.size() - 2);
        }
        case FakeRemoteConfig::Shape::List:
            return QJsonDocument(QJsonArray{object}).toJson(QJsonDocument::Compact);
        case FakeRemoteConfig::Shape::Raw:
            return config.rawBody;
        }
        return {};
    }

    // Answers both the first address and the one it may redirect to. With hop true the faults, the
    // query check and the redirect are skipped, or a redirecting config would send the client
    // round for ever.
    void handleConfig(const httplib::Request &req, httplib::Response &res, bool hop)
    {
        stampDate(res);
        JournalEntry e = entryOf(req, QStringLiteral("config"));
        e.action = hop ? QStringLiteral("config-hop") : QStringLiteral("config");
        const qsizetype index = record(std::move(e));
        FakeRemoteConfig config;
        {
            // Copied, so the reply is built from one consistent config even if a test sets another
            // meanwhile.
            std::lock_guard lock(stateMutex);
            config = remoteConfig;
        }
        if (!hop) {
            if (auto fault = takeFault(QStringLiteral("config"), {}); fault && applyFault(*fault, req, res, index))
                return;
            // Both parameters must match, and this is checked before the redirect, so a wrong
            // query gets its 404 at the first address.
            if (req.get_param_value("action") != "readByName" || req.get_param_value("fileName") != "zududozizo.json") {
                reply(res, index, 404, "{\"error\":\"File not found\"}", "application/json");
                return;
            }
            if (config.redirect) {
                res.set_redirect(baseUrl().toStdString() + "/macros/echo?user_content_key=k1", 302);
                answered(index, 302, {});
                return;
            }
        }
        reply(res, index, 200, configBody(config), config.contentType);
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:") + QString::number(port); }
    QString formApiUrl() const { return baseUrl() + QStringLiteral("/varnokelto/server/server.php"); }

    void start()
    {
        if (server)
            return;
        {
            std::lock_guard lock(stopMutex);
            // After an earlier stop the flag is still set, and each delay would end at once
            // without this.
            stopping = false;
        }
        server = std::make_unique<httplib::Server>();
        // Delayed answers hold a worker each; leave room for the rest.
        server->new_task_queue = [] { return new httplib::ThreadPool(32); };
        // One request per connection: no idle connection keeps stop() waiting, and a
        // dropped reply is never retried by the client on a reused connection.
        server->set_keep_alive_max_count(1);
        // The library refuses form bodies over 8 KB when it parses them itself; a real
        // server takes batches of hundreds of rows, so read the body ourselves.
        const auto wholeBody = [](auto handler) {
            return [handler](const httplib::Request &req, httplib::Response &res,
                             const httplib::ContentReader &reader) {
                // The request arrives read-only and without its body in this kind of handler. The
                // copy takes the body piece by piece and then looks to the handler like any
                // complete request.
                httplib::Request full = req;
                reader([&full](const char *data, size_t length) {
                    full.body.append(data, length);
                    return true;
                });
                handler(full, res);
            };
        };
        server->Post("/varnokelto/server/server.php",
                     wholeBody([this](const httplib::Request &req, httplib::Response &res) { handleForm(req, res); }));
        server->Post("/varnokelto/server/db_backup.php",
                     wholeBody([this](const httplib::Request &req, httplib::Response &res) { handleBackup(req, res); }));
        server->Get("/macros/exec",
                    [this](const httplib::Request &req, httplib::Response &res) { handleConfig(req, res, false); });
        server->Get("/macros/echo",
                    [this](const httplib::Request &req, httplib::Response &res) { handleConfig(req, res, true); });
        // Binding happens here and not on the thread, so the port is known and a failure is thrown
        // to the caller before start() returns.
        if (options.port > 0) {
            if (!server->bind_to_port("127.0.0.1", options.port))
                throw std::runtime_error("fake server: cannot listen on port " + std::to_string(options.port));
            port = options.port;
        } else {
            // The system picks a free port at each start. After a stop and a new start the
            // addresses may differ, unless options.port fixes the number.
            port = server->bind_to_any_port("127.0.0.1");
            if (port <= 0)
                throw std::runtime_error("fake server: cannot listen on 127.0.0.1");
        }
        // The thread gets the bare pointer. It stays valid because stop() joins the thread before
        // it releases the server.
        httplib::Server *raw = server.get();
        // Set when listening has ended. Without it the wait below would never finish if the loop
        // returned before it was seen running.
        auto ended = std::make_shared<std::atomic<bool>>(false);
        thread = std::thread([raw, ended] {
            raw->listen_after_bind();
            *ended = true;
        });
        // stop() is a no-op until the loop runs; wait for it so a quick stop cannot
        // leave the listener running.
        while (!raw->is_running() && !*ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // The order matters: waits are released first so that workers can finish, then the listener is
    // stopped and its thread joined, and only then is the server object destroyed. Afterwards
    // start() may be called again.
    void stop()
    {
        if (!server)
            return;
        {
            std::lock_guard lock(stopMutex);
            stopping = true;
        }
        stopCv.notify_all();
        stopServerAndConnections(*server, port);
        if (thread.joinable())
            thread.join();
        server.reset();
    }
};

// ------------------------------------------------------------------ FakeServer

FakeServer::FakeServer(FakeServerOptions options)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->options = std::move(options);
    // Kept apart from the options because setValuesAsText() changes it while requests run, under
    // dbMutex.
    m_impl->valuesAsText = m_impl->options.valuesAsText;
    // Tables and column sets must be there before the first request can arrive.
    m_impl->openDatabase();
    m_impl->start();
}

FakeServer::~FakeServer()
{
    // Handlers use the connection until the server has stopped, so it is closed only after that.
    m_impl->stop();
    sqlite3_close(m_impl->db);
}

// Journal, faults and tables live outside the HTTP server, so they are all still there after a
// stop and a start.
void FakeServer::start()
{
    m_impl->start();
}

void FakeServer::stop()
{
    m_impl->stop();
}

int FakeServer::port() const
{
    return m_impl->port;
}

QString FakeServer::baseUrl() const
{
    return m_impl->baseUrl();
}

QString FakeServer::formApiUrl() const
{
    return m_impl->formApiUrl();
}

QString FakeServer::backupUrl() const
{
    return baseUrl() + QStringLiteral("/varnokelto/server/db_backup.php");
}

QString FakeServer::remoteConfigUrl() const
{
    return baseUrl() + QStringLiteral("/macros/exec");
}

QString FakeServer::apiKey() const
{
    return m_impl->options.apiKey;
}

DeploymentSettings FakeServer::deploymentSettings() const
{
    DeploymentSettings s;
    s.serverEndpoint = formApiUrl();
    s.apiKey = apiKey();
    s.remoteConfigUrl = remoteConfigUrl();
    return s;
}

QList<JournalEntry> FakeServer::journal() const
{
    // Returns a copy made under the lock, so the test can read it while more requests come in.
    std::lock_guard lock(m_impl->stateMutex);
    return m_impl->journal;
}

// Both filters must match, and an empty one matches every entry. Entries of the backup and config
// scripts have no table, so a table filter leaves them out.
QList<JournalEntry> FakeServer::journal(const QString &action, const QString &table) const
{
    QList<JournalEntry> out;
    std::lock_guard lock(m_impl->stateMutex);
    for (const JournalEntry &e : m_impl->journal)
        if ((action.isEmpty() || e.action == action) && (table.isEmpty() || e.table == table))
            out.append(e);
    return out;
}

int FakeServer::requestCount(const QString &action, const QString &table) const
{
    return int(journal(action, table).size());
}

void FakeServer::clearJournal()
{
    std::lock_guard lock(m_impl->stateMutex);
    m_impl->journal.clear();
}

// Added at the end, so an earlier fault that matches the same request is used up first.
void FakeServer::addFault(const QString &action, const QString &table, FakeFault fault)
{
    std::lock_guard lock(m_impl->stateMutex);
    m_impl->faults.append({action, table, std::move(fault)});
}

void FakeServer::clearFaults()
{
    std::lock_guard lock(m_impl->stateMutex);
    m_impl->faults.clear();
}

void FakeServer::setTableColumns(const QString &table, const QStringList &columns)
{
    // Changes only what requests can name and see. The table keeps its columns and their data, so
    // resetTableColumns() brings both back into view.
    std::lock_guard lock(m_impl->dbMutex);
    m_impl->columns.insert(table, columns);
}

void FakeServer::resetTableColumns(const QString &table)
{
    std::lock_guard lock(m_impl->dbMutex);
    m_impl->columns.insert(table, m_impl->schema.value(table));
}

QStringList FakeServer::tableColumns(const QString &table) const
{
    std::lock_guard lock(m_impl->dbMutex);
    return m_impl->columns.value(table);
}

QStringList FakeServer::tables() const
{
    std::lock_guard lock(m_impl->dbMutex);
    // In alphabetical order, as the map keeps its keys sorted.
    return m_impl->columns.keys();
}

QList<RowMap> FakeServer::rows(const QString &table) const
{
    // Reads all real columns, including those hidden from requests, so a test can see what is
    // stored and not just what the API would show.
    std::lock_guard lock(m_impl->dbMutex);
    QList<RowMap> out;
    Statement st(m_impl->db, QStringLiteral("SELECT * FROM ") + quoted(table) + QStringLiteral(" ORDER BY id"));
    while (st.ok() && sqlite3_step(st.get()) == SQLITE_ROW)
        out.append(readRowMap(st.get()));
    return out;
}

qint64 FakeServer::insertRow(const QString &table, const RowMap &row)
{
    // Writes straight to the table, without the column set, the unescaping or the refused rows
    // that requests go through. Values keep their types, and a failure throws.
    std::lock_guard lock(m_impl->dbMutex);
    QStringList names;
    QStringList marks;
    for (const auto &[column, value] : row) {
        names.append(quoted(column));
        marks.append(QStringLiteral("?"));
    }
    Statement st(m_impl->db, QStringLiteral("INSERT INTO ") + quoted(table) + QStringLiteral(" (")
                                 + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
                                 + marks.join(QStringLiteral(", ")) + QStringLiteral(")"));
    if (!st.ok())
        throw std::runtime_error("fake server: " + st.error().toStdString());
    // Both loops walk the same unchanged row, so each value meets the mark of its own column.
    int index = 1;
    for (const auto &[column, value] : row)
        bindRowValue(st.get(), index++, value);
    if (sqlite3_step(st.get()) != SQLITE_DONE)
        throw std::runtime_error("fake server: " + sqliteError(m_impl->db).toStdString());
    return sqlite3_last_insert_rowid(m_impl->db);
}

void FakeServer::clearTable(const QString &table)
{
    // SQLite keeps the table's sequence when rows are deleted, so new rows go on counting from
    // where the old ones ended.
    std::lock_guard lock(m_impl->dbMutex);
    m_impl->exec(QStringLiteral("DELETE FROM ") + quoted(table));
}

// Leaves the database as if the account had never existed: the rows that belong to the user go
// first, then the user itself. Both comparisons are made on text, so they match however the id was
// stored.
void FakeServer::loseAccount(qint64 userId)
{
    std::lock_guard lock(m_impl->dbMutex);
    const QString id = QString::number(userId);
    for (const char *table : {"categories", "parties", "transactions", "notes"})
        m_impl->exec(QStringLiteral("DELETE FROM ") + quoted(QString::fromLatin1(table)) +
                     QStringLiteral(" WHERE CAST(user_id AS TEXT) = '") + id + QStringLiteral("'"));
    m_impl->exec(QStringLiteral("DELETE FROM users WHERE CAST(id AS TEXT) = '") + id + QStringLiteral("'"));
}

// From now on ids sent for new rows of this table are ignored. The sequence holds the last number
// used, so nextId 500 stores 499 and the next row gets 500, provided no higher id is in the table
// already.
void FakeServer::numberNewRows(const QString &table, qint64 nextId)
{
    std::lock_guard lock(m_impl->dbMutex);
    m_impl->ownNumbering.insert(table);
    m_impl->exec(QStringLiteral("UPDATE sqlite_sequence SET seq = ") + QString::number(nextId - 1)
                 + QStringLiteral(" WHERE name = '") + table + QStringLiteral("'"));
}

void FakeServer::rejectRow(const QString &table, const QString &uuid, const QString &text)
{
    std::lock_guard lock(m_impl->dbMutex);
    // Refusing the same row again replaces the text. It affects CreateRows and SyncRows, which
    // both store through upsert(), but not insertRow().
    m_impl->rejected.insert(table + QLatin1Char('/') + uuid, text);
}

void FakeServer::clearRejectedRows()
{
    std::lock_guard lock(m_impl->dbMutex);
    m_impl->rejected.clear();
}

qint64 FakeServer::streamedBytes() const
{
    // The total over all huge replies since this object was made. It is not reset by a restart.
    return *m_impl->streamed;
}

void FakeServer::setClock(std::function<qint64()> now)
{
    // An empty function brings back the application's own clock. The value is in microseconds
    // since 1970 and affects only the Date header of replies.
    std::lock_guard lock(m_impl->stateMutex);
    m_impl->clockNow = std::move(now);
}

void FakeServer::setRemoteConfig(FakeRemoteConfig config)
{
    std::lock_guard lock(m_impl->stateMutex);
    m_impl->remoteConfig = std::move(config);
}

void FakeServer::setValuesAsText(bool on)
{
    // Takes the lock that form actions hold, so a reply is written wholly in one form or the
    // other.
    std::lock_guard lock(m_impl->dbMutex);
    m_impl->valuesAsText = on;
}

} // namespace vk::test
