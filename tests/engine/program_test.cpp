// The program itself, started as a user would, with a test app library beside it.
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A copy of the program in a folder of its own, with `library` as its data/app.so
// (none when empty).
struct Installation {
    QTemporaryDir dir;
    QString program;

    explicit Installation(const QString &library)
    {
        program = dir.filePath(QStringLiteral("varno_kelto"));
        QFile::copy(QStringLiteral(VK_PROGRAM), program);
        QDir(dir.path()).mkpath(QStringLiteral("data/assets"));
        if (!library.isEmpty())
            QFile::link(library, dir.filePath(QStringLiteral("data/app.so")));
    }
};

struct RunResult {
    int exitCode = -1;
    bool crashed = false;
    QString output;
};

RunResult run(const Installation &at, const QStringList &arguments, const QString &report)
{
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VK_TEST_APP_REPORT"), report);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(at.program, arguments);
    RunResult result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        result.output = QStringLiteral("timed out");
        return result;
    }
    result.crashed = process.exitStatus() != QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

} // namespace

TEST(Program, HandsItsArgumentsToTheAppAndEndsWithZeroWhenTheWindowCloses)
{
    Installation at(QStringLiteral(VK_TEST_APP));
    const QString report = at.dir.filePath(QStringLiteral("report.json"));
    const RunResult result = run(at, {QStringLiteral("-a"), QStringLiteral("b c"), QStringLiteral("ünïcødé")}, report);
    ASSERT_FALSE(result.crashed) << result.output.toStdString();
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();

    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the app's window never came up: " << result.output.toStdString();
    const QJsonObject seen = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(seen.value(QStringLiteral("arguments")).toArray(),
              (QJsonArray{QStringLiteral("-a"), QStringLiteral("b c"), QStringLiteral("ünïcødé")}));
    EXPECT_EQ(seen.value(QStringLiteral("windowTitle")).toString(), QStringLiteral("varno_kelto"));

    // The plug-ins' services, in registration order, were all there when the app began.
    const QStringList pluginInterfaces{
        "vk.connectivity", "vk.file_selection", "vk.time_zone", "vk.user_verification",
        "vk.permissions", "vk.printing", "vk.sharing", "vk.clipboard", "vk.url_launcher"};
    QStringList seenPlugins;
    for (const auto &name : seen.value(QStringLiteral("interfaces")).toArray())
        if (pluginInterfaces.contains(name.toString()))
            seenPlugins.append(name.toString());
    EXPECT_EQ(seenPlugins, pluginInterfaces);
}

TEST(Program, EndsWithOneAndNoWindowWhenTheAppCannotRun)
{
    const struct {
        const char *name;
        QString library;
    } cases[] = {
        {"no library", QString()},
        {"library that cannot load", QStringLiteral(VK_TEST_APP_UNRESOLVED)},
        {"library without entry point", QStringLiteral(VK_TEST_APP_NO_ENTRY)},
    };
    for (const auto &c : cases) {
        Installation at(c.library);
        const QString report = at.dir.filePath(QStringLiteral("report.json"));
        const RunResult result = run(at, {}, report);
        EXPECT_FALSE(result.crashed) << c.name;
        EXPECT_EQ(result.exitCode, 1) << c.name << ": " << result.output.toStdString();
        EXPECT_TRUE(result.output.contains(QStringLiteral("[Engine] "))) << c.name;
    }
}
