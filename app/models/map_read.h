#pragma once

#include "app/utils/row_map.h"
#include "app/utils/sync_ids.h"

#include <optional>

namespace vk::mapread {

// Lenient readers of a record map: a missing key and a null value are both missing;
// every value is read through its text form.
std::optional<QString> text(const RowMap &m, const QString &key);
// Parsed as a real and truncated toward zero: 12, "12" and "12.0" all give 12.
std::optional<qint64> id(const RowMap &m, const QString &key);
// A decimal integer: "12.0" does not parse.
std::optional<qint64> integer(const RowMap &m, const QString &key);
std::optional<double> real(const RowMap &m, const QString &key);

// The columns every synchronised record has (categories, parties, notes, entries):
// a missing uuid or updated_at keeps the record's own, a missing owner is 1, a missing
// created_at is now (local), the device blank and the status "synced".
template <class Record>
void readRecordColumns(const RowMap &m, Record &r)
{
    r.id = id(m, QStringLiteral("id"));
    if (auto v = text(m, QStringLiteral("uuid")))
        r.uuid = *v;
    r.userId = integer(m, QStringLiteral("user_id")).value_or(1);
    // The local time is looked up only when the row has no stamp: it reads the zone.
    auto created = text(m, QStringLiteral("created_at"));
    r.createdAt = created ? std::move(*created) : nowLocalStamp();
    if (auto v = text(m, QStringLiteral("updated_at")))
        r.updatedAt = *v;
    r.deviceId = text(m, QStringLiteral("device_id")).value_or(QString());
    r.syncStatus = text(m, QStringLiteral("sync_status")).value_or(QStringLiteral("synced"));
}

// After a record's own columns: its id when it has one, and its sync status, which
// stays on the device.
template <class Record>
void writeLocalColumns(RowMap &m, const Record &r, bool forServer)
{
    if (r.id)
        m.set(QStringLiteral("id"), *r.id);
    if (!forServer)
        m.set(QStringLiteral("sync_status"), r.syncStatus);
}

} // namespace vk::mapread
