/*
 * Downloads a JSON configuration, checks it and writes its server address and key to the
 * preferences. A fetch makes up to two attempts; each builds the request address, decodes and
 * parses the answer, and hands the object to storeConfig(), whose outcome decides whether to go
 * on. A refresh wraps a forced fetch in a time limit and compares the stored values before and
 * after. The coroutines hold the shared state, not the service, so a fetch can outlive the object
 * that started it.
 */
#include "app/services/remote_config_service.h"

#include "app/services/deployment_settings.h"
#include "app/services/http_client.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "platform/services.h"

#include <QJsonObject>
#include <QUrlQuery>

#include <mutex>

namespace vk {

struct RemoteConfigService::State {
    RemoteConfigOptions options;
    HttpClient http;
    // A plain int without a lock, so fetches and pendingOperations() have to stay on one thread.
    int pending = 0;

    PreferenceStore &prefs() { return options.preferences ? *options.preferences : preferences(); }
    QString configUrl()
    {
        return options.configUrl ? *options.configUrl : DeploymentSettings::current().remoteConfigUrl;
    }

    std::optional<QString> read(const char *key)
    {
        try {
            return prefs().getString(QString::fromLatin1(key));
        } catch (const PreferenceError &) {
            // A store that cannot be read looks the same as a missing value to the callers.
            return std::nullopt;
        }
    }

    bool hasConfig()
    {
        try {
            return prefs().contains(QString::fromLatin1(kServerUrlKey))
                   && prefs().contains(QString::fromLatin1(kServerApiKey));
        } catch (const PreferenceError &) {
            // Counting a store error as no configuration makes an unforced fetch go to the network
            // instead of returning early.
            return false;
        }
    }
};

namespace {

using StatePtr = std::shared_ptr<RemoteConfigService::State>;

// Counts a fetch for as long as its coroutine runs, whichever way it ends. The plain reference is
// enough because the coroutine's own StatePtr outlives this local.
struct Pending {
    explicit Pending(RemoteConfigService::State &s) : state(s) { ++state.pending; }
    ~Pending() { --state.pending; }
    Pending(const Pending &) = delete;
    Pending &operator=(const Pending &) = delete;
    RemoteConfigService::State &state;
};

std::optional<QUrl> configRequestUrl(const QString &address)
{
    auto url = parseHttpUrl(address);
    if (!url)
        return std::nullopt;
    // Starts from the query the address already has, so its parameters survive: one ending in
    // "?a=1" becomes "?a=1&action=readByName&fileName=zududozizo.json".
    QUrlQuery query(*url);
    query.addQueryItem(QStringLiteral("action"), QStringLiteral("readByName"));
    query.addQueryItem(QStringLiteral("fileName"), QStringLiteral("zududozizo.json"));
    url->setQuery(query);
    return url;
}

// One attempt's outcome: stored, final refusal, retry at once, or retry after a pause.
enum class Attempt { Stored, Refused, RetryNow, RetryLater };

Attempt storeConfig(const StatePtr &s, const QJsonObject &config, QString &error)
{
    const auto url = jsonValueText(config.value(QStringLiteral("server_url")));
    const auto api = jsonValueText(config.value(QStringLiteral("server_api")));
    // Tested before trimming: an empty address is refused, while one of blanks only passes, skips
    // the address check below and is stored as empty. A refusal leaves the stored values as they
    // were.
    if (!url || url->isEmpty() || !api || api->isEmpty())
        return Attempt::Refused;
    const QString address = url->trimmed();
    // A downloaded address decides where every row and the key go: plain http is
    // accepted only for a local test server.
    if (!address.isEmpty()) {
        const auto parsed = parseHttpUrl(address);
        if (!parsed || !isSecureOrLoopbackUrl(*parsed)) {
            diag(QStringLiteral("[RemoteConfig] Ignoring server address that is not https: ") + address);
            return Attempt::Refused;
        }
    }
    try {
        s->prefs().setString(QString::fromLatin1(RemoteConfigService::kServerUrlKey), address);
        s->prefs().setString(QString::fromLatin1(RemoteConfigService::kServerApiKey), api->trimmed());
    } catch (const PreferenceError &e) {
        error = QString::fromUtf8(e.what());
        return Attempt::RetryLater;
    }
    return Attempt::Stored;
}

// `error` refers to a local of fetchImpl(), which stays alive because that coroutine awaits this
// one directly. Do not start this without awaiting it there.
QCoro::Task<Attempt> attemptFetch(StatePtr s, QString &error)
{
    const auto url = configRequestUrl(s->configUrl());
    if (!url) {
        error = QStringLiteral("Invalid configuration address: ") + s->configUrl();
        co_return Attempt::RetryLater;
    }
    const HttpResponse response = co_await s->http.get(*url, s->options.timings.requestLimit, true);
    if (!response.answered()) {
        error = response.error;
        co_return Attempt::RetryLater;
    }
    if (response.status != 200) {
        // Drops the text of an earlier attempt. Otherwise a timeout followed by a 503 would be
        // logged as the timeout; now the line ends in "null".
        error.clear();
        co_return Attempt::RetryNow;
    }
    const auto body = decodeBody(response.body, response.contentType, &error);
    if (!body)
        co_return Attempt::RetryLater;
    auto value = parseJsonValue(*body, &error);
    if (!value)
        co_return Attempt::RetryLater;
    // Only one layer is unwrapped. Text that unwraps to an array is retried after a pause, whereas
    // a bare array is refused for good further down.
    if (value->isString()) {
        // The file wrapped once as a JSON string.
        value = parseJsonValue(value->toString(), &error);
        if (!value)
            co_return Attempt::RetryLater;
        if (!value->isObject()) {
            error = QStringLiteral("Configuration text is not a JSON object");
            co_return Attempt::RetryLater;
        }
    }
    if (!value->isObject())
        co_return Attempt::Refused;
    co_return storeConfig(s, value->toObject(), error);
}

QCoro::Task<bool> fetchImpl(StatePtr s, bool force)
{
    const Pending pending(*s);
    if (!force && s->hasConfig())
        co_return true;
    QString error; // empty: the last attempt got a status other than 200
    // The pause follows the second attempt as well. With the default timings, two requests that
    // use up their limit take about 15 + 2 + 15 + 2 = 34 seconds, longer than the 20 a refresh
    // waits.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const Attempt outcome = co_await attemptFetch(s, error);
        if (outcome == Attempt::Stored)
            co_return true;
        if (outcome == Attempt::Refused)
            co_return false;
        if (outcome == Attempt::RetryLater)
            co_await preciseSleep(s->options.timings.retryPause);
    }
    diag(QStringLiteral("[RemoteConfig] fetch failed: ") + (error.isEmpty() ? QStringLiteral("null") : error));
    co_return false;
}

QCoro::Task<bool> refreshImpl(StatePtr s)
{
    // Must be read before the fetch, which overwrites both values.
    const auto urlBefore = s->read(RemoteConfigService::kServerUrlKey);
    const auto apiBefore = s->read(RemoteConfigService::kServerApiKey);
    try {
        // No value means the limit passed. The fetch itself keeps running and may still store a
        // configuration later, which this call does not report.
        const auto fetched = co_await withTimeout(fetchImpl(s, true), s->options.timings.refreshLimit);
        if (!fetched || !*fetched)
            co_return false;
    } catch (const std::exception &e) {
        diag(QStringLiteral("[RemoteConfig] refresh failed: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    co_return s->read(RemoteConfigService::kServerUrlKey) != urlBefore
        || s->read(RemoteConfigService::kServerApiKey) != apiBefore;
}

std::mutex &instanceMutex()
{
    static std::mutex m;
    return m;
}

// Never released: lives until the process ends.
std::shared_ptr<RemoteConfigService> &instanceSlot()
{
    static auto *slot = new std::shared_ptr<RemoteConfigService>();
    return *slot;
}

} // namespace

RemoteConfigService::RemoteConfigService(RemoteConfigOptions options)
    : m_state(std::make_shared<State>())
{
    m_state->options = std::move(options);
}

RemoteConfigService::~RemoteConfigService() = default;

RemoteConfigService &RemoteConfigService::instance()
{
    // The reference is good only while something owns the service. After setInstance() the former
    // one lives just as long as the returned pointer is kept; hold sharedInstance() to be
    // independent of that.
    return *sharedInstance();
}

std::shared_ptr<RemoteConfigService> RemoteConfigService::sharedInstance()
{
    std::lock_guard lock(instanceMutex());
    auto &slot = instanceSlot();
    // Making it under the lock gives simultaneous first callers the same object. This also refills
    // the slot after setInstance() was given null.
    if (!slot)
        slot = std::make_shared<RemoteConfigService>();
    return slot;
}

std::shared_ptr<RemoteConfigService> RemoteConfigService::setInstance(std::shared_ptr<RemoteConfigService> service)
{
    std::lock_guard lock(instanceMutex());
    // The former service goes out to the caller, so it is not destroyed while the lock is held.
    return std::exchange(instanceSlot(), std::move(service));
}

QCoro::Task<bool> RemoteConfigService::fetchAndSaveConfig(bool force)
{
    return fetchImpl(m_state, force);
}

bool RemoteConfigService::hasConfig()
{
    return m_state->hasConfig();
}

std::optional<QString> RemoteConfigService::getServerUrl()
{
    return m_state->read(kServerUrlKey);
}

std::optional<QString> RemoteConfigService::getServerApiKey()
{
    return m_state->read(kServerApiKey);
}

QCoro::Task<bool> RemoteConfigService::refreshIfChanged()
{
    return refreshImpl(m_state);
}

int RemoteConfigService::pendingOperations() const
{
    return m_state->pending;
}

} // namespace vk
