#pragma once

#include "platform/local_time_zone.h"

namespace vk::plugins {

// The system zone as Qt's time-zone database knows it.
class SystemLocalTimeZone : public LocalTimeZone {
public:
    QCoro::Task<std::optional<QString>> localTimeZoneName() override;
    QCoro::Task<QStringList> availableTimeZones() override;
};

} // namespace vk::plugins
