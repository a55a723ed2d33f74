/*
 * Stores the lock's on/off preference and turns one user verification into a result with a message
 * for the user. The preference half and the verification half share nothing: authenticateDetailed
 * doesn't look at the stored setting, so combining the two is up to the caller. A verification
 * flows from the chosen verifier through resultFor, which finds the outcome's kind in a single
 * table of messages.
 */
#include "app/services/app_lock_service.h"

#include "app/utils/diagnostics.h"
#include "platform/platform.h"
#include "platform/preference_store.h"
#include "platform/services.h"

#include <array>
#include <utility>

namespace vk {

namespace {

const QString kCancelled = QStringLiteral("Authentication cancelled.");
const QString kFailed = QStringLiteral("Authentication failed. Please try again.");

// Outcome to message; none: the facility's own description (else kFailed).
struct Mapping {
    VerificationKind kind;
    bool ok;
    std::optional<QString> message;
};

const std::array<Mapping, 11> &mappings()
{
    // Built on the first call; the rows copy kCancelled and kFailed, so those must be initialised
    // by then. A new kind needs both a row and a larger array size.
    static const std::array<Mapping, 11> table{{
        {VerificationKind::Verified, true, std::nullopt},
        {VerificationKind::NotVerified, false, kCancelled},
        {VerificationKind::UserCancelled, false, kCancelled},
        {VerificationKind::NoCredential, false,
         QStringLiteral("No screen lock found. Please set a PIN, pattern or password in device settings first.")},
        {VerificationKind::NotEnrolled, false,
         QStringLiteral("No fingerprint or face enrolled. Add one in device settings, or use screen lock PIN.")},
        {VerificationKind::NoHardware, false,
         QStringLiteral("No biometric hardware. Please set a device screen lock PIN instead.")},
        {VerificationKind::HardwareUnavailable, false,
         QStringLiteral("No biometric hardware. Please set a device screen lock PIN instead.")},
        {VerificationKind::LockedOut, false, QStringLiteral("Too many attempts. Please wait and try again.")},
        {VerificationKind::PermanentlyLockedOut, false,
         QStringLiteral("Biometrics locked. Unlock with your device PIN first.")},
        {VerificationKind::OtherError, false, std::nullopt},
        {VerificationKind::Failure, false, kFailed},
    }};
    return table;
}

PreferenceStore &storeOr(const std::shared_ptr<PreferenceStore> &store)
{
    // Returns a plain reference, so the caller has to keep its shared pointer for as long as it
    // uses the store.
    return store ? *store : preferences();
}

std::shared_ptr<UserVerifier> verifierOr(std::shared_ptr<UserVerifier> verifier)
{
    // Can still be null when no verifier is registered, which both callers check before use.
    return verifier ? std::move(verifier) : Platform::get<UserVerifier>();
}

} // namespace

const QString AppLockService::kEnabledKey = QStringLiteral("app_lock_enabled");

QCoro::Task<bool> AppLockService::isEnabled(std::shared_ptr<PreferenceStore> store)
{
    co_return storeOr(store).getBool(kEnabledKey).value_or(false);
}

QCoro::Task<void> AppLockService::setEnabled(bool on, std::shared_ptr<PreferenceStore> store)
{
    storeOr(store).setBool(kEnabledKey, on);
    co_return;
}

QCoro::Task<bool> AppLockService::canUseLock(std::shared_ptr<UserVerifier> verifier)
{
    const auto v = verifierOr(std::move(verifier));
    if (!v)
        co_return false;
    try {
        const std::optional<bool> biometrics = co_await v->canCheckBiometrics();
        const std::optional<bool> supported = co_await v->isDeviceSupported();
        // Both questions must have an answer: biometrics true with support unknown still gives
        // false.
        if (!biometrics || !supported)
            co_return false;
        co_return *biometrics || *supported;
    } catch (const std::exception &e) {
        diag(QStringLiteral("[AppLock] Could not ask for user verification: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
}

QCoro::Task<AppLockResult> AppLockService::authenticateDetailed(std::shared_ptr<UserVerifier> verifier)
{
    const auto v = verifierOr(std::move(verifier));
    if (!v)
        co_return AppLockResult{kFailed, false};
    VerificationRequest request;
    request.reason = QStringLiteral("Unlock Varno Kelto");
    // Other means than biometrics are accepted, in line with canUseLock, where device support
    // alone is enough.
    request.biometricOnly = false;
    request.sticky = true;
    request.sensitiveTransaction = true;
    try {
        const VerificationOutcome outcome = co_await v->authenticate(std::move(request));
        co_return resultFor(outcome);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[AppLock] Verification failed: ") + QString::fromUtf8(e.what()));
        co_return AppLockResult{kFailed, false};
    }
}

AppLockResult AppLockService::resultFor(const VerificationOutcome &outcome)
{
    for (const Mapping &m : mappings()) {
        if (m.kind != outcome.kind)
            continue;
        if (m.ok)
            return {std::nullopt, true};
        if (m.message)
            return {m.message, false};
        // In the table above only OtherError is neither ok nor given a message. Its description is
        // trimmed, so " Sensor busy " is shown as "Sensor busy" and a blank one becomes kFailed.
        const QString own = outcome.description.trimmed();
        return {own.isEmpty() ? kFailed : own, false};
    }
    // A kind without a row counts as a failure, so a newly added kind can't unlock the app by
    // accident.
    return {kFailed, false};
}

} // namespace vk
