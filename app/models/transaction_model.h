#pragma once

#include "app/utils/text.h"
#include "app/utils/row_map.h"
#include "app/utils/sync_ids.h"

#include <optional>

namespace vk {

struct TransactionChanges {
    std::optional<qint64> id{}, partyId{}, categoryId{};
    std::optional<QString> updatedAt{}, deviceId{}, syncStatus{};
};

// One ledger entry (table `transactions`); it takes its party's currency. The last
// five fields come only from the joined read and are never written. The entry's own
// texts are Texts: a ledger read builds them in shared blocks.
struct TransactionModel {
    std::optional<qint64> id{};
    Text uuid = newUuid();
    qint64 userId = 1;
    std::optional<qint64> partyId{};
    QString dateStr{};       // "dd/MM/yyyy"
    Text transDatetime{};    // "yyyy-MM-dd HH:mm:ss", local
    double credit = 0;
    double debit = 0;
    std::optional<Text> note{};
    std::optional<qint64> categoryId{};
    Text createdAt{};
    Text updatedAt = nowUtcIso();
    QString deviceId{};
    QString syncStatus = QStringLiteral("synced");

    std::optional<QString> partyName{};
    std::optional<qint64> currencyId{};
    std::optional<QString> currencyCode{};
    std::optional<QString> currencySymbol{};
    std::optional<QString> categoryName{};

    static TransactionModel fromMap(const RowMap &m);
    RowMap toMap(bool forServer = false) const;
    TransactionModel copyWith(const TransactionChanges &c) const;
    bool operator==(const TransactionModel &) const = default;
};

} // namespace vk
