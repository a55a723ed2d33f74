#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace vk {

class PreferenceStore;

struct RemoteConfigTimings {
    std::chrono::milliseconds requestLimit{15000};
    std::chrono::milliseconds retryPause{2000};
    std::chrono::milliseconds refreshLimit{20000};
};

struct RemoteConfigOptions {
    std::shared_ptr<PreferenceStore> preferences; // null: the process store
    std::optional<QString> configUrl;             // none: the deployment's address
    RemoteConfigTimings timings;
};

// Fetches the operator's configuration file and keeps its server address and API key
// in the preferences `remote_server_url` and `remote_server_api`.
class RemoteConfigService {
public:
    static constexpr const char *kServerUrlKey = "remote_server_url";
    static constexpr const char *kServerApiKey = "remote_server_api";

    explicit RemoteConfigService(RemoteConfigOptions options = {});
    ~RemoteConfigService();
    RemoteConfigService(const RemoteConfigService &) = delete;
    RemoteConfigService &operator=(const RemoteConfigService &) = delete;

    // The process's instance, made on first use.
    static RemoteConfigService &instance();
    static std::shared_ptr<RemoteConfigService> sharedInstance();
    // Replaces the process's instance (tests); null puts a fresh default one in.
    static std::shared_ptr<RemoteConfigService> setInstance(std::shared_ptr<RemoteConfigService> service);

    // True when a configuration is stored afterwards (at once, without a request,
    // when one was stored already and `force` is false).
    QCoro::Task<bool> fetchAndSaveConfig(bool force = false);
    // Both preferences present, whatever their content.
    bool hasConfig();
    std::optional<QString> getServerUrl();
    std::optional<QString> getServerApiKey();
    // A forced fetch stored an address or key that differs from before.
    QCoro::Task<bool> refreshIfChanged();

    // Fetches still running, those whose callers stopped waiting included.
    int pendingOperations() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace vk
