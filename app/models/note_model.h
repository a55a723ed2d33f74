/*
 * Holds a note record and the set of optional changes for its copyWith(). The note's own texts are
 * optional, while the bookkeeping fields always have a value.
 */
#pragma once

#include "app/utils/row_map.h"
#include "app/utils/sync_ids.h"

#include <optional>

namespace vk {

// For title, content and noteDate, none means "unchanged" here, though in the note itself it means
// "absent".
struct NoteChanges {
    std::optional<qint64> id{};
    std::optional<QString> title{}, content{}, noteDate{};
    std::optional<qint64> pined{};
    std::optional<QString> updatedAt{}, deviceId{}, syncStatus{};
};

// One free-form note (table `notes`). `pined` is spelt so everywhere.
struct NoteModel {
    std::optional<qint64> id{};
    QString uuid = newUuid();
    qint64 userId = 1;
    std::optional<QString> title{};
    std::optional<QString> content{};
    std::optional<QString> noteDate{}; // "dd MMM yyyy, hh:mm a"
    qint64 pined = 0;
    QString createdAt{};
    QString updatedAt = nowUtcIso();
    QString deviceId{};
    QString syncStatus = QStringLiteral("synced");

    static NoteModel fromMap(const RowMap &m);
    // With forServer the row leaves out sync_status; the id is included in both cases when set.
    RowMap toMap(bool forServer = false) const;
    NoteModel copyWith(const NoteChanges &c) const;
    bool operator==(const NoteModel &) const = default;
};

} // namespace vk
