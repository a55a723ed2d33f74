#pragma once

#include "app/utils/row_map.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace vk {

class AppScope;
class AuthProvider;

// What a guest's device holds, named in the warning before it is erased.
struct GuestDataCount {
    int parties = 0;
    int entries = 0;
};

// What the sign-out flow reaches. fromScope() wires the scope's holders and engine;
// tests replace members with fakes.
struct SignOutDeps {
    AuthProvider *auth = nullptr;
    std::function<QCoro::Task<int>(qint64 userId)> countPendingRows;
    std::function<QCoro::Task<QList<RowMap>>(QString table, qint64 userId)> pendingRows;
    std::function<QCoro::Task<bool>()> isOnline;
    std::function<QCoro::Task<bool>(qint64 userId)> backupToCloud;
    std::function<GuestDataCount()> guestData;
    // The sign-in page that becomes the only route.
    std::function<QWidget *()> loginPage;

    static SignOutDeps fromScope(AppScope &scope);
};

enum class SignOutOutcome {
    signedOut, // the device is emptied and the sign-in page is the only route
    kept,      // the user stayed signed in (cancelled, or a dialog answered so)
    abandoned, // the screen went away during the flow; nothing more was done
};

// Signing out from a screen (settings, profile): a confirmation, then, for an account
// with unsynced rows, backup passes under a progress overlay (three per series) or the
// dialogs that say what would be lost; a guest is told that every local row goes.
// Every step after a wait ends the flow when the screen is gone.
QCoro::Task<SignOutOutcome> confirmSignOut(QWidget *screen, SignOutDeps deps);

} // namespace vk
