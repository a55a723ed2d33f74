/*
 * Pins down how the reminder service behaves where local notifications do not exist: it settles on
 * a time zone, declines to schedule or cancel, and still answers questions about pending
 * reminders. It is used through static functions and its state outlives a test, so the fixture
 * resets it before and after each one. A scoped provider puts a fake in place of the system's time
 * zone.
 */
#include "app/services/party_notification_service.h"

#include "platform/fakes/fake_local_time_zone.h"
#include "platform/platform.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

using PNS = PartyNotificationService;

class PartyNotificationTest : public ::testing::Test {
protected:
    void SetUp() override { PNS::resetForTesting(); }
    void TearDown() override { PNS::resetForTesting(); }
};

TEST_F(PartyNotificationTest, TimeZoneLineAndItsFallback)
{
    struct Case {
        std::optional<QString> zone;
        const char *line;
        // The zone expected after init; the default is the fallback that a failed lookup leads to.
        QString used = QStringLiteral("Asia/Dhaka");
    };
    // Offsets are in milliseconds: six hours are 6 × 3,600,000 = 21,600,000.
    const Case cases[] = {
        {QStringLiteral("Asia/Dhaka"), "[Notify] timezone: Asia/Dhaka offset=21600000"},
        // Valid, though Qt's list of zones (as the fake's) leaves it out.
        {QStringLiteral("Etc/UTC"), "[Notify] timezone: Etc/UTC offset=0", QStringLiteral("Etc/UTC")},
        {QStringLiteral("Europe/Atlantis"),
         "[Notify] timezone lookup failed (unknown time zone Europe/Atlantis), using Asia/Dhaka"},
        {std::nullopt, "[Notify] timezone lookup failed (the system named no time zone), using Asia/Dhaka"},
    };
    for (const Case &c : cases) {
        // Without this reset init would do nothing from the second case on.
        PNS::resetForTesting();
        ScopedProvide<LocalTimeZone> zone(std::make_shared<test::FakeLocalTimeZone>(c.zone));
        test::LogCapture log;
        test::runTask(PNS::init());
        test::runTask(PNS::init()); // once per process
        // Exactly one line after two calls shows that the second init did nothing.
        EXPECT_EQ(log.lines(), QStringList{QString::fromLatin1(c.line)});
        EXPECT_EQ(PNS::localZone(), c.used);
        EXPECT_TRUE(PNS::initialised());
    }
}

TEST_F(PartyNotificationTest, NothingIsEverScheduledHere)
{
    ScopedProvide<LocalTimeZone> zone(std::make_shared<test::FakeLocalTimeZone>());
    test::LogCapture log;
    EXPECT_FALSE(test::runTask(PNS::cancelPartyReminder(7)));
    EXPECT_TRUE(log.contains(QStringLiteral("[Notify] cancel failed: Local notifications are not available on this platform.")));
    EXPECT_EQ(PNS::lastError(), QStringLiteral("Local notifications are not available on this platform."));

    PartyModel party;
    party.id = 7;
    EXPECT_EQ(test::runTask(PNS::schedulePartyReminder(party, QStringLiteral("৳ 120.00"), QStringLiteral("Receivable"),
                                                       QDateTime::currentDateTime().addDays(1))),
              ReminderResult::unsupported);
    EXPECT_TRUE(log.contains(QStringLiteral("[Notify] Local reminders need Android or iOS.")));
    // An unsupported reminder is not counted as an error, and the attempt also clears the one left
    // by the failed cancel.
    EXPECT_EQ(PNS::lastError(), std::nullopt);
    EXPECT_EQ(PNS::lastScheduledAt(), std::nullopt);

    const QSet<int> pending = test::runTask(PNS::pendingNotificationIds());
    EXPECT_TRUE(pending.isEmpty());
    EXPECT_FALSE(PNS::hasPendingIn(pending, 7));
    // The set is made by hand, since the service reports no pending ids here; it shows that the
    // party's id is matched through idForParty.
    EXPECT_TRUE(PNS::hasPendingIn({PNS::idForParty(7)}, 7));
    EXPECT_FALSE(test::runTask(PNS::hasPendingReminder(7)));
    EXPECT_EQ(test::runTask(PNS::consumeLaunchTap()), std::nullopt);
    EXPECT_TRUE(test::runTask(PNS::canUseExactAlarms()));
    // Negative ids, ids beyond 32 bits and the smallest value, which has no positive counterpart,
    // must all give a stable id of zero or more.
    for (qint64 id : {qint64(0), qint64(1), qint64(-5), qint64(1) << 40, std::numeric_limits<qint64>::min()}) {
        EXPECT_GE(PNS::idForParty(id), 0) << id;
        EXPECT_EQ(PNS::idForParty(id), PNS::idForParty(id));
    }
}

TEST_F(PartyNotificationTest, NavigatorKeyFollowsTheAttachedNavigator)
{
    auto navigator = std::make_unique<QObject>();
    PNS::navigatorKey().attach(navigator.get());
    EXPECT_EQ(PNS::navigatorKey().currentObject(), navigator.get());
    EXPECT_EQ(PNS::navigatorKey().current<QObject>(), navigator.get());
    // The key does not own the navigator: once that is destroyed, it answers null instead of a
    // dangling pointer.
    navigator.reset();
    EXPECT_EQ(PNS::navigatorKey().currentObject(), nullptr);
}

} // namespace
} // namespace vk
