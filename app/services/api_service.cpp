/*
 * Talks to a form-based server interface: an action name and a JSON payload are posted by
 * requestImpl, which retries once, and the reply is turned into rows, a set of ids or a yes/no.
 * ApiClient's methods are thin and hand their shared State to free coroutines, so a running call
 * keeps that state alive even after its client is gone. The State holds the resolved address and
 * key, the number of running calls and the record of recent exchanges. Failures are values, not
 * exceptions: a reply with a "failed" member looks the same whether the server or this side made
 * it. ApiService holds the one client of the process behind a mutex.
 */
#include "app/services/api_service.h"

#include "app/services/http_client.h"
#include "app/services/remote_config_service.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/utils/redaction.h"
#include "app/utils/server_clock.h"
#include "platform/services.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <mutex>

namespace vk {

namespace {

const QString kProtocolVersion = QStringLiteral("1.8");

// Lists the values to mask before a row's failure is logged: the password column of any table, and
// in app_settings every column except the three named ones, since a setting's value may itself be
// a credential. Null and empty values are skipped, as there is nothing to mask.
QStringList secretsOfRow(const RowMap &row, const QString &table)
{
    QStringList out;
    for (const auto &[key, value] : row) {
        const bool secret = key == QLatin1String("password")
                            || (table == QLatin1String("app_settings") && key != QLatin1String("setting_key")
                                && key != QLatin1String("id") && key != QLatin1String("created_at"));
        if (!secret)
            continue;
        if (auto text = value.textForm(); text && !text->isEmpty())
            out.append(*text);
    }
    return out;
}

// Fills either rows or error. An empty list is a success with no rows; the error prefers the
// server's own "failed" text and falls back to a description of the unexpected shape.
RowsReply rowsOf(const ApiReply &reply)
{
    RowsReply out;
    if (auto rows = reply.rows()) {
        out.rows = std::move(*rows);
        return out;
    }
    const QString failed = reply.failedText();
    if (!failed.isEmpty())
        out.error = failed;
    else if (reply.hasResponse())
        out.error = QStringLiteral("Unexpected response: not a list of rows");
    else
        out.error = QStringLiteral("Unexpected reply: ") + reply.toText();
    return out;
}

QJsonArray conditionsJson(const QList<RowCondition> &conditions)
{
    QJsonArray out;
    for (const RowCondition &c : conditions) {
        QJsonObject o;
        o.insert(QStringLiteral("columnName"), c.columnName);
        o.insert(QStringLiteral("condition"), c.condition);
        o.insert(QStringLiteral("columnValue"), ApiClient::_escapeSql(c.columnValue));
        out.append(o);
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------- ApiReply

ApiReply ApiReply::failure(const QString &text)
{
    // Uses the member name the server uses for its own refusals, so failedText reads both alike.
    return ApiReply(QJsonObject{{QStringLiteral("failed"), text}});
}

// A JSON null counts as no response, but false, 0 and an empty list are real answers and are
// returned.
std::optional<QJsonValue> ApiReply::response() const
{
    if (!m_json.isObject())
        return std::nullopt;
    const QJsonValue v = m_json.toObject().value(QStringLiteral("response"));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return v;
}

QString ApiReply::failedText() const
{
    if (!m_json.isObject())
        return {};
    return jsonValueText(m_json.toObject().value(QStringLiteral("failed"))).value_or(QString());
}

// All or nothing: one element that is not an object voids the whole list, so a caller cannot
// mistake a damaged reply for a shorter table.
std::optional<RowList> ApiReply::rows() const
{
    const auto r = response();
    if (!r || !r->isArray())
        return std::nullopt;
    RowList out;
    const QJsonArray array = r->toArray();
    out.reserve(array.size());
    for (const QJsonValue &e : array) {
        if (!e.isObject())
            return std::nullopt;
        // The row before is passed along; the first has none, and constLast may not be called on
        // an empty list.
        out.append(RowMap::fromJson(e.toObject(), out.isEmpty() ? nullptr : &out.constLast()));
    }
    return out;
}

QString ApiReply::toText() const
{
    return jsonText(m_json);
}

// ---------------------------------------------------------------- ApiClient

struct ApiClient::State {
    ApiClientOptions options;
    ReplyCaps replyCaps;
    HttpClient http;
    int pending = 0;
    ApiClient::ExchangeRecord record;
    std::optional<QString> url;
    std::optional<QString> key;

    // This accessor and the three below prefer what the options supply and otherwise use the
    // process-wide instance, looked up at each call rather than stored.
    PreferenceStore &prefs() { return options.preferences ? *options.preferences : preferences(); }
    const DeploymentSettings &deployment()
    {
        return options.deployment ? *options.deployment : DeploymentSettings::current();
    }
    std::shared_ptr<RemoteConfigService> remoteConfig()
    {
        return options.remoteConfig ? options.remoteConfig : RemoteConfigService::sharedInstance();
    }
    ServerClock &serverClock() { return options.serverClock ? *options.serverClock : *ServerClock::process(); }

    // The first non-empty stored value is kept; until then the default is used and
    // the preference read again at every call.
    QString resolve(std::optional<QString> &held, const char *prefKey, const QString &fallback)
    {
        if (held && !held->isEmpty())
            return *held;
        std::optional<QString> stored;
        try {
            stored = prefs().getString(QString::fromLatin1(prefKey));
        } catch (const PreferenceError &) {
            // An unreadable store is treated like an empty one, so the request still goes out with
            // the fallback.
            stored.reset();
        }
        if (stored && !stored->trimmed().isEmpty()) {
            held = stored->trimmed();
            return *held;
        }
        return fallback;
    }

    // An empty text means success. sameFailures is the length of the current run of equal
    // failures: "HTTP error 500" twice and then "HTTP error 502" gives 1, 2, 1, and a success sets
    // it to 0.
    void noteExchange(const QString &failure)
    {
        ++record.exchanges;
        if (failure.isEmpty() || failure != record.failure)
            record.sameFailures = 0;
        record.failure = failure;
        if (!failure.isEmpty())
            ++record.sameFailures;
    }

    QString getUrl() { return resolve(url, RemoteConfigService::kServerUrlKey, deployment().serverEndpoint); }
    QString getApiKey() { return resolve(key, RemoteConfigService::kServerApiKey, deployment().apiKey); }
};

namespace {

using StatePtr = std::shared_ptr<ApiClient::State>;

// Counts one running operation for as long as it exists, so the count also drops when a coroutine
// ends early or throws. Copying is forbidden because a copy would count down a second time.
struct Pending {
    explicit Pending(ApiClient::State &s) : state(s) { ++state.pending; }
    ~Pending() { --state.pending; }
    Pending(const Pending &) = delete;
    Pending &operator=(const Pending &) = delete;
    ApiClient::State &state;
};

// Row reads may carry a whole table; every other answer is small.
qint64 replyCapOf(const ReplyCaps &caps, const QString &action)
{
    return action == QLatin1String("GetConditionRows") || action == QLatin1String("GetAllRows") ? caps.tableRows
                                                                                                : caps.small;
}

// Makes at most two tries and always ends in an ApiReply. The shared pointer is a parameter, so it
// lives in the coroutine frame and outlasts the Pending that refers into it.
QCoro::Task<ApiReply> requestImpl(StatePtr s, QJsonObject request, QString action)
{
    const Pending pending(*s);
    const QString json = jsonText(request);
    const qint64 replyCap = replyCapOf(s->replyCaps, action);
    QString error;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // Address and key are resolved again for the second try; while none is held yet, a value
        // stored during the pause is picked up.
        const QString address = s->getUrl();
        const QString key = s->getApiKey();
        const auto url = parseHttpUrl(address);
        if (!url) {
            error = QStringLiteral("Invalid server address: ") + address;
        } else {
            const FormFields fields{{QStringLiteral("api"), key},
                                    {QStringLiteral("version"), kProtocolVersion},
                                    {QStringLiteral("type"), action},
                                    {QStringLiteral("json"), json}};
            // The device time is taken on both sides of the round trip, so the server's time can
            // be placed between them. The date is learned from error answers too; one that cannot
            // be parsed is ignored.
            const Micros sentAt = s->serverClock().deviceNow();
            const HttpResponse response = co_await s->http.postForm(*url, fields, s->options.timings.requestLimit,
                                                                        replyCap);
            if (const auto serverTime = parseHttpDate(response.date))
                s->serverClock().learn(*serverTime, sentAt, s->serverClock().deviceNow());
            if (!response.answered()) {
                error = response.error;
            } else if (response.status != 200) {
                // The continue skips the pause at the end of the loop: a server that answered with
                // an error status is asked again at once. A second such status ends the call here,
                // without the configuration lookup, since the server was reached.
                if (attempt == 1)
                    continue;
                const QString failure = QStringLiteral("HTTP error ") + QString::number(response.status);
                s->noteExchange(failure);
                co_return ApiReply::failure(failure);
            } else if (auto value = parseJsonBody(response.body, response.contentType, &error)) {
                // The exchange counts as good once the body parses, even if it holds a "failed"
                // member; judging the content is left to the callers.
                s->noteExchange(QString());
                co_return ApiReply(std::move(*value));
            }
        }
        // Reached after a bad address, a transport error or an unreadable body. The pause is only
        // made before the second try, so the last failure is reported without delay.
        if (attempt == 1)
            co_await preciseSleep(s->options.timings.retryPause);
    }
    // Two transport failures: the server may have moved; look again without waiting.
    detach(s->remoteConfig()->fetchAndSaveConfig(true), QStringLiteral("RemoteConfig"));
    s->noteExchange(error.isEmpty() ? QStringLiteral("no answer") : error);
    co_return ApiReply::failure(error);
}

QCoro::Task<RowsReply> queryImpl(StatePtr s, QJsonObject request, QString action)
{
    const ApiReply reply = co_await requestImpl(s, std::move(request), std::move(action));
    co_return rowsOf(reply);
}

// A failed query and an empty table look the same after this. Callers that must tell them apart,
// for example before deleting local rows, need the query methods that return RowsReply.
QCoro::Task<RowList> rowsOrEmpty(QCoro::Task<RowsReply> query)
{
    RowsReply reply = co_await std::move(query);
    co_return reply.rows.value_or(RowList{});
}

QCoro::Task<RowsReply> usersByEmailImpl(StatePtr s, QString email)
{
    QJsonObject request{
        {QStringLiteral("tableName"), QStringLiteral("users")},
        {QStringLiteral("conditions"),
         conditionsJson({RowCondition{.columnName = QStringLiteral("email"), .columnValue = email}})}};
    return queryImpl(s, std::move(request), QStringLiteral("GetConditionRows"));
}

// None stands for no such user as well as for a failed query; usersByEmailImpl keeps the two
// apart. If several rows match, the first is taken.
QCoro::Task<std::optional<RowMap>> userByEmailImpl(StatePtr s, QString email)
{
    const RowsReply reply = co_await usersByEmailImpl(s, std::move(email));
    if (!reply.rows || reply.rows->isEmpty())
        co_return std::nullopt;
    co_return reply.rows->first();
}

// Stores one row and copes with a server whose table lacks some of its columns: each refusal that
// names an unknown column removes it from the working copy, and the rest is sent again.
QCoro::Task<bool> postRowImpl(StatePtr s, RowMap row, QString table)
{
    static const QRegularExpression unknownColumn(QStringLiteral("Unknown column '([^']+)'"));
    RowMap working = std::move(row);
    // Five requests at most, so up to four columns can be dropped before the last one; a refusal
    // for yet another column on the fifth ends in false.
    for (int attempt = 0; attempt <= 4; ++attempt) {
        QJsonArray columns;
        QJsonArray values;
        for (const auto &[column, value] : working) {
            // Nulls are left out, because _escapeSql would turn them into the word null and the
            // server would receive a text.
            if (value.isNull())
                continue;
            columns.append(column);
            values.append(ApiClient::_escapeSql(value));
        }
        // Nothing is left to send, either from the start or after the last column was dropped, so
        // no request is made.
        if (columns.isEmpty())
            co_return false;
        QJsonObject request{{QStringLiteral("tableName"), table},
                            {QStringLiteral("columns"), columns},
                            {QStringLiteral("values"), values},
                            {QStringLiteral("update"), true}};
        const ApiReply reply = co_await requestImpl(s, std::move(request), QStringLiteral("CreateRows"));
        if (reply.hasResponse())
            co_return true;
        const QString failed = reply.failedText();
        // A row that is already there meets the caller's goal, so this refusal counts as success.
        if (failed.contains(QLatin1String("already exist")))
            co_return true;
        const QRegularExpressionMatch match = unknownColumn.match(failed);
        // From "Unknown column 'note' in 'field list'" the pattern takes note. The column must
        // still be in the row; if it is not, removing it would change nothing and the same request
        // would be repeated.
        if (match.hasMatch() && working.contains(match.captured(1))) {
            const QString column = match.captured(1);
            diag(QStringLiteral("[ApiService] ") + table + QStringLiteral(" lacks column ") + column
                 + QStringLiteral(" on server — retrying without it."));
            working.remove(column);
            continue;
        }
        // The reply may quote the statement with its values, so the row's sensitive values and the
        // API key are masked before logging.
        QStringList secrets = secretsOfRow(working, table);
        secrets.append(s->getApiKey());
        diag(QStringLiteral("[ApiService] insertOrUpdateRow failed for ") + table + QStringLiteral(": ")
             + redactSecrets(reply.toText(), secrets));
        co_return false;
    }
    co_return false;
}

// Sends many rows in one request and returns the ids the server lists as synced. None means there
// was no usable answer, so nothing is known about any row; an empty set means the server confirmed
// none, or that there was nothing to send.
QCoro::Task<std::optional<QSet<QString>>> syncRowsImpl(StatePtr s, RowList rows, QString table)
{
    if (rows.isEmpty())
        co_return QSet<QString>{};
    QJsonArray batch;
    for (const RowMap &row : rows) {
        QJsonObject o;
        // Nulls are skipped as in postRowImpl, so the objects of one batch may differ in their
        // members.
        for (const auto &[column, value] : row)
            if (!value.isNull())
                o.insert(column, ApiClient::_escapeSql(value));
        batch.append(o);
    }
    QJsonObject request{{QStringLiteral("tableName"), table},
                        {QStringLiteral("rows"), batch},
                        {QStringLiteral("update"), true}};
    const ApiReply reply = co_await requestImpl(s, std::move(request), QStringLiteral("SyncRows"));
    const auto response = reply.response();
    if (!response || !response->isObject())
        co_return std::nullopt;
    const QJsonObject object = response->toObject();
    const QJsonValue synced = object.value(QStringLiteral("synced"));
    if (!synced.isArray())
        co_return std::nullopt;
    const QJsonValue failed = object.value(QStringLiteral("failed"));
    // A partial failure is only logged. The caller learns of it because those ids are missing from
    // the returned set, and can send these rows again.
    if (failed.isArray() && !failed.toArray().isEmpty()) {
        diag(QStringLiteral("[ApiService] SyncRows ") + table + QStringLiteral(" partial: ")
             + QString::number(failed.toArray().size()) + QStringLiteral(" failed: ")
             + redactSecrets(jsonText(failed), {s->getApiKey()}));
    }
    QSet<QString> out;
    // Ids are gathered as text whatever their JSON type; an entry without a text form is skipped,
    // and duplicates merge in the set.
    for (const QJsonValue &e : synced.toArray())
        if (auto text = jsonValueText(e))
            out.insert(*text);
    co_return out;
}

QCoro::Task<bool> deleteRowImpl(StatePtr s, QString column, QString value, QString table)
{
    QJsonObject request{{QStringLiteral("tableName"), table},
                        {QStringLiteral("columnName"), column},
                        {QStringLiteral("columnValue"), ApiClient::_escapeSql(RowValue(value))}};
    const ApiReply reply = co_await requestImpl(s, std::move(request), QStringLiteral("DeleteRows"));
    // Any response counts as done; its content is not looked at, so true does not tell whether a
    // row matched.
    co_return reply.hasResponse();
}

// Has the status and message members of a server answer, so callers show local and remote errors
// the same way.
QJsonObject backupError(const QString &message)
{
    return QJsonObject{{QStringLiteral("status"), QStringLiteral("error")}, {QStringLiteral("message"), message}};
}

QCoro::Task<QJsonObject> backupReply(StatePtr s, QString email, QString key)
{
    QString address = s->getUrl();
    // The backup script is expected beside the normal one, so only the file name is swapped:
    // "api/server.php" becomes "api/db_backup.php".
    address.replace(QStringLiteral("server.php"), QStringLiteral("db_backup.php"));
    const auto url = parseHttpUrl(address);
    if (!url)
        co_return backupError(QStringLiteral("Server backup failed: Invalid server address: ") + address);
    const FormFields fields{{QStringLiteral("api"), key}, {QStringLiteral("admin_email"), email}};
    // Posted once and not through requestImpl: there is no second try, no entry in the exchange
    // record and no clock update, and a time limit of its own applies.
    const HttpResponse response = co_await s->http.postForm(*url, fields, s->options.timings.backupLimit,
                                                            s->replyCaps.small);
    if (!response.answered())
        co_return backupError(QStringLiteral("Server backup failed: ") + response.error);
    const QString httpFailure = QStringLiteral("Server backup failed (HTTP ") + QString::number(response.status)
                                + QStringLiteral(").");
    const std::optional<QJsonValue> value = parseJsonBody(response.body, response.contentType);
    // A body that is no JSON object is judged by the status: 200 gives "Unexpected server
    // response.", 502 gives "Server backup failed (HTTP 502)."
    if (!value || !value->isObject())
        co_return backupError(response.status == 200 ? QStringLiteral("Unexpected server response.") : httpFailure);
    const QJsonObject object = value->toObject();
    if (response.status == 200)
        co_return object;
    // On an error status the server's own message is preferred, and the plain HTTP text is used
    // when there is none.
    co_return backupError(jsonValueText(object.value(QStringLiteral("message"))).value_or(httpFailure));
}

// The script's answer is shown and logged whole: it may echo the key it was sent.
QCoro::Task<QJsonObject> backupImpl(StatePtr s, QString email)
{
    const Pending pending(*s);
    // The key is read once and passed on, so the one that is masked is certainly the one that was
    // sent, even if the stored key changes during the backup.
    const QString key = s->getApiKey();
    const QJsonObject reply = co_await backupReply(s, std::move(email), key);
    const QStringList secrets{key};
    co_return redactSecrets(reply, secrets);
}

} // namespace

ApiClient::ApiClient(ApiClientOptions options)
    : m_state(std::make_shared<State>())
{
    m_state->options = std::move(options);
}

ApiClient::~ApiClient() = default;

QCoro::Task<ApiReply> ApiClient::request(QJsonObject request, QString action)
{
    return requestImpl(m_state, std::move(request), std::move(action));
}

QString ApiClient::getUrl()
{
    return m_state->getUrl();
}

QString ApiClient::getApiKey()
{
    return m_state->getApiKey();
}

QCoro::Task<RowsReply> ApiClient::queryConditionRows(QList<RowCondition> conditions, QString tableName,
                                                     std::optional<QList<OrderBy>> orderBy)
{
    QJsonObject request{{QStringLiteral("tableName"), tableName},
                        {QStringLiteral("conditions"), conditionsJson(conditions)}};
    // Without an order the member is left out entirely. With one, the list's sequence is kept, so
    // the first column sorts first.
    if (orderBy) {
        QJsonArray order;
        for (const OrderBy &o : *orderBy)
            order.append(QJsonObject{{QStringLiteral("columnName"), o.columnName},
                                     {QStringLiteral("condition"), o.condition}});
        request.insert(QStringLiteral("orderBy"), order);
    }
    return queryImpl(m_state, std::move(request), QStringLiteral("GetConditionRows"));
}

QCoro::Task<RowsReply> ApiClient::queryAllRows(QString tableName)
{
    QJsonObject request{{QStringLiteral("tableName"), tableName}, {QStringLiteral("columns"), QStringLiteral("*")}};
    return queryImpl(m_state, std::move(request), QStringLiteral("GetAllRows"));
}

QCoro::Task<RowList> ApiClient::getConditionRows(QList<RowCondition> conditions, QString tableName,
                                                 std::optional<QList<OrderBy>> orderBy)
{
    return rowsOrEmpty(queryConditionRows(std::move(conditions), std::move(tableName), std::move(orderBy)));
}

QCoro::Task<RowList> ApiClient::getAllRows(QString tableName)
{
    return rowsOrEmpty(queryAllRows(std::move(tableName)));
}

QCoro::Task<std::optional<RowMap>> ApiClient::getUserByEmail(QString email)
{
    return userByEmailImpl(m_state, std::move(email));
}

QCoro::Task<RowsReply> ApiClient::queryUserByEmail(QString email)
{
    return usersByEmailImpl(m_state, std::move(email));
}

QCoro::Task<bool> ApiClient::insertOrUpdateRow(RowMap row, QString tableName)
{
    return _postRowWithColumnStrip(std::move(row), std::move(tableName));
}

QCoro::Task<bool> ApiClient::createOrUpdateUser(RowMap user)
{
    return _postRowWithColumnStrip(std::move(user), QStringLiteral("users"));
}

QCoro::Task<bool> ApiClient::_postRowWithColumnStrip(RowMap row, QString tableName)
{
    return postRowImpl(m_state, std::move(row), std::move(tableName));
}

QCoro::Task<std::optional<QSet<QString>>> ApiClient::syncRows(RowList rows, QString tableName)
{
    return syncRowsImpl(m_state, std::move(rows), std::move(tableName));
}

QCoro::Task<bool> ApiClient::deleteRow(QString columnName, QString columnValue, QString tableName)
{
    return deleteRowImpl(m_state, std::move(columnName), std::move(columnValue), std::move(tableName));
}

QCoro::Task<QJsonObject> ApiClient::serverFullBackup(QString email)
{
    return backupImpl(m_state, std::move(email));
}

// Applies to requests started afterwards; requestImpl reads its cap once at the start and keeps it
// for both tries.
void ApiClient::setReplyCaps(ReplyCaps caps)
{
    m_state->replyCaps = caps;
}

int ApiClient::pendingOperations() const
{
    return m_state->pending;
}

ApiClient::ExchangeRecord ApiClient::exchangeRecord() const
{
    return m_state->record;
}

ServerClock &ApiClient::serverClock() const
{
    return m_state->serverClock();
}

// Doubles every single quote, so O'Brien becomes O''Brien and the quote does not end an SQL text.
// A null becomes the word null, which is why the row writers skip nulls before they call this.
QString ApiClient::_escapeSql(const RowValue &value)
{
    QString text = value.textForm().value_or(QStringLiteral("null"));
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return text;
}

// ---------------------------------------------------------------- ApiService

namespace {

// Created on first use, so it is ready even when another static object asks for the client during
// start-up.
std::mutex &clientMutex()
{
    static std::mutex m;
    return m;
}

// Never released: the process's client lives until exit, like the app's services.
std::shared_ptr<ApiClient> &clientSlot()
{
    static auto *slot = new std::shared_ptr<ApiClient>();
    return *slot;
}

} // namespace

// Creates the client on first use, under the lock so that two threads cannot build two. The lock
// ends with the return: the reference stays valid only while the slot or another owner still holds
// that client.
ApiClient &ApiService::client()
{
    std::lock_guard lock(clientMutex());
    auto &slot = clientSlot();
    if (!slot)
        slot = std::make_shared<ApiClient>();
    return *slot;
}

std::shared_ptr<ApiClient> ApiService::setClient(std::shared_ptr<ApiClient> client)
{
    std::lock_guard lock(clientMutex());
    // The previous client is handed back, so the caller can keep it alive for those still holding
    // a reference, or put it back later. Passing null empties the slot, and the next client() call
    // builds a new one.
    return std::exchange(clientSlot(), std::move(client));
}

} // namespace vk
