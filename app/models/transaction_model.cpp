#include "app/models/transaction_model.h"

#include "app/models/map_read.h"
#include "app/utils/number_format.h"

namespace vk {

TransactionModel TransactionModel::fromMap(const RowMap &m)
{
    using mapread::text;
    using mapread::integer;
    using mapread::real;
    TransactionModel t;
    t.id = mapread::id(m, QStringLiteral("id"));
    if (auto v = text(m, QStringLiteral("uuid")))
        t.uuid = *v;
    t.userId = integer(m, QStringLiteral("user_id")).value_or(1);
    t.partyId = mapread::id(m, QStringLiteral("party_id"));
    t.dateStr = text(m, QStringLiteral("date_str")).value_or(QString());
    t.transDatetime = text(m, QStringLiteral("trans_datetime")).value_or(QString());
    t.credit = real(m, QStringLiteral("credit")).value_or(0.0);
    t.debit = real(m, QStringLiteral("debit")).value_or(0.0);
    t.note = text(m, QStringLiteral("note"));
    t.categoryId = mapread::id(m, QStringLiteral("category_id"));
    t.createdAt = text(m, QStringLiteral("created_at")).value_or(nowLocalStamp());
    if (auto v = text(m, QStringLiteral("updated_at")))
        t.updatedAt = *v;
    t.deviceId = text(m, QStringLiteral("device_id")).value_or(QString());
    t.syncStatus = text(m, QStringLiteral("sync_status")).value_or(QStringLiteral("synced"));
    t.partyName = text(m, QStringLiteral("party_name"));
    t.currencyId = mapread::id(m, QStringLiteral("currency_id"));
    t.currencyCode = text(m, QStringLiteral("currency_code"));
    t.currencySymbol = text(m, QStringLiteral("currency_symbol"));
    t.categoryName = text(m, QStringLiteral("category_name"));
    return t;
}

RowMap TransactionModel::toMap(bool forServer) const
{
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
    if (id)
        m.set(QStringLiteral("id"), *id);
    if (!forServer)
        m.set(QStringLiteral("sync_status"), syncStatus);
    return m;
}

TransactionModel TransactionModel::copyWith(const TransactionChanges &c) const
{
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
