#pragma once

#include "app/models/user_model.h"

#include <functional>

class QWidget;

namespace vk {

class AppScope;

// The question after an online sign-in or a registration: restore the cloud backup or
// skip it. Either way ends in land() while the screen is still shown.
struct RestorePromptOptions {
    // "welcome_back" after a sign-in, "welcome_new" after a registration.
    const char *messageKey = "welcome_back";
    std::function<void()> land;
};

void showRestoreBackupPrompt(QWidget *screen, AppScope &scope, const UserModel &user, RestorePromptOptions options);

} // namespace vk
