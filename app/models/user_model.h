/*
 * Declares the account record and the set of optional changes that copyWith() applies to it.
 */
#pragma once

#include "app/utils/row_map.h"
#include "app/utils/sync_ids.h"

#include <optional>

namespace vk {

// An empty member leaves the account's field as it is; it does not clear it.
struct UserChanges {
    std::optional<qint64> id{};
    std::optional<QString> email{}, name{}, mobile{}, address{}, password{}, deviceToken{};
    std::optional<qint64> primaryCurrencyId{}, secendCurrencyId{};
    std::optional<QString> updatedAt{}, deviceId{};
};

// One account (table `users`). `password` holds the password verifier, never a typed password.
struct UserModel {
    std::optional<qint64> id{};
    QString uuid = newUuid();
    QString email{};
    std::optional<QString> name{};
    std::optional<QString> mobile{};
    std::optional<QString> address{};
    std::optional<QString> password{};
    std::optional<QString> deviceToken{};
    // These two numbers are also the fallbacks in fromMap() and the guest's currencies; change
    // them together, or a new account and one read from a row without currencies will differ.
    qint64 primaryCurrencyId = 16;
    qint64 secendCurrencyId = 207;
    std::optional<QString> role{};
    std::optional<QString> createdAt{};
    QString updatedAt = nowUtcIso();
    QString deviceId{};
    std::optional<QString> status{};
    QString userPlan = QStringLiteral("free");
    std::optional<QString> planExpire{};

    static UserModel fromMap(const RowMap &m);
    RowMap toMap(bool includeId = true) const;
    UserModel copyWith(const UserChanges &c) const;
    bool operator==(const UserModel &) const = default;
};

} // namespace vk
