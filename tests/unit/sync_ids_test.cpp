/*
 * Checks identifiers, time stamps and the device identity. Stamps follow an injected clock;
 * DeviceIdentity keeps its value both in a preference store and in memory. The fake store counts
 * writes and can be told to fail, which shows when an identity is really made and what callers get
 * when it cannot be read or stored.
 */
#include "app/utils/sync_ids.h"
#include "platform/platform.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_preferences.h"
#include "tests/support/run_task.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace vk;
using vk::test::runTask;

TEST(SyncIds, UuidsAreVersion4LowerCaseAndDistinct)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 10000; ++i) {
        const QString u = newUuid();
        ASSERT_TRUE(form.match(u).hasMatch()) << u.toStdString();
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 10000);
}

TEST(SyncIds, StampsComeFromTheInjectedClock)
{
    struct Case { qint64 micros; const char *utc; const char *local; };
    // The local offset is 5 h 30 min. Three decimals are written when the time is a whole number
    // of milliseconds, so 999000 gives .999; otherwise there are six, so 5 gives .000005.
    const Case cases[] = {
        {0, "1970-01-01T00:00:00.000Z", "1970-01-01 05:30:00.000"},
        {5, "1970-01-01T00:00:00.000005Z", "1970-01-01 05:30:00.000005"},
        {999000, "1970-01-01T00:00:00.999Z", "1970-01-01 05:30:00.999"},
    };
    auto clock = std::make_shared<test::FakeClock>(0, 5 * 3600 + 1800);
    ScopedProvide<Clock> provide(clock);
    for (const auto &c : cases) {
        clock->set(c.micros);
        EXPECT_EQ(nowUtcIso(), QString::fromLatin1(c.utc));
        EXPECT_EQ(nowLocalStamp(), QString::fromLatin1(c.local));
    }
}

TEST(SyncIds, DeviceIdIsMadeOnceStoredAndReadBack)
{
    auto store = std::make_shared<test::FakePreferenceStore>();
    DeviceIdentity first(store);
    const QString id = runTask(first.get());
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(store->getString(QStringLiteral("device_uuid")), id);
    EXPECT_EQ(runTask(first.get()), id);
    EXPECT_EQ(runTask(first.get()), id);
    EXPECT_EQ(first.cached(), id); // answering from memory keeps the cache
    EXPECT_EQ(store->writes, 1);

    // A new process reads the same identity back.
    DeviceIdentity next(store);
    // next has nothing in memory yet, so this answer has to come from the store.
    EXPECT_EQ(runTask(next.get()), id);

    // An empty stored identity is replaced.
    store->setString(QStringLiteral("device_uuid"), QString());
    DeviceIdentity again(store);
    const QString replaced = runTask(again.get());
    EXPECT_EQ(replaced.size(), 36);
    EXPECT_NE(replaced, id);
}

TEST(SyncIds, OverlappingFirstCallsShareOneIdentity)
{
    auto store = std::make_shared<test::FakePreferenceStore>();
    DeviceIdentity identity(store);
    // Both calls are made before either result is awaited; a second identity would show up as
    // unequal answers or a second write.
    auto a = identity.get();
    auto b = identity.get();
    EXPECT_EQ(runTask(std::move(a)), runTask(std::move(b)));
    EXPECT_EQ(store->writes, 1);
}

TEST(SyncIds, FailingStoreAnswersEmptyAndRecoversLater)
{
    auto store = std::make_shared<test::FakePreferenceStore>();
    DeviceIdentity identity(store);
    store->failReads = true;
    EXPECT_EQ(runTask(identity.get()), QString());
    store->failReads = false;
    store->failWrites = true;
    // An identity that could not be saved is neither returned nor cached. The failure is not
    // remembered either, so the call after the store recovers makes a real identity.
    EXPECT_EQ(runTask(identity.get()), QString());
    EXPECT_EQ(identity.cached(), QString());
    store->failWrites = false;
    const QString id = runTask(identity.get());
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(identity.cached(), id);
}
