#pragma once

#include "app/services/deployment_settings.h"
#include "app/services/http_client.h"
#include "app/utils/row_map.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace vk {

class PreferenceStore;
class RemoteConfigService;
class ServerClock;

using RowList = QList<RowMap>;

// One condition of a server query; the system sends "=" only.
struct RowCondition {
    QString columnName;
    QString condition = QString::fromLatin1("=");
    RowValue columnValue; // raw: the client escapes it
};

struct OrderBy {
    QString columnName;
    QString condition = QString::fromLatin1("ASC");
};

// A query's outcome that tells "no rows" (an empty list) from "no answer" (none).
struct RowsReply {
    std::optional<RowList> rows;
    QString error; // why there is no answer; empty when rows are present

    bool answered() const { return rows.has_value(); }
};

// The decoded reply of one form API action: an object with `response` or `failed`.
// Failures that never reached the server have the same shape.
class ApiReply {
public:
    ApiReply() = default;
    explicit ApiReply(QJsonValue json) : m_json(std::move(json)) {}
    static ApiReply failure(const QString &text);

    const QJsonValue &json() const { return m_json; }
    // The `response` member when the reply is an object holding a non-null one.
    std::optional<QJsonValue> response() const;
    bool hasResponse() const { return response().has_value(); }
    // `failed` in its text form; empty when missing or not readable.
    QString failedText() const;
    // `response` as rows; none unless it is a list whose elements are all objects.
    std::optional<RowList> rows() const;
    // Compact JSON text of the whole reply.
    QString toText() const;

private:
    QJsonValue m_json;
};

// Time limits, scaled down by tests.
struct ApiTimings {
    std::chrono::milliseconds requestLimit{15000};
    std::chrono::milliseconds retryPause{300};
    std::chrono::milliseconds backupLimit{300000};
};

struct ApiClientOptions {
    std::shared_ptr<PreferenceStore> preferences;      // null: the process store
    std::optional<DeploymentSettings> deployment;      // none: DeploymentSettings::current()
    ApiTimings timings;
    std::shared_ptr<RemoteConfigService> remoteConfig; // null: RemoteConfigService::instance()
    std::shared_ptr<ServerClock> serverClock{};        // null: ServerClock::process()
};

// The client of the server's form API and backup script. The app uses one per
// process through ApiService; tests make their own (one per simulated device).
// Operations never throw for a failed exchange; calls may overlap.
class ApiClient {
public:
    explicit ApiClient(ApiClientOptions options = {});
    ~ApiClient();
    ApiClient(const ApiClient &) = delete;
    ApiClient &operator=(const ApiClient &) = delete;

    // One action, at most two attempts; the decoded reply or a `failed` object.
    QCoro::Task<ApiReply> request(QJsonObject request, QString action);

    // The address and key in use: the first non-empty stored value (kept for the
    // life of this client), else the deployment default.
    QString getUrl();
    QString getApiKey();

    // Queries that tell "no answer" from "no rows".
    QCoro::Task<RowsReply> queryConditionRows(QList<RowCondition> conditions, QString tableName,
                                              std::optional<QList<OrderBy>> orderBy = std::nullopt);
    QCoro::Task<RowsReply> queryAllRows(QString tableName);

    // The same, with every failure read as an empty list.
    QCoro::Task<RowList> getConditionRows(QList<RowCondition> conditions, QString tableName,
                                          std::optional<QList<OrderBy>> orderBy = std::nullopt);
    QCoro::Task<RowList> getAllRows(QString tableName);

    // The first `users` row with that e-mail, or none (no row or no answer).
    QCoro::Task<std::optional<RowMap>> getUserByEmail(QString email);
    // The `users` rows with that e-mail, telling "no answer" from "no such user".
    QCoro::Task<RowsReply> queryUserByEmail(QString email);

    // One row upsert; columns the server lacks are dropped and the row sent again.
    QCoro::Task<bool> insertOrUpdateRow(RowMap row, QString tableName);
    QCoro::Task<bool> createOrUpdateUser(RowMap user);
    QCoro::Task<bool> _postRowWithColumnStrip(RowMap row, QString tableName);

    // A batch upsert: the identifiers the server stored, or none when the call failed.
    QCoro::Task<std::optional<QSet<QString>>> syncRows(RowList rows, QString tableName);

    // True when the server answered with a `response`.
    QCoro::Task<bool> deleteRow(QString columnName, QString columnValue, QString tableName);

    // The backup script's answer, or {status: "error", message} on any failure.
    QCoro::Task<QJsonObject> serverFullBackup(QString email);

    // The value's text form with every single quote doubled ("null" for null).
    static QString _escapeSql(const RowValue &value);

    // The reply size caps (tests make them small); the defaults are ReplyCaps'.
    void setReplyCaps(ReplyCaps caps);

    // Exchanges still running, those whose callers stopped waiting included.
    int pendingOperations() const;

    // Form API actions so far; `sameFailures` counts the latest of them that in a row
    // got no answer (no reply, a status other than 200, no JSON) with the same `failure`.
    struct ExchangeRecord {
        quint64 exchanges = 0;
        quint64 sameFailures = 0;
        QString failure{};
    };
    ExchangeRecord exchangeRecord() const;
    // The server's time as the form API's replies tell it.
    ServerClock &serverClock() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// The form API client as static operations over the process's client.
class ApiService {
public:
    ApiService() = delete;

    // The process's client, made on first use with the default options.
    static ApiClient &client();
    // Replaces the process's client (tests); null puts a fresh default one in.
    // Answers the one it replaced.
    static std::shared_ptr<ApiClient> setClient(std::shared_ptr<ApiClient> client);

    static QCoro::Task<ApiReply> request(QJsonObject request, QString action)
    {
        return client().request(std::move(request), std::move(action));
    }
    static QString getUrl() { return client().getUrl(); }
    static QString getApiKey() { return client().getApiKey(); }
    static QString _escapeSql(const RowValue &value) { return ApiClient::_escapeSql(value); }

    static QCoro::Task<RowsReply> queryConditionRows(QList<RowCondition> conditions, QString tableName,
                                                     std::optional<QList<OrderBy>> orderBy = std::nullopt)
    {
        return client().queryConditionRows(std::move(conditions), std::move(tableName), std::move(orderBy));
    }
    static QCoro::Task<RowsReply> queryAllRows(QString tableName)
    {
        return client().queryAllRows(std::move(tableName));
    }
    static QCoro::Task<RowList> getConditionRows(QList<RowCondition> conditions, QString tableName,
                                                 std::optional<QList<OrderBy>> orderBy = std::nullopt)
    {
        return client().getConditionRows(std::move(conditions), std::move(tableName), std::move(orderBy));
    }
    static QCoro::Task<RowList> getAllRows(QString tableName)
    {
        return client().getAllRows(std::move(tableName));
    }
    static QCoro::Task<std::optional<RowMap>> getUserByEmail(QString email)
    {
        return client().getUserByEmail(std::move(email));
    }
    static QCoro::Task<bool> insertOrUpdateRow(RowMap row, QString tableName)
    {
        return client().insertOrUpdateRow(std::move(row), std::move(tableName));
    }
    static QCoro::Task<bool> createOrUpdateUser(RowMap user)
    {
        return client().createOrUpdateUser(std::move(user));
    }
    static QCoro::Task<bool> _postRowWithColumnStrip(RowMap row, QString tableName)
    {
        return client()._postRowWithColumnStrip(std::move(row), std::move(tableName));
    }
    static QCoro::Task<std::optional<QSet<QString>>> syncRows(RowList rows, QString tableName)
    {
        return client().syncRows(std::move(rows), std::move(tableName));
    }
    static QCoro::Task<bool> deleteRow(QString columnName, QString columnValue, QString tableName)
    {
        return client().deleteRow(std::move(columnName), std::move(columnValue), std::move(tableName));
    }
    static QCoro::Task<QJsonObject> serverFullBackup(QString email)
    {
        return client().serverFullBackup(std::move(email));
    }
};

// Puts a client in as the process's one for its lifetime (tests).
class ScopedApiClient {
public:
    explicit ScopedApiClient(std::shared_ptr<ApiClient> client)
        : m_previous(ApiService::setClient(std::move(client)))
    {
    }
    ~ScopedApiClient() { ApiService::setClient(std::move(m_previous)); }
    ScopedApiClient(const ScopedApiClient &) = delete;
    ScopedApiClient &operator=(const ScopedApiClient &) = delete;

private:
    std::shared_ptr<ApiClient> m_previous;
};

} // namespace vk
