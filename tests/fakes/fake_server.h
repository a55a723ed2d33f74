#pragma once

#include "app/services/deployment_settings.h"
#include "app/utils/row_map.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vk::test {

// A fault the fake answers with instead of (or before) its normal reply.
struct FakeFault {
    std::chrono::milliseconds delay{0}; // wait first (then the rest, or the normal reply)
    std::optional<int> status;          // answer this status with `body`
    QByteArray body;
    QByteArray contentType = "text/html";
    bool drop = false;                  // break the connection mid-reply
    std::optional<QString> failedText;  // status 200 with {"failed": text}
    int times = -1;                     // requests it applies to; -1: every one
    std::optional<QString> redirectTo;  // answer `status` (a 3xx) with this Location
    bool dropAfterBody = false;         // read the request, then close without a byte
    qint64 streamBytes = 0;             // status 200 with this many bytes, made as sent
    bool streamLength = false;          // the streamed reply states its length first

    static FakeFault httpStatus(int code, QByteArray body = {}, QByteArray contentType = "text/html");
    static FakeFault delayed(std::chrono::milliseconds delay);
    static FakeFault notJson(); // status 200 with an HTML page
    static FakeFault dropped();
    static FakeFault failed(const QString &text);
    static FakeFault redirect(int code, const QString &location);
    static FakeFault droppedAfterBody();
    static FakeFault huge(qint64 bytes, bool statedLength = false);
    static FakeFault cutInCharacter(); // {"response":[]} and the first two bytes of "€"
    FakeFault &limit(int count)
    {
        times = count;
        return *this;
    }

    // Faults of the synchronisation trials.
    bool lateReply = false;       // carry the action out at once, answer only after `delay`
    int applyRows = -1;           // SyncRows: store and list only the first n rows (-1: all)
    int listUnstored = -1;        // SyncRows: store nothing, yet list the first n rows (never all) as synced
    QStringList withoutFields{};  // leave these fields out of every row of the answer
    static FakeFault answeredLate(std::chrono::milliseconds delay);
    static FakeFault partialBatch(int rows);
    static FakeFault listedNotStored(int rows);
    static FakeFault rowsWithout(QStringList fields);
};

// One request as the fake saw it.
struct JournalEntry {
    QString script;  // "form", "backup" or "config"
    QByteArray method;
    QString path;
    QString query;
    QByteArray rawBody;
    QMap<QString, QString> form; // fields decoded like a PHP server ("+" is a blank)
    QString apiKey;
    QString version;
    QString action;  // form: the `type` field; else the script's name
    QString table;   // form: the request's `tableName`
    QJsonObject request; // form: the parsed `json` field
    int status = 0;      // what was answered; 0 when dropped or not yet answered
    QByteArray reply;
    std::chrono::steady_clock::time_point at; // arrival
};

struct FakeServerOptions {
    QString databasePath = QStringLiteral(":memory:");
    QString apiKey = QStringLiteral("00000000-0000-4000-8000-00000000f4ce");
    int port = 0;              // 0: an ephemeral port on 127.0.0.1
    bool valuesAsText = true;  // answer every non-null value as text, as a PHP server does
    // false: the journal keeps what each request was (action, table, status), not its
    // bodies, so a long run's memory does not grow with every request it sent.
    bool journalBodies = true;
    // false: the journal keeps each request's body but not the reply (a whole table,
    // thousands of times over in a long run).
    bool journalReplies = true;
};

// Remote configuration script content.
struct FakeRemoteConfig {
    enum class Shape { Object, StringWrapped, List, Raw };
    Shape shape = Shape::Object;
    std::optional<QString> serverUrl; // none: the fake's own form API
    std::optional<QString> serverApi; // none: the fake's key
    QByteArray rawBody;               // Shape::Raw
    QByteArray contentType = "application/json";
    bool redirect = false;            // answer through one 302 hop, as hosted scripts do
};

// Loopback fake of the operator's server: the form API over a real SQLite database,
// the backup script beside it and the remote configuration script, on one port.
// The listener runs on its own threads; every method may be called from the test.
class FakeServer {
public:
    explicit FakeServer(FakeServerOptions options = {});
    ~FakeServer();
    FakeServer(const FakeServer &) = delete;
    FakeServer &operator=(const FakeServer &) = delete;

    // Starts listening (done by the constructor; after stop() it starts again).
    void start();
    void stop();

    int port() const;
    QString baseUrl() const;         // http://127.0.0.1:<port>
    QString formApiUrl() const;      // .../varnokelto/server/server.php
    QString backupUrl() const;       // .../varnokelto/server/db_backup.php
    QString remoteConfigUrl() const; // .../macros/exec
    QString apiKey() const;
    // Settings that point a client at this fake (the other addresses stay empty).
    DeploymentSettings deploymentSettings() const;

    // Journal of every request, oldest first.
    QList<JournalEntry> journal() const;
    QList<JournalEntry> journal(const QString &action, const QString &table = {}) const;
    int requestCount(const QString &action = {}, const QString &table = {}) const;
    void clearJournal();

    // Faults by action ("GetConditionRows", ..., "backup", "config") and table; an
    // empty text matches any. The first matching fault with uses left applies.
    void addFault(const QString &action, const QString &table, FakeFault fault);
    void clearFaults();

    // The server's columns of a table; others answer "Unknown column '…'".
    void setTableColumns(const QString &table, const QStringList &columns);
    void resetTableColumns(const QString &table);
    QStringList tableColumns(const QString &table) const;
    QStringList tables() const;

    // Direct access to the server's rows (ordered by id).
    QList<RowMap> rows(const QString &table) const;
    // Inserts a row as stored (no un-escaping); answers its id.
    qint64 insertRow(const QString &table, const RowMap &row);
    void clearTable(const QString &table);
    // The account's rows gone from every table, its user row included, as after an
    // operator restored a server backup older than the account.
    void loseAccount(qint64 userId);

    // A server that numbers new rows of the table itself (a given id is ignored), the
    // next one being `nextId`.
    void numberNewRows(const QString &table, qint64 nextId);
    // Every upsert of the row with that uuid fails with `text` (until cleared).
    void rejectRow(const QString &table, const QString &uuid, const QString &text = QStringLiteral("Row rejected"));
    void clearRejectedRows();

    // Bytes of streamed (huge) replies written so far.
    qint64 streamedBytes() const;

    // The server's own time (microseconds since the epoch), which every reply's Date
    // header tells; unset: the platform clock.
    void setClock(std::function<qint64()> now);

    void setRemoteConfig(FakeRemoteConfig config);
    void setValuesAsText(bool on);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace vk::test
