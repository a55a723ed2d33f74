/*
 * Answers time-zone questions straight from Qt in coroutines that never wait.
 */
#include "plugins/time_zone/system_local_time_zone.h"

#include <QTimeZone>

namespace vk::plugins {

QCoro::Task<std::optional<QString>> SystemLocalTimeZone::localTimeZoneName()
{
    const QByteArray id = QTimeZone::systemTimeZoneId();
    // An unknown system zone becomes no value, so callers never get an empty name.
    if (id.isEmpty())
        co_return std::nullopt;
    co_return QString::fromUtf8(id);
}

QCoro::Task<QStringList> SystemLocalTimeZone::availableTimeZones()
{
    QStringList zones;
    for (const QByteArray &id : QTimeZone::availableTimeZoneIds())
        zones.append(QString::fromUtf8(id));
    co_return zones;
}

} // namespace vk::plugins
