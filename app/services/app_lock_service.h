#pragma once

#include "platform/user_verifier.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace vk {

class PreferenceStore;

struct AppLockResult {
    std::optional<QString> message; // for the user; none when verified
    bool ok = false;

    bool operator==(const AppLockResult &) const = default;
};

// The app lock: a preference and the operating system's user verification. There
// is no way around the verification: the lock opens only on a verified user.
class AppLockService {
public:
    AppLockService() = delete;

    static const QString kEnabledKey; // "app_lock_enabled"

    // Preference failures reach the caller (PreferenceError).
    static QCoro::Task<bool> isEnabled(std::shared_ptr<PreferenceStore> store = {});
    static QCoro::Task<void> setEnabled(bool on, std::shared_ptr<PreferenceStore> store = {});

    // Biometrics usable, or else user verification supported; false when either
    // question fails or no verifier is registered. Never raises.
    static QCoro::Task<bool> canUseLock(std::shared_ptr<UserVerifier> verifier = {});
    // One verification with the app's unlock reason. Never raises.
    static QCoro::Task<AppLockResult> authenticateDetailed(std::shared_ptr<UserVerifier> verifier = {});

    // The result a verification outcome comes to.
    static AppLockResult resultFor(const VerificationOutcome &outcome);
};

} // namespace vk
