#pragma once

#include "app/services/app_version_service.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace vk {

// The dialogs that carry a version decision to the user, and the two gates built
// on them. A context is any view of the window to cover; a context that is gone
// by the time a dialog would open shows nothing.
class AppVersionDialogs {
public:
    AppVersionDialogs() = delete;

    // Cannot be dismissed and never closes itself: false once it is taken away.
    static QCoro::Task<bool> showForceUpdateDialog(QWidget *context, QString updateUrl, QString versionLine,
                                                   std::optional<QString> message = std::nullopt);
    // Cannot be dismissed; "Retry" decides again and closes it once the app is no
    // longer switched off. True when it closed that way.
    static QCoro::Task<bool> showMaintenanceDialog(QWidget *context, std::optional<QString> role);
    // A click outside or "Later" closes it; "Update" opens the link, then closes it.
    static QCoro::Task<void> showOptionalUpdateDialog(QWidget *context, QString updateUrl);

    // The dialog of the role's outcome; nothing for administrators or a gone screen.
    static QCoro::Task<void> enforceDashboard(QWidget *context, std::optional<QString> role);
    // True when the user may go on.
    static QCoro::Task<bool> enforceLogin(QWidget *context, std::optional<QString> role);
};

} // namespace vk
