#pragma once

#include "platform/user_verifier.h"

namespace vk::plugins {

// This desktop has no user verification the program can ask for: both questions
// answer no (so the app lock is not offered) and a verification finds no hardware.
class UnavailableUserVerifier : public UserVerifier {
public:
    QCoro::Task<std::optional<bool>> canCheckBiometrics() override { co_return false; }
    QCoro::Task<std::optional<bool>> isDeviceSupported() override { co_return false; }
    QCoro::Task<VerificationOutcome> authenticate(VerificationRequest) override
    {
        co_return VerificationOutcome{
            .kind = VerificationKind::NoHardware,
            .description = QStringLiteral("User verification is not available on this system."),
        };
    }
};

} // namespace vk::plugins
