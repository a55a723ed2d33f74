/*
 * A user verifier for tests that asks nobody: by default biometrics are available, the device is
 * supported and the user is verified, and a test changes the public fields to act out other cases.
 */
#pragma once

#include "platform/user_verifier.h"

#include <QList>

namespace vk::test {

// Answers what the test sets; every request is kept.
class FakeUserVerifier : public UserVerifier {
public:
    QCoro::Task<std::optional<bool>> canCheckBiometrics() override { co_return biometrics; }
    QCoro::Task<std::optional<bool>> isDeviceSupported() override { co_return deviceSupported; }
    QCoro::Task<VerificationOutcome> authenticate(VerificationRequest request) override
    {
        requests.append(std::move(request));
        co_return outcome;
    }

    // Optional, so a test can answer none as well as false.
    std::optional<bool> biometrics = true;
    std::optional<bool> deviceSupported = true;
    VerificationOutcome outcome{.kind = VerificationKind::Verified, .description = {}};
    QList<VerificationRequest> requests;
};

} // namespace vk::test
