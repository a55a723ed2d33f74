#pragma once

#include <QCoroTask>
#include <QString>

namespace vk {

// The business name shown instead of the product name ("custom_app_name"; read only).
class AppNameStore {
public:
    static constexpr const char *kKey = "custom_app_name";
    static constexpr const char *kDefaultName = "Varno Kelto";

    // Trimmed stored name; the product name when absent, blank or unreadable.
    static QCoro::Task<QString> loadName();
};

} // namespace vk
