/*
 * Defines the party record, its list orders and the changes its copyWith() accepts.
 */
#pragma once

#include "app/utils/row_map.h"
#include "app/utils/sync_ids.h"

#include <optional>

namespace vk {

// Orders of a party list, in index order.
enum class PartySortOption {
    // The numbers are spelt out because they are the list index; a new order belongs at the end so
    // that existing indexes keep their meaning.
    recentActivity = 0,
    nameAsc = 1,
    highestReceivable = 2,
    highestPayable = 3,
    newest = 4,
};

// Unlike the row conversions, this also carries the totals, which makes copyWith() a way to attach
// computed sums to a loaded party.
struct PartyChanges {
    std::optional<qint64> id{};
    std::optional<QString> name{};
    std::optional<qint64> currencyId{};
    std::optional<qint64> archive{};
    std::optional<QString> phone{}, address{}, updatedAt{}, deviceId{}, syncStatus{};
    std::optional<double> totalCredit{}, totalDebit{};
};

// One party (table `parties`). The totals live only in memory.
struct PartyModel {
    std::optional<qint64> id{};
    QString uuid = newUuid();
    qint64 userId = 1;
    QString name{};
    qint64 currencyId = 1;
    qint64 archive = 0;
    std::optional<QString> phone{};
    std::optional<QString> address{};
    QString createdAt{};
    QString updatedAt = nowUtcIso();
    QString deviceId{};
    QString syncStatus = QStringLiteral("synced");
    double totalCredit = 0;
    double totalDebit = 0;

    // Debit less credit: 500 debit and 200 credit give 300, and the reverse gives -300.
    double balance() const { return totalDebit - totalCredit; }

    static PartyModel fromMap(const RowMap &m);
    RowMap toMap(bool forServer = false) const;
    PartyModel copyWith(const PartyChanges &c) const;
    // Compares the totals as well, so the same stored party with and without its sums loaded is
    // unequal unless both sums are 0.
    bool operator==(const PartyModel &) const = default;
};

} // namespace vk
