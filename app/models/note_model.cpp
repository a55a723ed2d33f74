#include "app/models/note_model.h"

#include "app/models/map_read.h"

namespace vk {

NoteModel NoteModel::fromMap(const RowMap &m)
{
    using mapread::text;
    using mapread::integer;
    using mapread::real;
    NoteModel n;
    n.id = mapread::id(m, QStringLiteral("id"));
    if (auto v = text(m, QStringLiteral("uuid")))
        n.uuid = *v;
    n.userId = integer(m, QStringLiteral("user_id")).value_or(1);
    n.title = text(m, QStringLiteral("title"));
    n.content = text(m, QStringLiteral("content"));
    n.noteDate = text(m, QStringLiteral("note_date"));
    n.pined = integer(m, QStringLiteral("pined")).value_or(0);
    n.createdAt = text(m, QStringLiteral("created_at")).value_or(nowLocalStamp());
    if (auto v = text(m, QStringLiteral("updated_at")))
        n.updatedAt = *v;
    n.deviceId = text(m, QStringLiteral("device_id")).value_or(QString());
    n.syncStatus = text(m, QStringLiteral("sync_status")).value_or(QStringLiteral("synced"));
    return n;
}

RowMap NoteModel::toMap(bool forServer) const
{
    RowMap m{
        {QStringLiteral("uuid"), uuid},
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("title"), title.value_or(QString())},
        {QStringLiteral("content"), content.value_or(QString())},
        {QStringLiteral("note_date"), noteDate.value_or(QString())},
        {QStringLiteral("pined"), pined},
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

NoteModel NoteModel::copyWith(const NoteChanges &c) const
{
    NoteModel n = *this;
    if (c.id) n.id = c.id;
    if (c.title) n.title = c.title;
    if (c.content) n.content = c.content;
    if (c.noteDate) n.noteDate = c.noteDate;
    if (c.pined) n.pined = *c.pined;
    if (c.updatedAt) n.updatedAt = *c.updatedAt;
    if (c.deviceId) n.deviceId = *c.deviceId;
    if (c.syncStatus) n.syncStatus = *c.syncStatus;
    return n;
}

} // namespace vk
