/*
 * Builds client devices against an in-process fake server and gives sync tests the helpers to
 * drive them. A Device wires preferences, identity, database, API client, connectivity and engine
 * together in its constructor, each piece taking the ones made before it. Tests start work on the
 * engine, finish coroutines with run() or poll with waitFor(), then compare local rows with those
 * the server holds. Several devices can share one fixture's server, which is how they see each
 * other's data. A Device must still own an engine when it is destroyed.
 */
#pragma once

#include "app/database/db_helper.h"
#include "app/services/api_service.h"
#include "app/services/remote_config_service.h"
#include "app/services/sync_service.h"
#include "app/utils/server_clock.h"
#include "app/utils/sync_ids.h"
#include "platform/connectivity_monitor.h"
#include "tests/fakes/fake_server.h"
#include "tests/support/fake_preferences.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vk::test {

using namespace std::chrono_literals;

// A connectivity monitor the test switches by hand.
class FakeConnectivity : public ConnectivityMonitor {
public:
    QCoro::Task<std::optional<QList<ConnectionKind>>> checkConnectivity() override
    {
        // A copy: QCoro moves from an lvalue given to co_return.
        std::optional<QList<ConnectionKind>> now = kinds;
        co_return now;
    }
    // The new kinds are stored before they are reported, so a listener that calls
    // checkConnectivity() in response gets the same answer it was just told.
    void set(QList<ConnectionKind> now)
    {
        kinds = std::move(now);
        reportConnectivity(kinds);
    }
    QList<ConnectionKind> kinds{ConnectionKind::Wifi};
};

inline SyncTimings fastSyncTimings()
{
    return SyncTimings{.debounce = 150ms, .period = 60ms};
}

// One installation: its own database file, preferences, identity, server client and
// engine, all talking to the shared fake server.
struct Device {
    // `requestLimit`: how long the client waits for one request before it gives up.
    // `clock`: the device's own clock (none: the platform's), which its stamps correct
    // by what the server's replies tell.
    Device(FakeServer &server, SyncTimings timings = fastSyncTimings(), int pushSliceRows = 500,
           std::chrono::milliseconds requestLimit = 3s, std::shared_ptr<Clock> clock = nullptr)
    {
        prefs = std::make_shared<FakePreferenceStore>();
        identity = std::make_shared<DeviceIdentity>(prefs);
        // Without a clock serverClock stays null, and both the database and the API client are
        // handed that null. With one, both share a single ServerClock, so what the client learns
        // from replies also corrects the database's stamps.
        if (clock)
            serverClock = std::make_shared<ServerClock>(clock);
        // The lambda captures this copy of the path, not the Device.
        const QString path = dir.path();
        db = std::make_unique<DBHelper>(DBHelperOptions{
            .candidateDirs = [path] { return QStringList{path}; },
            .deviceIdentity = identity,
            .clock = clock,
            .serverClock = serverClock,
            .preferences = prefs,
        });
        config = std::make_shared<RemoteConfigService>(RemoteConfigOptions{
            .preferences = prefs,
            .configUrl = server.remoteConfigUrl(),
            .timings = RemoteConfigTimings{.requestLimit = 500ms, .retryPause = 50ms, .refreshLimit = 1s},
        });
        api = std::make_shared<ApiClient>(ApiClientOptions{
            .preferences = prefs,
            .deployment = server.deploymentSettings(),
            .timings = ApiTimings{.requestLimit = requestLimit, .retryPause = 20ms, .backupLimit = 3s},
            .remoteConfig = config,
            .serverClock = serverClock,
        });
        net = std::make_shared<FakeConnectivity>();
        // The engine gets plain pointers to the database and the API client, so both must outlive
        // it.
        sync = std::make_unique<SyncService>(SyncServiceOptions{
            .db = db.get(),
            .api = api.get(),
            .preferences = prefs,
            .connectivity = net,
            .timings = timings,
            .pushSliceRows = pushSliceRows,
        });
    }

    // Lets work still under way finish before the engine and its database go.
    ~Device()
    {
        // Dereferenced without a check: a test that resets sync has to put a new engine in place
        // before the Device goes out of scope.
        sync->stopPeriodicSync();
        QElapsedTimer timer;
        timer.start();
        // A pending debounce counts too, since its run has not started yet and would otherwise
        // begin during teardown. The wait ends after about 10 seconds even if work remains.
        while ((sync->activeOperations() > 0 || sync->debouncePending()) && timer.elapsed() < 10000)
            spin(std::chrono::milliseconds(10));
    }
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    // A signed-in user row as sign-in leaves it.
    qint64 addUser(qint64 id, const QString &email)
    {
        UserModel user{.id = id, .email = email, .name = QStringLiteral("Owner")};
        return runTask(db->insertUser(user));
    }

    // Members are destroyed in reverse order: the engine goes first and this directory last, after
    // the database whose file lies in it. Keep that order when adding members.
    QTemporaryDir dir;
    std::shared_ptr<FakePreferenceStore> prefs;
    std::shared_ptr<DeviceIdentity> identity;
    std::shared_ptr<ServerClock> serverClock; // null: the process's
    std::unique_ptr<DBHelper> db;
    std::shared_ptr<RemoteConfigService> config;
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<FakeConnectivity> net;
    std::unique_ptr<SyncService> sync;
};

class SyncFixture : public ::testing::Test {
protected:
    template <class T>
    static T run(QCoro::Task<T> task)
    {
        return runTask(std::move(task), 30s);
    }
    // Overload resolution prefers this non-template form for Task<void>; other result types take
    // the template above.
    static void run(QCoro::Task<void> task) { runTask(std::move(task), 30s); }

    // The condition is tested before the time, so one that already holds succeeds even with a zero
    // limit, and it gets a last test after the final pause. With the default 5s it is polled
    // roughly every 5 ms.
    static bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit = 5s)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > limit.count())
                return false;
            spin(5ms);
        }
        return true;
    }

    // A missing row and a status without text both give an empty string, so check the row itself
    // where the difference matters.
    static QString statusOf(const std::optional<RowMap> &row)
    {
        return row ? row->value(QStringLiteral("sync_status")).textForm().value_or(QString()) : QString();
    }

    // Gives 0 when the id cannot be parsed.
    static qint64 idOf(const RowMap &row)
    {
        return SyncService::_parseRowId(row.value(QStringLiteral("id"))).value_or(0);
    }

    static QString text(const RowMap &row, const char *key)
    {
        return row.value(QString::fromLatin1(key)).textForm().value_or(QString());
    }

    // The server row with that uuid, if any.
    std::optional<RowMap> serverRow(const QString &table, const QString &uuid) const
    {
        // The first match is returned as a copy, so call again to see later changes on the server.
        for (const RowMap &row : server.rows(table))
            if (text(row, "uuid") == uuid)
                return row;
        return std::nullopt;
    }

    // Belongs to the fixture, so each test starts with a new server, and it outlives the devices
    // declared in the test body.
    FakeServer server;
};

} // namespace vk::test
