/*
 * Converts ledger entries between rows and the struct, and makes changed copies of them. Reading
 * also takes the joined party, currency and category columns, while the map built here for writing
 * leaves them out, so an entry sent through both loses its display names.
 */
#include "app/models/transaction_model.h"

#include "app/models/map_read.h"
#include "app/utils/number_format.h"

namespace vk {

TransactionModel TransactionModel::fromMap(const RowMap &m)
{
    using mapread::text;
    using mapread::real;
    TransactionModel t;
    mapread::readRecordColumns(m, t);
    t.partyId = mapread::id(m, QStringLiteral("party_id"));
    t.dateStr = text(m, QStringLiteral("date_str")).value_or(QString());
    t.transDatetime = text(m, QStringLiteral("trans_datetime")).value_or(QString());
    // An amount for which no number is read becomes 0, so an entry with only a credit still has a
    // usable debit.
    t.credit = real(m, QStringLiteral("credit")).value_or(0.0);
    t.debit = real(m, QStringLiteral("debit")).value_or(0.0);
    t.note = text(m, QStringLiteral("note"));
    t.categoryId = mapread::id(m, QStringLiteral("category_id"));
    t.partyName = text(m, QStringLiteral("party_name"));
    t.currencyId = mapread::id(m, QStringLiteral("currency_id"));
    t.currencyCode = text(m, QStringLiteral("currency_code"));
    t.currencySymbol = text(m, QStringLiteral("currency_symbol"));
    t.categoryName = text(m, QStringLiteral("category_name"));
    return t;
}

RowMap TransactionModel::toMap(bool forServer) const
{
    // Both amounts are written as the output of formatFixed2, and an absent note as an empty
    // string.
    RowMap m{
        {QStringLiteral("uuid"), uuid},
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("party_id"), partyId},
        {QStringLiteral("date_str"), dateStr},
        {QStringLiteral("trans_datetime"), transDatetime},
        {QStringLiteral("credit"), formatFixed2(credit)},
        {QStringLiteral("debit"), formatFixed2(debit)},
        {QStringLiteral("note"), note.value_or(QString())},
        {QStringLiteral("category_id"), categoryId},
        {QStringLiteral("created_at"), createdAt},
        {QStringLiteral("updated_at"), updatedAt},
        {QStringLiteral("device_id"), deviceId},
    };
    // The one place where forServer matters: the columns above are the same for the local table
    // and the server.
    mapread::writeLocalColumns(m, *this, forServer);
    return m;
}

TransactionModel TransactionModel::copyWith(const TransactionChanges &c) const
{
    // An empty member means "keep", so this method can't set partyId or categoryId back to none.
    TransactionModel t = *this;
    if (c.id) t.id = c.id;
    if (c.partyId) t.partyId = c.partyId;
    if (c.categoryId) t.categoryId = c.categoryId;
    if (c.updatedAt) t.updatedAt = *c.updatedAt;
    if (c.deviceId) t.deviceId = *c.deviceId;
    if (c.syncStatus) t.syncStatus = *c.syncStatus;
    return t;
}

} // namespace vk
