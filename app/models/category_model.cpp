/*
 * Converts a category between its database or server row and the struct, and makes changed copies.
 * The columns shared with other records go through mapread, so only the name is handled here.
 */
#include "app/models/category_model.h"

#include "app/models/map_read.h"

namespace vk {

CategoryModel CategoryModel::fromMap(const RowMap &m)
{
    using mapread::text;
    CategoryModel c;
    mapread::readRecordColumns(m, c);
    c.name = text(m, QStringLiteral("name")).value_or(QString());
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
    // Adds the id if there is one, and sync_status only for local rows; a server row read back
    // therefore gets the status "synced".
    mapread::writeLocalColumns(m, *this, forServer);
    return m;
}

CategoryModel CategoryModel::copyWith(const CategoryChanges &c) const
{
    CategoryModel r = *this;
    // An unset change keeps the old value, so an id can be replaced here but not cleared.
    if (c.id) r.id = c.id;
    if (c.name) r.name = *c.name;
    if (c.updatedAt) r.updatedAt = *c.updatedAt;
    if (c.deviceId) r.deviceId = *c.deviceId;
    if (c.syncStatus) r.syncStatus = *c.syncStatus;
    return r;
}

} // namespace vk
