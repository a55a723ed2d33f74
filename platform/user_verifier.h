#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

namespace vk {

struct VerificationRequest {
    QString reason;
    bool biometricOnly = false;
    bool sticky = true;
    bool sensitiveTransaction = true;
};

// What one verification came to. Everything past NotVerified is an error of the
// verification facility; Failure is anything else that went wrong on the way.
enum class VerificationKind {
    Verified,
    NotVerified,
    UserCancelled,
    NoCredential,
    NotEnrolled,
    NoHardware,
    HardwareUnavailable,
    LockedOut,
    PermanentlyLockedOut,
    OtherError,
    Failure,
};

struct VerificationOutcome {
    VerificationKind kind = VerificationKind::Failure;
    QString description; // the facility's own words, may be empty
};

// Local user verification (biometrics or the device credential).
class UserVerifier {
public:
    static constexpr const char *kInterface = "vk.user_verification";
    virtual ~UserVerifier() = default;
    // Each question answers none when it could not be asked.
    virtual QCoro::Task<std::optional<bool>> canCheckBiometrics() = 0;
    virtual QCoro::Task<std::optional<bool>> isDeviceSupported() = 0;
    virtual QCoro::Task<VerificationOutcome> authenticate(VerificationRequest request) = 0;
};

} // namespace vk
