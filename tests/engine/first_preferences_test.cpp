// The process's default preference store, asked for before anything is registered.
#include "platform/platform.h"
#include "platform/services.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

TEST(FirstPreferenceRead, AnswersInAFreshProcessWithNothingRegistered)
{
    // The child is this program started again, so its registry is empty.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QTemporaryDir home;
            qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(QStringLiteral("data")).toUtf8());
            qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toUtf8());
            if (!vk::Platform::providedInterfaces().isEmpty())
                std::_Exit(3);
            alarm(10); // a hang ends the child with SIGALRM
            vk::PreferenceStore &prefs = vk::preferences();
            prefs.setString(QStringLiteral("probe"), QStringLiteral("kept"));
            const bool kept = prefs.getString(QStringLiteral("probe")) == QStringLiteral("kept")
                              && QFile::exists(vk::defaultPreferencesPath());
            std::_Exit(kept ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}
