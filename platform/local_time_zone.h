#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace vk {

// The operating system's local time zone.
class LocalTimeZone {
public:
    static constexpr const char *kInterface = "vk.time_zone";
    virtual ~LocalTimeZone() = default;
    // The IANA name ("Asia/Dhaka"); none when the system cannot tell.
    virtual QCoro::Task<std::optional<QString>> localTimeZoneName() = 0;
    virtual QCoro::Task<QStringList> availableTimeZones() = 0;
};

} // namespace vk
