#pragma once

#include "app/services/api_service.h"
#include "app/services/remote_config_service.h"
#include "tests/fakes/fake_server.h"
#include "tests/support/fake_preferences.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <functional>
#include <vector>

namespace vk::test {

using namespace std::chrono_literals;

// A fake server with a client and a remote configuration pointed at it, all with
// short limits. The pause between attempts keeps its real length: tests measure it.
class ApiFixture : public ::testing::Test {
protected:
    static ApiTimings fastTimings()
    {
        return ApiTimings{.requestLimit = 700ms, .retryPause = 300ms, .backupLimit = 800ms};
    }
    static RemoteConfigTimings fastConfigTimings()
    {
        return RemoteConfigTimings{.requestLimit = 600ms, .retryPause = 100ms, .refreshLimit = 1500ms};
    }

    void SetUp() override
    {
        config = std::make_shared<RemoteConfigService>(RemoteConfigOptions{
            .preferences = prefs, .configUrl = server.remoteConfigUrl(), .timings = fastConfigTimings()});
        api = makeClient();
    }

    // Work the callers stopped waiting for ends before its server goes, so no late
    // line lands in the next test.
    void TearDown() override
    {
        EXPECT_TRUE(waitFor([&] { return settled(); }, 5s));
    }

    bool settled() const
    {
        for (const auto &client : clients)
            if (client->pendingOperations() > 0)
                return false;
        return config->pendingOperations() == 0;
    }

    std::shared_ptr<ApiClient> makeClient(std::optional<DeploymentSettings> deployment = std::nullopt)
    {
        auto client = std::make_shared<ApiClient>(
            ApiClientOptions{.preferences = prefs,
                             .deployment = deployment.value_or(server.deploymentSettings()),
                             .timings = fastTimings(),
                             .remoteConfig = config});
        clients.push_back(client);
        return client;
    }

    template <class T>
    static T run(QCoro::Task<T> task)
    {
        return runTask(std::move(task), 20s);
    }

    // Spins the event loop until the condition holds or the limit passes.
    static bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit = 3s)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > limit.count())
                return false;
            spin(10ms);
        }
        return true;
    }

    static qint64 gapMs(const JournalEntry &a, const JournalEntry &b)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(b.at - a.at).count();
    }

    FakeServer server;
    std::shared_ptr<FakePreferenceStore> prefs = std::make_shared<FakePreferenceStore>();
    std::shared_ptr<RemoteConfigService> config;
    std::shared_ptr<ApiClient> api;
    std::vector<std::shared_ptr<ApiClient>> clients;
};

} // namespace vk::test
