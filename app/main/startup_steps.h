#pragma once

#include "app/main/start_gate.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

class QWidget;

namespace vk {

// The signed-in user as the start-up sequence sees it.
struct StartupUser {
    std::optional<qint64> id{};
    bool guest = false;
};

// What one app-lock verification came to: none as message on success.
struct LockAnswer {
    bool ok = false;
    std::optional<QString> message{};
};

// A start that cannot go on: the splash shows `text` and the sequence stops there;
// what() is the diagnostic. The text is made for the view that shows it, in the
// interface language, again at each language change.
class StartupStop : public std::runtime_error {
public:
    using Text = std::function<QString(QObject *view)>;
    StartupStop(const QString &diagnostic, Text text)
        : std::runtime_error(diagnostic.toStdString()), text(std::move(text))
    {
    }
    Text text;
};

// The operations the start-up sequence is made of. The sequence (SplashScreen) owns
// their order, time limits and error handling; the application binds them to the real
// services, and tests bind them to fakes that write a step log. Operations may throw:
// the sequence takes its error path then.
class StartupSteps {
public:
    virtual ~StartupSteps() = default;

    // Starts the synchronisation engine's periodic run and installs its reload callback.
    virtual void startSync(std::function<void()> onDataChanged) = 0;
    // Throws StartupStop when the deployment settings cannot be used.
    virtual void checkDeployment() {}
    virtual QCoro::Task<void> loadMessageLang() = 0;
    // Looks up the sign-in, currency, ledger and notes holders, in this order.
    virtual void lookUpHolders() = 0;
    // Throws StartupStop when the ledger cannot be opened.
    virtual QCoro::Task<void> openDatabase() = 0;
    virtual QCoro::Task<void> checkSavedSession() = 0;
    // With the current user's currency ids (withUserIds) or the defaults.
    virtual QCoro::Task<void> loadCurrencies(bool withUserIds) = 0;
    virtual QCoro::Task<GateResult> checkAppGates(GateHost &host) = 0;
    virtual QCoro::Task<void> showForceUpdateDialog(QWidget *context, QString url, QString versionLine,
                                                    QString message) = 0;
    // Throws when the setting cannot be read.
    virtual QCoro::Task<bool> isLockEnabled() = 0;
    virtual QCoro::Task<LockAnswer> authenticate() = 0;

    // The sign-in state: a signed-in user or a guest.
    virtual bool isAuthenticated() = 0;
    virtual std::optional<StartupUser> currentUser() = 0;
    // Back to signed out in memory (the saved sign-in stays for the next start).
    virtual void resetSignIn() = 0;
    virtual void startLedgerLoads(qint64 userId) = 0;
    // Where this start moved a damaged preference file aside (its settings were reset).
    virtual std::optional<QString> settingsMovedAside() { return std::nullopt; }

    virtual QWidget *makeDashboard() = 0;
    virtual QWidget *makeLogin() = 0;

    // Work after landing; each may be slow or fail.
    virtual QCoro::Task<void> openLaunchTap() = 0;
    virtual QCoro::Task<void> fetchRemoteConfig() = 0;
    virtual QCoro::Task<void> refreshRemoteConfig() = 0;
    virtual QCoro::Task<void> refreshCurrencies() = 0;
    virtual QCoro::Task<void> checkIntegrityAndSync(qint64 userId) = 0;
    // The synchronisation engine's reload callback.
    virtual void refreshUiAfterPull() = 0;
};

} // namespace vk
