/*
 * Fetches the support contact settings from the server and falls back to a copy kept as JSON in
 * the preferences. The copy is read before the request goes out, so a timeout, an unanswered
 * query, an exception or an answer without contacts can each end by returning it. A usable answer
 * is returned instead and overwrites the copy. Both sources pass the same filter: known keys with
 * trimmed, non-empty values.
 */
#include "app/services/support_service.h"

#include "app/services/api_service.h"
#include "app/services/http_client.h"
#include "app/services/settings_query.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "platform/services.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vk {

namespace {

const QString kCacheKey = QStringLiteral("support_contacts");

using Contacts = QMap<QString, QString>;

Contacts readCache(PreferenceStore &prefs)
{
    Contacts out;
    std::optional<QString> text;
    try {
        text = prefs.getString(kCacheKey);
    } catch (const PreferenceError &) {
        return out;
    }
    if (!text || text->isEmpty())
        return out;
    const auto value = parseJsonValue(*text);
    if (!value || !value->isObject())
        return out;
    const QStringList keys = SupportService::contactKeys();
    const QJsonObject object = value->toObject();
    // The stored copy is filtered again on reading, so a key taken out of contactKeys() no longer
    // shows up from an older copy.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!keys.contains(it.key()))
            continue;
        const QString v = jsonValueText(it.value()).value_or(QString()).trimmed();
        if (!v.isEmpty())
            out.insert(it.key(), v);
    }
    return out;
}

Contacts contactsOf(const RowList &rows)
{
    const QStringList keys = SupportService::contactKeys();
    Contacts out;
    // When a key occurs twice, the later row wins, unless its value is blank: a blank one is
    // skipped and the earlier value stays.
    for (const RowMap &row : rows) {
        const QString key = settingKeyOf(row);
        const QString value = settingValueOf(row).trimmed();
        if (keys.contains(key) && !value.isEmpty())
            out.insert(key, value);
    }
    return out;
}

} // namespace

QStringList SupportService::contactKeys()
{
    // These strings go into the query and are matched against both the answer and the stored copy,
    // so their spelling has to stay as it is.
    return {QStringLiteral("suport_phone"), QStringLiteral("suport_email"), QStringLiteral("suport_facebook"),
            QStringLiteral("suport_whatsapp"), QStringLiteral("suport_website")};
}

QCoro::Task<QMap<QString, QString>> SupportService::loadContacts()
{
    return loadContacts(ApiService::client(), preferences(), std::chrono::seconds(10));
}

QCoro::Task<QMap<QString, QString>> SupportService::loadContacts(ApiClient &api, PreferenceStore &prefs,
                                                                 std::chrono::milliseconds limit)
{
    const Contacts cached = readCache(prefs);
    Contacts fresh;
    try {
        const auto reply = co_await withTimeout(querySettingRows(api, contactKeys()), limit);
        if (!reply || !reply->answered())
            co_return cached;
        fresh = contactsOf(*reply->rows);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Support] refresh failed, using cache: ") + QString::fromUtf8(e.what()));
        co_return cached;
    }
    if (fresh.isEmpty())
        co_return cached;
    // The object is built from the fresh contacts alone, so a contact the server no longer sends
    // leaves the stored copy too.
    QJsonObject object;
    for (auto it = fresh.begin(); it != fresh.end(); ++it)
        object.insert(it.key(), it.value());
    try {
        prefs.setString(kCacheKey, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    } catch (const PreferenceError &e) {
        // The contacts are shown all the same; the copy is refreshed next time.
        diag(QStringLiteral("[Support] contacts not cached: ") + QString::fromUtf8(e.what()));
    }
    co_return fresh;
}

} // namespace vk
