/*
 * Answers time zone queries in tests from two public fields, so no result depends on the machine's
 * own zone.
 */
#pragma once

#include "platform/local_time_zone.h"

namespace vk::test {

class FakeLocalTimeZone : public LocalTimeZone {
public:
    explicit FakeLocalTimeZone(std::optional<QString> name = QStringLiteral("Asia/Dhaka"))
        : zoneName(std::move(name)) {}

    QCoro::Task<std::optional<QString>> localTimeZoneName() override { co_return zoneName; }
    QCoro::Task<QStringList> availableTimeZones() override { co_return zones; }

    // Set to none to act as a system that cannot tell its zone.
    std::optional<QString> zoneName;
    QStringList zones{QStringLiteral("Asia/Dhaka"), QStringLiteral("UTC")};
};

} // namespace vk::test
