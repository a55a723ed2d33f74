/*
 * Checks that a DashboardFlows run which is still waiting for an answer falls silent once the
 * object is deleted. Each case starts one flow on fake services with delayed answers, once with
 * the object kept and once with it deleted right after the start. Signals and follow-up calls are
 * counted: the kept run must produce at least one, the freed run none. The counts made by the
 * fakes live in a shared Record, which their coroutines keep alive by themselves.
 */
#include "app/providers/app_scope.h"
#include "app/providers/auth_provider.h"
#include "app/screens/dashboard/dashboard_flows.h"
#include "app/services/ads_service.h"
#include "app/services/password_verifier.h"
#include "app/utils/async.h"
#include "platform/platform.h"
#include "tests/sync/sync_fixture.h"

#include <QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace vk::test {
namespace {

using namespace std::chrono_literals;

// What the fakes saw; a fake's coroutine may outlive the flows that started it.
struct Record {
    int finished = 0;
    int followUps = 0;
};

// The timer lives in the coroutine's frame and so lasts as long as the wait. This suspension is
// the gap in which the test deletes the flows.
QCoro::Task<void> pause()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(150ms);
    co_await timer;
}

// The count rises only after the pause, which tells the test that the answer did come. The record
// is taken by value, since a reference could dangle while the coroutine is suspended.
template <class T>
QCoro::Task<T> slowly(std::shared_ptr<Record> r, T answer)
{
    co_await pause();
    ++r->finished;
    co_return answer;
}

QCoro::Task<void> followUp(std::shared_ptr<Record> r)
{
    ++r->followUps;
    co_return;
}

QCoro::Task<int> noPending() { co_return 0; }
QCoro::Task<bool> online() { co_return true; }

class DashboardFlowsTest : public SyncFixture {
protected:
    void SetUp() override
    {
        // The device comes first because the preferences, the client and the scope are all built
        // from its parts.
        device = std::make_unique<Device>(server);
        prefs.emplace(device->prefs);
        client.emplace(device->api);
        scope = std::make_unique<AppScope>(AppScopeOptions{
            .auth = {.db = device->db.get(), .sync = device->sync.get(), .api = device->api.get(),
                     .preferences = device->prefs, .ads = &ads, .passwordCost = PasswordCost::minimum()},
            .db = device->db.get(),
            .api = device->api.get(),
            .sync = device->sync.get()});
        UserModel user;
        user.id = 5;
        user.email = QStringLiteral("admin@example.com");
        user.role = QStringLiteral("admin");
        scope->auth().setCurrentUser(user);
        // The throttle is static and outlives any one flows object, so a refresh from an earlier
        // run could hold back the next one.
        DashboardFlows::resetRemoteLinkThrottle();
    }

    void TearDown() override
    {
        // Background work may still use the scope and the device, so it gets up to 15 s to run out
        // before the scope is dropped, ahead of the device.
        waitFor([this] { return scope->auth().backgroundTasks() == 0 && device->sync->activeOperations() == 0; }, 15s);
        scope.reset();
    }

    // Every answer waits a little, so the flows can be freed while it is on its way.
    DashboardServices services(const std::shared_ptr<Record> &r)
    {
        DashboardServices s;
        s.auth = &scope->auth();
        s.nowMicros = [] { return qint64(1'000'000'000'000); };
        s.isOnline = [] { return online(); };
        s.serverFullBackup = [r](QString) { return slowly(r, QJsonObject{{"status", "success"}}); };
        s.forcedSync = [r](qint64) { return slowly(r, SyncResult{.outcome = SyncOutcome::done}); };
        s.countPendingRows = [](qint64) { return noPending(); };
        // The closed account case needs this false answer.
        s.ensureActiveAccount = [r] { return slowly(r, false); };
        s.refreshRemoteLink = [r] { return slowly(r, true); };
        s.checkIntegrityAndSync = [r](qint64) { return followUp(r); };
        s.readSettings = [r](QStringList) {
            return slowly(r, std::optional<QHash<QString, QString>>(
                                 QHash<QString, QString>{{"notice_status", "active"}, {"notice_text", "Closed"}}));
        };
        s.pendingReminderIds = [r] { return slowly(r, QSet<int>{1}); };
        // Far above the 150 ms pause, so the account answer arrives before the limit.
        s.timings.accountCheckLimit = 5s;
        return s;
    }

    AdsService ads;
    std::unique_ptr<Device> device;
    std::optional<ScopedProvide<PreferenceStore>> prefs;
    std::optional<ScopedApiClient> client;
    std::unique_ptr<AppScope> scope;
};

// A run that ends after its owner is gone tells nothing and starts nothing more; the
// same run with the owner kept does tell, so the fakes surely answer.
TEST_F(DashboardFlowsTest, ARunEndingAfterItsOwnerIsGoneTellsNothing)
{
    const struct {
        const char *name;
        QCoro::Task<void> (DashboardFlows::*start)();
    } cases[] = {
        {"server backup", &DashboardFlows::kickServerBackup},
        {"manual sync", &DashboardFlows::triggerManualSync},
        {"closed account", &DashboardFlows::enforceAppGate},
        {"launch notices", &DashboardFlows::checkLaunchNotices},
        {"reminders", &DashboardFlows::rereadReminders},
        {"backend link", &DashboardFlows::refreshRemoteLink},
    };
    for (const auto &c : cases) {
        for (const bool freed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (freed ? ", freed" : ", kept"));
            DashboardFlows::resetRemoteLinkThrottle();
            auto record = std::make_shared<Record>();
            const DashboardServices s = services(record);
            auto *flows = new DashboardFlows(s, scope->currencies(), scope->ledger(), scope->notes(),
                                             [record] { return followUp(record); });
            QObject listener;
            int told = 0;
            // A braced list needs one pointer type, so only signals with the same signature can
            // share this loop.
            for (auto signal : {&DashboardFlows::backupFailed, &DashboardFlows::accountClosed,
                                &DashboardFlows::manualSyncRefusedOffline, &DashboardFlows::remindersChanged})
                QObject::connect(flows, signal, &listener, [&told] { ++told; });
            QObject::connect(flows, &DashboardFlows::backupAnswered, &listener, [&told] { ++told; });
            QObject::connect(flows, &DashboardFlows::manualSyncFinished, &listener, [&told] { ++told; });
            QObject::connect(flows, &DashboardFlows::noticeDue, &listener, [&told] { ++told; });
            // The flow runs up to its first real wait and then returns here, so the delete below
            // strikes while an answer is pending.
            detach((flows->*c.start)(), QStringLiteral("Test"));
            if (freed)
                delete flows;
            if (freed) {
                // Without a finished answer the zero counts would prove nothing.
                ASSERT_TRUE(waitFor([&] { return record->finished > 0; }));
                spin(400ms); // past any answer a further step would wait for
                EXPECT_EQ(told, 0);
                EXPECT_EQ(record->followUps, 0);
            } else {
                // Either count will do, since a flow may end in a signal or in a follow-up call.
                EXPECT_TRUE(waitFor([&] { return told + record->followUps > 0; }));
                spin(400ms);
                delete flows;
            }
        }
    }
}

} // namespace
} // namespace vk::test
