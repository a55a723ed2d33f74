/*
 * Checks how the app lock turns a verifier's answers into a result, and how its on/off setting is
 * stored. The tests set the answers of a fake verifier or preference store first, run one task to
 * its end and then look at the result and at what the fake recorded. A result pairs an optional
 * message with a success flag, and the message is absent on success.
 */
#include "app/services/app_lock_service.h"

#include "platform/fakes/fake_user_verifier.h"
#include "tests/support/fake_preferences.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

using K = VerificationKind;

// Several kinds share one text: missing and unavailable hardware read the same, as do a failed
// check and a cancelled one. A description is shown only for OtherError, and only if it isn't
// blank; "socket closed" from Failure is replaced by the general text.
TEST(AppLock, OutcomesBecomeMessages)
{
    const QString noHardware = QStringLiteral("No biometric hardware. Please set a device screen lock PIN instead.");
    const QString failed = QStringLiteral("Authentication failed. Please try again.");
    struct Case {
        K kind;
        const char *description;
        AppLockResult expected;
    };
    const Case cases[] = {
        {K::Verified, "", {std::nullopt, true}},
        {K::NotVerified, "", {QStringLiteral("Authentication cancelled."), false}},
        {K::UserCancelled, "user pressed cancel", {QStringLiteral("Authentication cancelled."), false}},
        {K::NoCredential, "",
         {QStringLiteral("No screen lock found. Please set a PIN, pattern or password in device settings first."), false}},
        {K::NotEnrolled, "",
         {QStringLiteral("No fingerprint or face enrolled. Add one in device settings, or use screen lock PIN."), false}},
        {K::NoHardware, "", {noHardware, false}},
        {K::HardwareUnavailable, "busy", {noHardware, false}},
        {K::LockedOut, "", {QStringLiteral("Too many attempts. Please wait and try again."), false}},
        {K::PermanentlyLockedOut, "", {QStringLiteral("Biometrics locked. Unlock with your device PIN first."), false}},
        {K::OtherError, "Group policy has disabled the authentication device.",
         {QStringLiteral("Group policy has disabled the authentication device."), false}},
        {K::OtherError, "  ", {failed, false}},
        {K::Failure, "socket closed", {failed, false}},
    };
    for (const Case &c : cases) {
        const VerificationOutcome outcome{c.kind, QString::fromLatin1(c.description)};
        // The kind is printed as a number, to tell which row failed.
        EXPECT_EQ(AppLockService::resultFor(outcome), c.expected) << static_cast<int>(c.kind);
    }
}

// One yes is enough, but both questions need an answer. True with false gives true, while true
// with no answer gives false.
TEST(AppLock, CanUseLockNeedsBothAnswers)
{
    struct Case {
        std::optional<bool> biometrics;
        std::optional<bool> supported;
        bool usable;
    };
    const Case cases[] = {
        {true, true, true},   {true, false, true},   {false, true, true}, {false, false, false},
        {std::nullopt, true, false}, {true, std::nullopt, false},
    };
    for (const Case &c : cases) {
        // A new verifier for each row keeps one row's answers out of the next.
        auto verifier = std::make_shared<test::FakeUserVerifier>();
        verifier->biometrics = c.biometrics;
        verifier->deviceSupported = c.supported;
        EXPECT_EQ(test::runTask(AppLockService::canUseLock(verifier)), c.usable)
            << c.biometrics.value_or(-1) << "/" << c.supported.value_or(-1);
    }
}

// After a cancelled prompt the service has to return and not ask again, hence the exact count of
// one request.
TEST(AppLock, AsksOnceWithTheUnlockReason)
{
    auto verifier = std::make_shared<test::FakeUserVerifier>();
    verifier->outcome = {K::UserCancelled, {}};
    EXPECT_EQ(test::runTask(AppLockService::authenticateDetailed(verifier)),
              (AppLockResult{QStringLiteral("Authentication cancelled."), false}));
    ASSERT_EQ(verifier->requests.size(), 1);
    const VerificationRequest &r = verifier->requests[0];
    EXPECT_EQ(r.reason, QStringLiteral("Unlock Varno Kelto"));
    // The request isn't limited to biometrics, which fits the messages that point users to a
    // screen lock PIN.
    EXPECT_FALSE(r.biometricOnly);
    EXPECT_TRUE(r.sticky);
    EXPECT_TRUE(r.sensitiveTransaction);
}

// The order matters: the first read has to happen before anything is stored, to show that an unset
// preference counts as off.
TEST(AppLock, EnabledPreference)
{
    auto prefs = std::make_shared<test::FakePreferenceStore>();
    EXPECT_FALSE(test::runTask(AppLockService::isEnabled(prefs)));
    test::runTask(AppLockService::setEnabled(true, prefs));
    EXPECT_TRUE(test::runTask(AppLockService::isEnabled(prefs)));
    // Reads the store directly, because the key is a contract with saved settings: under another
    // name, an earlier choice would no longer be found.
    EXPECT_EQ(prefs->getBool(QStringLiteral("app_lock_enabled")), true);
    // A failed read has to surface as an error. Returning false would look the same as a user who
    // had switched the lock off.
    prefs->failReads = true;
    EXPECT_THROW(test::runTask(AppLockService::isEnabled(prefs)), PreferenceError);
}

} // namespace
} // namespace vk
