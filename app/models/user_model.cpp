/*
 * Builds accounts from rows of the local table or the server, turns them back into rows and makes
 * changed copies. Reading accepts several column names for the two currencies and fills gaps with
 * defaults; writing uses one fixed set of names.
 */
#include "app/models/user_model.h"

#include "app/models/map_read.h"

namespace vk {

namespace {
// Tries the keys in order and takes the first that yields an integer. A row with only
// "primary_currency" = 5 gives nothing for the first key and 5 for the second; a row with none of
// the keys gives the fallback.
qint64 currencyId(const RowMap &m, std::initializer_list<const char *> keys, qint64 fallback)
{
    for (const char *k : keys)
        if (auto v = mapread::integer(m, QString::fromLatin1(k)))
            return *v;
    return fallback;
}
} // namespace

UserModel UserModel::fromMap(const RowMap &m)
{
    using mapread::text;
    using mapread::integer;
    UserModel u;
    u.id = mapread::id(m, QStringLiteral("id"));
    // Without a uuid in the row the one made with the struct stays, so u never has an unset uuid.
    // updated_at below works the same way.
    if (auto v = text(m, QStringLiteral("uuid")))
        u.uuid = *v;
    u.email = text(m, QStringLiteral("email")).value_or(QString());
    u.name = text(m, QStringLiteral("name"));
    u.mobile = text(m, QStringLiteral("mobile"));
    u.address = text(m, QStringLiteral("address"));
    u.password = text(m, QStringLiteral("password"));
    u.deviceToken = text(m, QStringLiteral("device_token"));
    u.primaryCurrencyId = currencyId(m, {"primary_currency_id", "primary_currency", "primaryCurrencyId"}, 16);
    u.secendCurrencyId = currencyId(m, {"secend_currency_id", "secend_currency", "secendCurrencyId"}, 207);
    u.role = text(m, QStringLiteral("role")).value_or(QStringLiteral("User"));
    u.createdAt = text(m, QStringLiteral("created_at"));
    if (auto v = text(m, QStringLiteral("updated_at")))
        u.updatedAt = *v;
    u.deviceId = text(m, QStringLiteral("device_id")).value_or(QString());
    u.status = text(m, QStringLiteral("status")).value_or(QStringLiteral("active"));
    u.userPlan = text(m, QStringLiteral("user_plan")).value_or(QStringLiteral("free"));
    u.planExpire = text(m, QStringLiteral("plan_expire"));
    return u;
}

RowMap UserModel::toMap(bool includeId) const
{
    // Absent contact texts are written as empty strings, but plan_expire is handed over as the
    // optional it is. An account without createdAt gets the time of this call, which is not stored
    // back in the struct.
    RowMap m{
        {QStringLiteral("uuid"), uuid},
        {QStringLiteral("email"), email},
        {QStringLiteral("name"), name.value_or(QString())},
        {QStringLiteral("mobile"), mobile.value_or(QString())},
        {QStringLiteral("address"), address.value_or(QString())},
        {QStringLiteral("password"), password.value_or(QString())},
        {QStringLiteral("device_token"), deviceToken.value_or(QString())},
        {QStringLiteral("primary_currency_id"), primaryCurrencyId},
        {QStringLiteral("secend_currency_id"), secendCurrencyId},
        {QStringLiteral("role"), role.value_or(QStringLiteral("User"))},
        {QStringLiteral("created_at"), createdAt ? *createdAt : nowLocalStamp()},
        {QStringLiteral("updated_at"), updatedAt},
        {QStringLiteral("device_id"), deviceId},
        {QStringLiteral("status"), status.value_or(QStringLiteral("active"))},
        {QStringLiteral("user_plan"), userPlan},
        {QStringLiteral("plan_expire"), planExpire},
    };
    // Registration passes false, because a new account has no id of its own to send yet.
    if (includeId && id)
        m.set(QStringLiteral("id"), *id);
    return m;
}

UserModel UserModel::copyWith(const UserChanges &c) const
{
    // Only the fields named in UserChanges can differ in the copy; uuid, role, status and plan
    // carry over. An empty member keeps the old value, so a name can be replaced but not unset.
    UserModel u = *this;
    if (c.id) u.id = c.id;
    if (c.email) u.email = *c.email;
    if (c.name) u.name = c.name;
    if (c.mobile) u.mobile = c.mobile;
    if (c.address) u.address = c.address;
    if (c.password) u.password = c.password;
    if (c.deviceToken) u.deviceToken = c.deviceToken;
    if (c.primaryCurrencyId) u.primaryCurrencyId = *c.primaryCurrencyId;
    if (c.secendCurrencyId) u.secendCurrencyId = *c.secendCurrencyId;
    if (c.updatedAt) u.updatedAt = *c.updatedAt;
    if (c.deviceId) u.deviceId = *c.deviceId;
    return u;
}

} // namespace vk
