#pragma once

#include <QString>

#include <optional>

namespace vk {

// The state a stored row must still be in for a conditional write.
struct RowGuard {
    QString syncStatus{};               // a missing status reads as "synced"
    std::optional<QString> updatedAt{}; // none: the row has no `updated_at`
};

} // namespace vk
