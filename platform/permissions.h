/*
 * Defines how the program queries and requests system permissions, as coroutines whose status the
 * caller awaits.
 */
#pragma once

#include <QCoroTask>

namespace vk {

enum class Permission { Notifications, ExactAlarms, Photos, Storage };
enum class PermissionStatus { Granted, Denied, PermanentlyDenied, Restricted };

// Run-time permissions of the operating system.
class Permissions {
public:
    // Platform files the implementation under this text, so no other interface may use it.
    static constexpr const char *kInterface = "vk.permissions";
    virtual ~Permissions() = default;
    virtual QCoro::Task<PermissionStatus> status(Permission permission) = 0;
    virtual QCoro::Task<PermissionStatus> request(Permission permission) = 0;
};

} // namespace vk
