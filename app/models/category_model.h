/*
 * Holds a category record and the set of optional changes that its copyWith() applies to a copy.
 */
#pragma once

#include "app/utils/row_map.h"
#include "app/utils/sync_ids.h"

#include <optional>

namespace vk {

// uuid, userId and createdAt have no entry here, so a copy keeps those of its source.
struct CategoryChanges {
    std::optional<qint64> id{};
    std::optional<QString> name{}, updatedAt{}, deviceId{}, syncStatus{};
};

// One transaction category of a user (table `categories`).
struct CategoryModel {
    std::optional<qint64> id{};
    // Runs for each object built without a uuid, so two default-built categories don't compare
    // equal.
    QString uuid = newUuid();
    qint64 userId = 1;
    QString name{};
    QString createdAt{};
    QString updatedAt = nowUtcIso();
    QString deviceId{};
    QString syncStatus = QStringLiteral("synced");

    static CategoryModel fromMap(const RowMap &m);
    RowMap toMap(bool forServer = false) const;
    CategoryModel copyWith(const CategoryChanges &c) const;
    bool operator==(const CategoryModel &) const = default;
};

} // namespace vk
