#include "app/models/category_model.h"

#include "app/models/map_read.h"

namespace vk {

CategoryModel CategoryModel::fromMap(const RowMap &m)
{
    using mapread::text;
    using mapread::integer;
    using mapread::real;
    CategoryModel c;
    c.id = mapread::id(m, QStringLiteral("id"));
    if (auto v = text(m, QStringLiteral("uuid")))
        c.uuid = *v;
    c.userId = integer(m, QStringLiteral("user_id")).value_or(1);
    c.name = text(m, QStringLiteral("name")).value_or(QString());
    c.createdAt = text(m, QStringLiteral("created_at")).value_or(nowLocalStamp());
    if (auto v = text(m, QStringLiteral("updated_at")))
        c.updatedAt = *v;
    c.deviceId = text(m, QStringLiteral("device_id")).value_or(QString());
    c.syncStatus = text(m, QStringLiteral("sync_status")).value_or(QStringLiteral("synced"));
    return c;
}

RowMap CategoryModel::toMap(bool forServer) const
{
    RowMap m{
        {QStringLiteral("uuid"), uuid},
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("name"), name},
        {QStringLiteral("created_at"), createdAt},
        {QStringLiteral("updated_at"), updatedAt},
        {QStringLiteral("device_id"), deviceId},
    };
    if (id)
        m.set(QStringLiteral("id"), *id);
    if (!forServer)
        m.set(QStringLiteral("sync_status"), syncStatus);
    return m;
}

CategoryModel CategoryModel::copyWith(const CategoryChanges &c) const
{
    CategoryModel r = *this;
    if (c.id) r.id = c.id;
    if (c.name) r.name = *c.name;
    if (c.updatedAt) r.updatedAt = *c.updatedAt;
    if (c.deviceId) r.deviceId = *c.deviceId;
    if (c.syncStatus) r.syncStatus = *c.syncStatus;
    return r;
}

} // namespace vk
