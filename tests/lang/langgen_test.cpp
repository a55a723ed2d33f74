// The generator must stop the build on a broken table.

#include "tests/lang/qstring_stream.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct LanggenRun {
    int exitCode = -1;
    QString errors;
    QString output;
};

// Runs the generator as a separate process on one table and gathers its exit code, its error text
// and the file it wrote. All files sit in a temporary directory that is removed on return, so the
// output has to be read before that. If the table can't be written, the result keeps exit code -1,
// which matches neither the 0 nor the 1 the tests expect.
LanggenRun runLanggen(const QByteArray &table)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("texts.tsv"));
    const QString out = dir.filePath(QStringLiteral("out.cpp"));
    QFile file(in);
    if (!file.open(QIODevice::WriteOnly) || file.write(table) != table.size())
        return {};
    // Closing flushes the buffered bytes, so the generator reads the complete table.
    file.close();
    QProcess p;
    p.start(QStringLiteral(VK_LANGGEN), {in, out});
    p.waitForFinished(30000);
    LanggenRun r{p.exitCode(), QString::fromUtf8(p.readAllStandardError()), {}};
    QFile generated(out);
    if (generated.open(QIODevice::ReadOnly))
        r.output = QString::fromUtf8(generated.readAll());
    return r;
}

const QByteArray kHeader = "key\ten\tbn\tar\thi\n";

} // namespace

TEST(Langgen, RefusesBrokenTables)
{
    struct Case {
        const char *rows;
        const char *message;
    };
    const Case cases[] = {
        {"a\tA\tঅ\tأ\tअ\na\tB\tব\tب\tब\n", "3: error: duplicate key `a` (first on line 2)"},
        {"a\tA\tঅ\tأ\n", "`a` (hi): missing text"},
        {"a\tA\t\tأ\tअ\n", "`a` (bn): missing text"},
        {"a\tA {n}\tঅ {m}\tأ {n}\tअ {n}\n", "`a` (bn): placeholders {m} differ from English {n}"},
        {"a\tA {n}\tঅ\tأ {n}\tअ {n}\n", "`a` (bn): placeholders none differ from English {n}"},
        {"a\tA\\nB\tঅ\tأ\\nب\tअ\\nब\n", "`a` (bn): 0 line breaks, English has 1"},
        {"a\tVarno Kelto\tভার্নো\tVarno Kelto\tVarno Kelto\n", "`a` (bn): the product name must stay"},
        {"a\tA \tঅ\tأ\tअ\n", "`a` (en): raw blank at an end"},
        {"a\tA\\q\tঅ\tأ\tअ\n", "`a` (en): unknown escape"},
        {"Bad-Key\tA\tঅ\tأ\tअ\n", "`Bad-Key` is not a lower_snake key"},
    };
    for (const Case &c : cases) {
        const LanggenRun r = runLanggen(kHeader + c.rows);
        EXPECT_EQ(r.exitCode, 1) << c.rows;
        EXPECT_TRUE(r.errors.contains(QString::fromUtf8(c.message))) << r.errors;
    }
    EXPECT_EQ(runLanggen("key\ten\tbn\n").exitCode, 1);
    // The Bengali cell holds the first two bytes of a three-byte UTF-8 sequence, so the text is
    // malformed.
    EXPECT_EQ(runLanggen(kHeader + "a\tA\t\xe0\xa6\tx\ty\n").exitCode, 1);
}

TEST(Langgen, WritesEscapesAsTheirCharacters)
{
    // The comment line and the empty line must be skipped. A blank at the end of a text is written
    // `\s`, since a raw one is refused.
    const LanggenRun r = runLanggen(kHeader + "# comment\n\na\tA\\s\tঅ\\s\tأ\\s\tअ\\s\nb\tQ?\"\\\\ {d}\\nx\tব {d}\\nx\tب {d}\\nx\tब {d}\\nx\n");
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_TRUE(r.output.contains(QStringLiteral("{u\"a\", {u\"A \", u\"\\u0985 \", u\"\\u0623 \", u\"\\u0905 \"}}")))
        << r.output;
    EXPECT_TRUE(r.output.contains(QStringLiteral("u\"Q\\?\\\"\\\\ {d}\\nx\""))) << r.output;
}
