#include "platform/json_preference_store.h"
#include "tests/support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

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

#ifdef Q_OS_UNIX
// The file holds the API key and the saved sign-in: owner-only whatever the umask, on
// the first write and every rewrite, and a folder left open by an earlier build closes.
TEST(JsonPreferences, FileAndFolderAreForTheirOwnerOnly)
{
    const mode_t before = ::umask(022);
    QTemporaryDir dir;
    auto mode = [](const QString &path) {
        struct stat st {};
        // Octal text, so a failure reads as a mode.
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? QString::number(st.st_mode & 0777, 8).toStdString()
                                                                      : std::string("none");
    };
    const QString fresh = dir.filePath(QStringLiteral("Co/Prod/preferences.json"));
    JsonPreferenceStore store(fresh);
    store.setString(QStringLiteral("api_key"), QStringLiteral("k"));
    EXPECT_EQ(mode(fresh), "600");
    EXPECT_EQ(mode(dir.filePath(QStringLiteral("Co/Prod"))), "700");
    EXPECT_EQ(mode(dir.filePath(QStringLiteral("Co"))), "700");
    store.setString(QStringLiteral("api_key"), QStringLiteral("k2"));
    EXPECT_EQ(mode(fresh), "600");

    // As an earlier build left them: 0644 in 0755.
    const QString old = dir.filePath(QStringLiteral("Old/preferences.json"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Old"))));
    ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("Old"))).constData(), 0755);
    QFile file(old);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"saved_user_id":5})");
    file.close();
    ::chmod(QFile::encodeName(old).constData(), 0644);
    JsonPreferenceStore earlier(old);
    earlier.setString(QStringLiteral("api_key"), QStringLiteral("k"));
    EXPECT_EQ(mode(old), "600");
    EXPECT_EQ(mode(dir.filePath(QStringLiteral("Old"))), "700");
    EXPECT_EQ(earlier.getInt(QStringLiteral("saved_user_id")), 5);
    ::umask(before);
}
#endif

// Two stores on one file (a second program, a stale copy): a write changes only the
// keys it names, so a key the other removed stays removed, and its values are seen.
TEST(JsonPreferences, AWriteKeepsWhatAnotherStoreChanged)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    JsonPreferenceStore first(path);
    first.setInt(QStringLiteral("saved_user_id"), 43);
    first.setString(QStringLiteral("language"), QStringLiteral("bn"));
    JsonPreferenceStore second(path);
    ASSERT_EQ(second.getInt(QStringLiteral("saved_user_id")), 43);

    second.remove(QStringLiteral("saved_user_id"));
    second.setString(QStringLiteral("api_key"), QStringLiteral("k"));
    first.setString(QStringLiteral("last_sync_time"), QStringLiteral("2026-12-17T10:00:00.000Z"));
    first.remove(QStringLiteral("gone"));

    JsonPreferenceStore reread(path);
    EXPECT_FALSE(reread.contains(QStringLiteral("saved_user_id")));
    EXPECT_EQ(reread.getString(QStringLiteral("api_key")), QStringLiteral("k"));
    EXPECT_EQ(reread.getString(QStringLiteral("language")), QStringLiteral("bn"));
    EXPECT_EQ(reread.getString(QStringLiteral("last_sync_time")), QStringLiteral("2026-12-17T10:00:00.000Z"));
    // The writer's own reads follow the file it wrote.
    EXPECT_FALSE(first.contains(QStringLiteral("saved_user_id")));
    EXPECT_EQ(first.getString(QStringLiteral("api_key")), QStringLiteral("k"));
}
