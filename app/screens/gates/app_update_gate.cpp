/*
 * Decides for whom the version check runs and leaves the check and its dialogs to
 * AppVersionDialogs. The sign-in state comes from one shared reader, asked anew on each call.
 * After a sign-in a missing user, a guest or a failed read passes without a check; on the
 * dashboard a missing user is still checked, without a role, and only a failed read stops the
 * check.
 */
#include "app/screens/gates/app_update_gate.h"

#include "app/providers/auth_provider.h"
#include "app/screens/gates/app_version_dialogs.h"
#include "app/widgets/overlay_dialog.h"

#include <QPointer>

#include <exception>
#include <stdexcept>

namespace vk {

namespace {

GateUserReader &userReader()
{
    // Created on first use, so it exists no matter how early the reader is installed.
    static GateUserReader reader;
    return reader;
}

std::optional<GateUser> readUser()
{
    const GateUserReader &reader = userReader();
    return reader ? reader() : std::nullopt;
}

} // namespace

void AppUpdateGate::setUserReader(GateUserReader reader)
{
    userReader() = std::move(reader);
}

GateUserReader AppUpdateGate::readerFor(AuthProvider *auth)
{
    return [holder = QPointer<AuthProvider>(auth)]() -> std::optional<GateUser> {
        // Thrown rather than returned as none, because enforceOnDashboard() still runs the check
        // for a missing user but skips it when the read fails.
        if (!holder)
            throw std::runtime_error("the sign-in state is gone");
        const std::optional<UserModel> &user = holder->currentUser();
        if (!user)
            return std::nullopt;
        return GateUser{user->role, holder->isGuest()};
    };
}

QCoro::Task<bool> AppUpdateGate::enforceWithLoader(QWidget *context)
{
    QPointer<QWidget> screen = context;
    QPointer<ProgressOverlay> loader;
    if (screen)
        loader = ProgressOverlay::showOver(screen);
    bool result = true;
    try {
        result = co_await enforceAfterLogin(context);
    } catch (const std::exception &) {
        result = true;
    }
    // enforceAfterLogin() also waits for its dialogs, so the overlay stays until those are
    // answered. Both pointers are tested again because either widget may be destroyed during the
    // wait.
    if (loader && screen)
        loader->dismiss();
    co_return result;
}

QCoro::Task<bool> AppUpdateGate::enforceAfterLogin(QWidget *context)
{
    std::optional<GateUser> user;
    try {
        user = readUser();
    } catch (const std::exception &) {
        co_return true;
    }
    if (!user || user->isGuest)
        co_return true;
    co_return co_await AppVersionDialogs::enforceLogin(context, user->role);
}

QCoro::Task<void> AppUpdateGate::enforceOnDashboard(QWidget *context)
{
    std::optional<GateUser> user;
    try {
        user = readUser();
    } catch (const std::exception &) {
        co_return;
    }
    // A named local: g++ 12 destroys a conditional temporary of a co_await expression twice.
    std::optional<QString> role;
    if (user)
        role = user->role;
    co_await AppVersionDialogs::enforceDashboard(context, std::move(role));
}

} // namespace vk
