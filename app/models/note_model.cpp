/*
 * Converts a note between its row and the struct, and makes changed copies. Title, content and
 * date may be absent in memory, but a written row always carries them.
 */
#include "app/models/note_model.h"

#include "app/models/map_read.h"

namespace vk {

NoteModel NoteModel::fromMap(const RowMap &m)
{
    using mapread::text;
    using mapread::integer;
    NoteModel n;
    mapread::readRecordColumns(m, n);
    // No default here: an absent title, content or date stays none, unlike pined, which falls back
    // to 0.
    n.title = text(m, QStringLiteral("title"));
    n.content = text(m, QStringLiteral("content"));
    n.noteDate = text(m, QStringLiteral("note_date"));
    n.pined = integer(m, QStringLiteral("pined")).value_or(0);
    return n;
}

RowMap NoteModel::toMap(bool forServer) const
{
    // Absent texts are written as empty strings, so a note with no title, once written and read
    // back, may no longer equal the one it came from.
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
    mapread::writeLocalColumns(m, *this, forServer);
    return m;
}

NoteModel NoteModel::copyWith(const NoteChanges &c) const
{
    NoteModel n = *this;
    if (c.id) n.id = c.id;
    // The optional itself is assigned, but only when set, so none means "keep"; a title can be
    // emptied with an empty string but not returned to none.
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
