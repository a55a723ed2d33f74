#include "platform/json_preference_store.h"
#include "tests/support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vk;

TEST(JsonPreferences, TypedValuesSurviveAReopen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Co/Prod/preferences.json"));
    {
        JsonPreferenceStore store(path);
        store.setString(QStringLiteral("s"), QStringLiteral("টাকা"));
        store.setBool(QStringLiteral("b"), true);
        store.setInt(QStringLiteral("i"), 42);
        store.setDouble(QStringLiteral("d"), 2.5);
        store.setStringList(QStringLiteral("l"), {QStringLiteral("x"), QStringLiteral("y")});
        store.setString(QStringLiteral("gone"), QStringLiteral("1"));
        store.remove(QStringLiteral("gone"));
    }
    JsonPreferenceStore store(path);
    EXPECT_EQ(store.getString(QStringLiteral("s")), QStringLiteral("টাকা"));
    EXPECT_EQ(store.getBool(QStringLiteral("b")), true);
    EXPECT_EQ(store.getInt(QStringLiteral("i")), 42);
    EXPECT_EQ(store.getDouble(QStringLiteral("d")), 2.5);
    EXPECT_EQ(store.getStringList(QStringLiteral("l")), (QStringList{"x", "y"}));
    EXPECT_FALSE(store.contains(QStringLiteral("gone")));
    // A read of another type answers none rather than a converted value.
    EXPECT_FALSE(store.getInt(QStringLiteral("s")).has_value());
    EXPECT_FALSE(store.getString(QStringLiteral("i")).has_value());
}

TEST(JsonPreferences, WriteFailureIsRaisedAndKeepsTheOldValue)
{
    QTemporaryDir dir;
    // A regular file where the folder should be blocks it, even for root.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    JsonPreferenceStore store(dir.filePath(QStringLiteral("blocked/preferences.json")));
    EXPECT_THROW(store.setString(QStringLiteral("k"), QStringLiteral("v")), PreferenceError);
    EXPECT_FALSE(store.contains(QStringLiteral("k")));
}

TEST(JsonPreferences, DamagedFileIsKeptAsideNotLost)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{not json");
    f.close();
    test::LogCapture log;
    JsonPreferenceStore store(path);
    EXPECT_FALSE(store.contains(QStringLiteral("k")));
    const auto aside = QDir(dir.path()).entryList({QStringLiteral("preferences.json.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{not json"));
    EXPECT_EQ(log.startingWith(QStringLiteral("[Prefs] Damaged preferences file moved to ")).size(), 1);
}
