/*
 * Converts a party between its row and the struct, and makes changed copies. The credit and debit
 * totals take part only in copyWith(): rows neither supply nor receive them, so whoever needs them
 * must set them after loading.
 */
#include "app/models/party_model.h"

#include "app/models/map_read.h"

namespace vk {

PartyModel PartyModel::fromMap(const RowMap &m)
{
    using mapread::text;
    using mapread::integer;
    // totalCredit and totalDebit keep their initial 0 through this whole method, so balance() of a
    // freshly read party is 0.
    PartyModel p;
    mapread::readRecordColumns(m, p);
    p.name = text(m, QStringLiteral("name")).value_or(QString());
    // A currency_id that is missing or not a decimal integer, such as "4.0", silently becomes 1.
    p.currencyId = integer(m, QStringLiteral("currency_id")).value_or(1);
    p.archive = integer(m, QStringLiteral("archive")).value_or(0);
    p.phone = text(m, QStringLiteral("phone"));
    p.address = text(m, QStringLiteral("address"));
    return p;
}

RowMap PartyModel::toMap(bool forServer) const
{
    // Phone and address are flattened to empty strings when absent. The totals are left out on
    // purpose of the row's shape: the record keeps them in memory only.
    RowMap m{
        {QStringLiteral("uuid"), uuid},
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("name"), name},
        {QStringLiteral("currency_id"), currencyId},
        {QStringLiteral("archive"), archive},
        {QStringLiteral("phone"), phone.value_or(QString())},
        {QStringLiteral("address"), address.value_or(QString())},
        {QStringLiteral("created_at"), createdAt},
        {QStringLiteral("updated_at"), updatedAt},
        {QStringLiteral("device_id"), deviceId},
    };
    mapread::writeLocalColumns(m, *this, forServer);
    return m;
}

PartyModel PartyModel::copyWith(const PartyChanges &c) const
{
    PartyModel p = *this;
    if (c.id) p.id = c.id;
    if (c.name) p.name = *c.name;
    if (c.currencyId) p.currencyId = *c.currencyId;
    if (c.archive) p.archive = *c.archive;
    // phone and address are optional in the party too, so the optional is copied whole; an unset
    // change still leaves the old value in place.
    if (c.phone) p.phone = c.phone;
    if (c.address) p.address = c.address;
    if (c.updatedAt) p.updatedAt = *c.updatedAt;
    if (c.deviceId) p.deviceId = *c.deviceId;
    if (c.syncStatus) p.syncStatus = *c.syncStatus;
    // Each total is replaced separately, so a caller changing both must set both or balance()
    // mixes old and new figures.
    if (c.totalCredit) p.totalCredit = *c.totalCredit;
    if (c.totalDebit) p.totalDebit = *c.totalDebit;
    return p;
}

} // namespace vk
