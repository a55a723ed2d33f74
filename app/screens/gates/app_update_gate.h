#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace vk {

class AuthProvider;

// What the gates read of the sign-in state.
struct GateUser {
    std::optional<QString> role;
    bool isGuest = false;
};

// Reads the sign-in state once, without listening: none without a current user.
// It may throw when the state cannot be read.
using GateUserReader = std::function<std::optional<GateUser>()>;

// The version gate run with the signed-in user's role: after a sign-in or a
// registration, and on the dashboard.
class AppUpdateGate {
public:
    AppUpdateGate() = delete;

    // The application installs its reader; without one there is no current user.
    static void setUserReader(GateUserReader reader);
    // Reads the current user's role and guest flag; a holder that is gone counts as
    // a state that cannot be read.
    static GateUserReader readerFor(AuthProvider *auth);

    // Runs enforceAfterLogin under a progress overlay that cannot be dismissed.
    // True when the user may go on (also after any error).
    static QCoro::Task<bool> enforceWithLoader(QWidget *context);
    // No user, a guest or an unreadable state: true without a check.
    static QCoro::Task<bool> enforceAfterLogin(QWidget *context);
    // Gates a guest like any user; an unreadable state shows nothing.
    static QCoro::Task<void> enforceOnDashboard(QWidget *context);
};

} // namespace vk
