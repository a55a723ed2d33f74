#pragma once

#include "platform/permissions.h"

#include <QHash>
#include <QList>

namespace vk::test {

// Every permission granted unless the test says otherwise; requests are kept.
class FakePermissions : public Permissions {
public:
    QCoro::Task<PermissionStatus> status(Permission permission) override
    {
        co_return statuses.value(permission, PermissionStatus::Granted);
    }
    QCoro::Task<PermissionStatus> request(Permission permission) override
    {
        requested.append(permission);
        co_return statuses.value(permission, PermissionStatus::Granted);
    }

    QHash<Permission, PermissionStatus> statuses;
    QList<Permission> requested;
};

} // namespace vk::test
