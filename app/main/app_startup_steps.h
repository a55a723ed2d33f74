#pragma once

#include "app/main/start_gate.h"
#include "app/main/startup_steps.h"

#include <QPromise>

#include <memory>

namespace vk {

class AppScope;
class AuthProvider;
class StartHold;

// The start-up sequence's steps on the real services of a scope.
class AppStartupSteps : public StartupSteps {
public:
    explicit AppStartupSteps(AppScope &scope);

    void startSync(std::function<void()> onDataChanged) override;
    void checkDeployment() override;
    QCoro::Task<void> loadMessageLang() override;
    void lookUpHolders() override;
    QCoro::Task<void> openDatabase() override;
    QCoro::Task<void> checkSavedSession() override;
    QCoro::Task<void> loadCurrencies(bool withUserIds) override;
    QCoro::Task<GateResult> checkAppGates(GateHost &host) override;
    QCoro::Task<void> showForceUpdateDialog(QWidget *context, QString url, QString versionLine, QString message) override;
    QCoro::Task<bool> isLockEnabled() override;
    QCoro::Task<LockAnswer> authenticate() override;
    bool isAuthenticated() override;
    std::optional<StartupUser> currentUser() override;
    void resetSignIn() override;
    void startLedgerLoads(qint64 userId) override;
    std::optional<QString> settingsMovedAside() override;
    QWidget *makeDashboard() override;
    QWidget *makeLogin() override;
    QCoro::Task<void> openLaunchTap() override;
    QCoro::Task<void> fetchRemoteConfig() override;
    QCoro::Task<void> refreshRemoteConfig() override;
    QCoro::Task<void> refreshCurrencies() override;
    QCoro::Task<void> checkIntegrityAndSync(qint64 userId) override;
    void refreshUiAfterPull() override;

    // An administrator: signed in, with a role that contains "admin" in any case.
    static bool _isAdmin(const AuthProvider &auth);

private:
    void releaseHoldAfterFrame();

    AppScope &m_scope;
    // The restored sign-in's background work, held until the first screen is drawn.
    std::shared_ptr<StartHold> m_hold;
    // The start gate's reads of this run, started with the holders' lookup.
    // The gate's reads, sent after the window's first frame (or by the gate itself).
    struct GateReads {
        std::unique_ptr<QCoro::Task<std::optional<GateSettings>>> task;
        QPromise<void> drawn; // finished once the reads may go
    };
    std::shared_ptr<GateReads> m_gateReads;
};

} // namespace vk
