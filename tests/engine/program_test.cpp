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

#include <elf.h>

#include <algorithm>
#include <cstring>

namespace {

// A copy of the program in a folder of its own, with `library` as its data/app.so
// (none when empty).
struct Installation {
    // The folder and all in it go when this object does, so an Installation must outlive both the
    // run and the reading of its report.
    QTemporaryDir dir;
    QString program;

    // mkpath makes data on the way to data/assets, so the folder is there even without a library.
    // A test that passes an empty path can then write a data/app.so of its own into it.
    explicit Installation(const QString &library)
    {
        // The program is copied and not started in place because it reports looking for the app
        // library in the data folder beside itself, and each test needs a different one there.
        program = dir.filePath(QStringLiteral("varno_kelto"));
        QFile::copy(QStringLiteral(VK_PROGRAM), program);
        QDir(dir.path()).mkpath(QStringLiteral("data/assets"));
        if (!library.isEmpty())
            QFile::link(library, dir.filePath(QStringLiteral("data/app.so")));
    }
};

// The defaults are also the result of a run that timed out: exit code -1 and no crash. Only the
// exit code and the output tell such a run from a good one.
struct RunResult {
    int exitCode = -1;
    bool crashed = false;
    QString output;
};

// Starts from the test's own environment, so paths the program needs to load its libraries stay
// set, and replaces only the window platform.
QProcessEnvironment offscreen()
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Starts the program and waits for its end, at most limitMs. The result holds standard output and
// standard error in one text, and callers should look at crashed before exitCode.
RunResult run(const Installation &at, const QStringList &arguments, const QString &report,
              QProcessEnvironment env = offscreen(), int limitMs = 60000)
{
    QProcess process;
    // A profile of the run's own: one program runs per profile, and other runs of the
    // program on this machine must not meet this one there.
    if (env.value(QStringLiteral("XDG_CONFIG_HOME")) == qEnvironmentVariable("XDG_CONFIG_HOME")) {
        // Reached when the caller left XDG_CONFIG_HOME as the test process has it, which includes
        // unset on both sides, as both then read as empty. A caller that sets its own value keeps
        // its own HOME and data folder too.
        env.insert(QStringLiteral("HOME"), at.dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), at.dir.filePath(QStringLiteral("home/data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), at.dir.filePath(QStringLiteral("home/config")));
    }
    // The test app library reads this variable when its window is shown and writes its findings to
    // that path.
    env.insert(QStringLiteral("VK_TEST_APP_REPORT"), report);
    process.setProcessEnvironment(env);
    // The diagnostic lines go to standard error, so the channels are merged for the tests to find
    // them in output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(at.program, arguments);
    RunResult result;
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        // The killed process is waited for as well, so it has ended before the QProcess object
        // goes and before the caller removes the folder it ran in.
        process.waitForFinished();
        result.output = QStringLiteral("timed out");
        return result;
    }
    // The exit code means something only after a normal exit, so the crash is noted separately.
    result.crashed = process.exitStatus() != QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

} // namespace

// The test app closes its own window after writing the report, so the run ends without help. The
// second argument holds a blank and the third non-ASCII letters, so an argument split or decoded
// wrongly on its way to the app shows up.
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
    // Keeps the reported order and drops interfaces that are not in the list above, so others may
    // stand between them. A missing, doubled or swapped plug-in interface makes the two lists
    // differ.
    QStringList seenPlugins;
    for (const auto &name : seen.value(QStringLiteral("interfaces")).toArray())
        if (pluginInterfaces.contains(name.toString()))
            seenPlugins.append(name.toString());
    EXPECT_EQ(seenPlugins, pluginInterfaces);
}

// The cases fail at successive steps: no file at the path, a file the loader refuses for an
// undefined function, and a file that loads but lacks vk_app_main. In each of them the program
// must end by itself with 1 and say something under its tag.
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

// Lines of the output that are diagnostic lines as written: their tag first.
QStringList engineLines(const QString &output)
{
    // A line with anything before the tag is dropped, so a message that gained a prefix counts as
    // missing in the tests that use this.
    QStringList out;
    for (const QString &line : output.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("[Engine] ")))
            out.append(line);
    return out;
}

// An installation without a library is the shortest way to one known message. The whole list is
// compared, so a second tagged line fails the test as much as a changed one.
TEST(Program, DiagnosticLinesReachStderrExactlyAsWritten)
{
    Installation at({});
    const RunResult result = run(at, {}, at.dir.filePath(QStringLiteral("report.json")));
    EXPECT_EQ(engineLines(result.output),
              QStringList{QStringLiteral("[Engine] App library not found: ") + at.dir.filePath(QStringLiteral("data/app.so"))})
        << result.output.toStdString();
    // Searched in the whole output and not just in the tagged lines, as a prefixed line would have
    // been filtered out above.
    EXPECT_FALSE(result.output.contains(QStringLiteral("vk.diag")));
}

// Where the last loadable segment of a library file ends (what follows is debug
// information and section headers, which loading never reads).
qint64 loadableEnd(const QByteArray &bytes)
{
    // The headers are copied out because the byte array promises no alignment for these structs.
    // The caller must pass a complete 64-bit ELF file, as offsets from the header are followed as
    // they stand.
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.constData(), sizeof header);
    qint64 end = 0;
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, bytes.constData() + header.e_phoff + i * sizeof segment, sizeof segment);
        // The end is offset plus size in the file, not in memory. A segment at 8192 with 768 bytes
        // in the file ends at 8960, and the largest such end wins, whatever the order of the
        // segments.
        if (segment.p_type == PT_LOAD)
            end = std::max<qint64>(end, qint64(segment.p_offset + segment.p_filesz));
    }
    return end;
}

TEST(Program, RefusesACutShortAppLibraryWithoutCrashing)
{
    QFile whole(QStringLiteral(VK_TEST_APP));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const qint64 end = loadableEnd(bytes);
    // With more than 4096 loadable bytes, the cut at half still leaves at least 2048. That is well
    // past the 64-byte ELF header, so the first two cases can meet the segment message and not the
    // header one.
    ASSERT_GT(end, 4096);
    const struct {
        const char *name;
        QByteArray content;
        const char *why;
    } cases[] = {
        {"cut inside its code", bytes.left(end / 2), "cut off: a loadable segment ends at byte "},
        {"cut one byte short", bytes.left(end - 1), "cut off: a loadable segment ends at byte "},
        {"cut in the header", bytes.left(40), "not an ELF file, or cut off in its header"},
        {"empty", QByteArray(), "not an ELF file, or cut off in its header"},
        {"not a library", QByteArray("#!/bin/sh\necho hi\n"), "not an ELF file, or cut off in its header"},
    };
    for (const auto &c : cases) {
        // Made without a library so that the path is free. The damaged bytes go into a new file
        // there, never through a link into the real test library.
        Installation at({});
        const QString library = at.dir.filePath(QStringLiteral("data/app.so"));
        QFile out(library);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.content);
        // Closing writes out what is still buffered, so the program finds the full content of the
        // case on disk.
        out.close();
        const RunResult result = run(at, {}, at.dir.filePath(QStringLiteral("report.json")));
        EXPECT_FALSE(result.crashed) << c.name << ": " << result.output.toStdString();
        EXPECT_EQ(result.exitCode, 1) << c.name << ": " << result.output.toStdString();
        const QStringList lines = engineLines(result.output);
        // Asserted and not just expected, because the next check reads the first line.
        ASSERT_EQ(lines.size(), 1) << c.name << ": " << result.output.toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[Engine] App library is not a complete shared library: ")
                                        + library + QStringLiteral(" (") + QString::fromLatin1(c.why)))
            << c.name << ": " << lines[0].toStdString();
    }
}

// A good app library is installed, so the missing display is the only thing that can stop the
// program.
TEST(Program, EndsWithOneAndAClearLineWhenThereIsNoDisplay)
{
    Installation at(QStringLiteral(VK_TEST_APP));
    const struct {
        const char *name;
        const char *display; // null: unset
    } cases[] = {{"no display named", nullptr}, {"display without a server", ":8731"}};
    for (const auto &c : cases) {
        // Not offscreen() here: that platform needs no display and would let the program run. With
        // the other variables removed too, DISPLAY alone decides the case.
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DISPLAY"));
        if (c.display)
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        const RunResult result = run(at, {}, at.dir.filePath(QStringLiteral("report.json")), env);
        EXPECT_FALSE(result.crashed) << c.name << ": " << result.output.toStdString();
        EXPECT_EQ(result.exitCode, 1) << c.name << ": " << result.output.toStdString();
        const QStringList lines = engineLines(result.output);
        ASSERT_EQ(lines.size(), 1) << c.name << ": " << result.output.toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[Engine] No display to show the window on"))) << c.name;
    }
}

TEST(Program, ReadsAndWritesAPreferenceFirstThingAtStart)
{
    // Nothing registers the version info, folders or store before the app asks.
    Installation at(QStringLiteral(VK_TEST_APP));
    // One home for both launches, so the second finds what the first stored. Its config folder
    // differs from the test process's, which makes run() leave these variables alone.
    QTemporaryDir home;
    auto env = offscreen();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("VK_TEST_APP_PREFERENCE"), QStringLiteral("launch_count"));
    const QString report = at.dir.filePath(QStringLiteral("report.json"));
    // The app reads the value, reports it and stores it plus one. The first launch finds nothing
    // and reports 0, the second reports the 1 left by the first.
    for (qint64 launch = 0; launch < 2; ++launch) {
        // Without this a second launch that wrote nothing would be judged by the first one's
        // report.
        QFile::remove(report);
        const RunResult result = run(at, {}, report, env, 15000);
        ASSERT_FALSE(result.crashed) << result.output.toStdString();
        ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << result.output.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("preferenceBefore")).toInteger(),
                  launch);
    }
}
