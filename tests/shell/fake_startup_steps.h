/*
 * Replaces the start-up steps with a record of the calls made, so a test can check their order and
 * number. Fields set beforehand choose the delays, the saved user, the gate result and the lock
 * answers. The sign-in state is shared: checkSavedSession fills it, resetSignIn clears it, and
 * isAuthenticated and currentUser report it. Those two queries leave no entry, so asking them does
 * not disturb the recorded order.
 */
#pragma once

#include "app/main/startup_steps.h"

#include <QCoroTimer>
#include <QLabel>
#include <QStringList>

#include <chrono>
#include <deque>
#include <stdexcept>

namespace vk::test {

using namespace std::chrono_literals;

// Start-up steps that write what they are asked into a log.
class FakeStartupSteps : public StartupSteps {
public:
    // Some entries carry their argument, such as "startLedgerLoads(5)", and a page that is built
    // adds "land loginPage" or "land dashboardPage".
    QStringList log;

    std::chrono::milliseconds databaseDelay{0};
    std::chrono::milliseconds currencyDelay{0};
    std::optional<StartupUser> savedUser;      // restored by checkSavedSession
    GateResult gateResult = GateResult::go;
    std::optional<QString> gateMessage;        // put on the splash when set
    bool lockEnabled = false;
    bool lockUnreadable = false;
    // Used from front to back, one for each authenticate() call. Once empty, every further call is
    // refused.
    std::deque<LockAnswer> lockAnswers;

    bool authenticated = false;
    std::optional<StartupUser> user;

    void startSync(std::function<void()> onDataChanged) override
    {
        log << QStringLiteral("startSync");
        // Kept and not called, so a test can report changed data at a moment of its choice.
        reload = std::move(onDataChanged);
    }
    QCoro::Task<void> loadMessageLang() override
    {
        log << QStringLiteral("loadMessageLang");
        co_return;
    }
    void lookUpHolders() override { log << QStringLiteral("lookUpHolders"); }
    QCoro::Task<void> openDatabase() override
    {
        log << QStringLiteral("openDatabase");
        // The entry above is written before the wait, so it shows that the step has begun, not
        // that it is done. With no delay the step finishes without suspending.
        if (databaseDelay.count() > 0)
            co_await QCoro::sleepFor(databaseDelay);
    }
    QCoro::Task<void> checkSavedSession() override
    {
        log << QStringLiteral("checkSavedSession");
        if (savedUser) {
            user = savedUser;
            authenticated = true;
        }
        co_return;
    }
    QCoro::Task<void> loadCurrencies(bool withUserIds) override
    {
        log << (withUserIds ? QStringLiteral("loadCurrencies(user)") : QStringLiteral("loadCurrencies(defaults)"));
        // Only the load for a signed-in user can be slowed down; the load of the defaults finishes
        // at once.
        if (withUserIds && currencyDelay.count() > 0)
            co_await QCoro::sleepFor(currencyDelay);
    }
    QCoro::Task<GateResult> checkAppGates(GateHost &host) override
    {
        log << QStringLiteral("checkAppGates");
        // The message reaches the host before the result is returned, so it can be on display when
        // the caller acts on the result.
        if (gateMessage)
            host.setGateMessage(*gateMessage);
        co_return gateResult;
    }
    QCoro::Task<void> showForceUpdateDialog(QWidget *, QString, QString, QString) override { co_return; }
    QCoro::Task<bool> isLockEnabled() override
    {
        log << QStringLiteral("isLockEnabled");
        // Thrown inside the coroutine, so the caller meets the error where it awaits the answer,
        // after the call has been logged.
        if (lockUnreadable)
            throw std::runtime_error("preferences unreadable");
        co_return lockEnabled;
    }
    QCoro::Task<LockAnswer> authenticate() override
    {
        log << QStringLiteral("authenticate");
        // This refusal stands when no answer is queued. With one accepting answer queued, the
        // first call succeeds and the second fails with this message.
        LockAnswer answer{false, QStringLiteral("Authentication failed.")};
        if (!lockAnswers.empty()) {
            answer = lockAnswers.front();
            lockAnswers.pop_front();
        }
        co_return answer;
    }
    bool isAuthenticated() override { return authenticated; }
    std::optional<StartupUser> currentUser() override { return user; }
    void resetSignIn() override
    {
        log << QStringLiteral("resetSignIn");
        authenticated = false;
        user.reset();
    }
    void startLedgerLoads(qint64 userId) override
    {
        log << QStringLiteral("startLedgerLoads(%1)").arg(userId);
    }
    QWidget *makeDashboard() override { return page("dashboardPage"); }
    QWidget *makeLogin() override { return page("loginPage"); }
    QCoro::Task<void> openLaunchTap() override
    {
        log << QStringLiteral("openLaunchTap");
        co_return;
    }
    QCoro::Task<void> fetchRemoteConfig() override
    {
        log << QStringLiteral("fetchRemoteConfig");
        co_return;
    }
    QCoro::Task<void> refreshRemoteConfig() override
    {
        log << QStringLiteral("refreshRemoteConfig");
        co_return;
    }
    QCoro::Task<void> refreshCurrencies() override
    {
        log << QStringLiteral("refreshCurrencies");
        co_return;
    }
    QCoro::Task<void> checkIntegrityAndSync(qint64 userId) override
    {
        log << QStringLiteral("checkIntegrityAndSync(%1)").arg(userId);
        co_return;
    }
    void refreshUiAfterPull() override { log << QStringLiteral("refreshUiAfterPull"); }

    // Compares whole entries: "loadCurrencies" finds nothing, while "loadCurrencies(user)" finds
    // the loads made with user ids.
    int count(const QString &step) const { return int(log.count(step)); }

    std::function<void()> reload;

private:
    // The entry is written when the page is built. The label has no parent, so whoever asked for
    // it has to take it over, and its object name tells a test which page it is.
    QWidget *page(const char *name)
    {
        log << QStringLiteral("land ") + QString::fromLatin1(name);
        auto *label = new QLabel(QString::fromLatin1(name));
        label->setObjectName(QString::fromLatin1(name));
        return label;
    }
};

} // namespace vk::test
