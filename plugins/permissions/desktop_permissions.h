#pragma once

#include "platform/permissions.h"

namespace vk::plugins {

// A desktop program holds every permission it asks for.
class DesktopPermissions : public Permissions {
public:
    QCoro::Task<PermissionStatus> status(Permission) override { co_return PermissionStatus::Granted; }
    QCoro::Task<PermissionStatus> request(Permission) override { co_return PermissionStatus::Granted; }
};

} // namespace vk::plugins
