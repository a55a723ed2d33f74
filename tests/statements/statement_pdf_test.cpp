/*
 * Builds sample statements, turns them into PDF bytes, saves those in a temporary folder and reads
 * the files back with poppler's command-line tools. The checks thus rest on what another PDF
 * reader finds: page counts, text, word positions, fonts and images. The fixture carries a
 * document to a file; a test either sends the standard sample through it or edits a
 * StatementDocumentInput first and writes the result itself. One test paints on a QPrinter
 * instead, and one goes through the raster form. The tools must be on the search path.
 */
#include "app/screens/statements/document/statement_document.h"
#include "app/screens/statements/document/statement_raster.h"
#include "tools/statement_samples/sample_statement.h"

#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vk {
namespace {

// Output of a poppler tool; a missing tool or a failed run fails the test.
QString poppler(const QString &tool, const QStringList &args)
{
    QProcess process;
    process.start(tool, args);
    // The wait is in milliseconds, so a tool gets one minute. The checks here are EXPECT, so after
    // a failure the function still returns whatever output there is and the caller's own checks
    // run on it.
    EXPECT_TRUE(process.waitForFinished(60000)) << tool.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Googletest makes a new fixture for each test, so the folder and its files are not shared between
// tests and go away when the test ends.
class StatementPdf : public ::testing::Test {
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        EXPECT_TRUE(bytes.startsWith("%PDF-"));
        const QString path = dir.filePath(name);
        // The file is a local: its destructor flushes and closes it before the caller can hand the
        // returned path to a tool.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Pass doc to get the document that was written, for instance to compare its page count with
    // the file's. The file name depends on the language alone, so a second call with the same
    // language in one test overwrites the first file.
    QString textPdf(const QString &lang, int entries, StatementDocument *doc = nullptr)
    {
        const StatementDocument built = buildStatementDocument(samples::sampleStatement(lang, entries));
        if (doc)
            *doc = built;
        return write(lang + QStringLiteral("_text.pdf"), statementPdfBytes(built));
    }
    QTemporaryDir dir;
};

TEST_F(StatementPdf, LatinTextPagesHoldLabelsEverySerialOnceFooterAndTotals)
{
    StatementDocument doc;
    const QString path = textPdf(QStringLiteral("en"), 300, &doc);
    const QString info = poppler(QStringLiteral("pdfinfo"), {path});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(doc.pages.size()))))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QLatin1String("(A4)")));

    // pdftotext ends each page with a form feed. Splitting there gives one string per page, and
    // SkipEmptyParts drops the empty piece after the last one.
    const QStringList pages =
        poppler(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")})
            .split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    // An ASSERT, because pages[0] and pages.back() below need the list to be filled.
    ASSERT_EQ(pages.size(), doc.pages.size());
    for (const char *label : {"KARIM UDDIN", "Mobile: +880 1811 111111", "Email: karim@example.com",
                              "Party Statement Report", "Report Date: 16/12/2026 09:30:00 AM",
                              "Transaction Type: All | Category: All | Date: All Time",
                              "Party Name: North Store", "Address: 12 Lake Road, Dhaka", "Payable"})
        EXPECT_TRUE(pages[0].contains(QLatin1String(label))) << label;
    // The -layout option pads columns with blanks, so the headings are matched with any run of
    // white space between them.
    const QRegularExpression heading(QStringLiteral("Sl\\s+Payment\\s+Note\\s+Received\\s+Give\\s+Ledger"));
    // Takes a number at the start of a line when a sample category word or another number follows.
    // A line such as "  17   Groceries" yields 17, while a number inside running text yields
    // nothing.
    const QRegularExpression serial(QStringLiteral("^\\s*(\\d+)\\s+(?:Groceries|Transport|Rice|Cash|\\d)"),
                                    QRegularExpression::MultilineOption);
    QList<int> serials;
    for (const QString &page : pages) {
        EXPECT_TRUE(page.contains(heading));
        // Counted rather than searched for, so a footer drawn twice on a page fails too.
        EXPECT_EQ(page.count(QLatin1String("VARNO KELTO")), 1);
        for (auto it = serial.globalMatch(page); it.hasNext();)
            serials.append(it.next().captured(1).toInt());
    }
    QList<int> expected;
    for (int i = 1; i <= 300; ++i)
        expected.append(i);
    // Comparing whole lists catches a serial that is lost, repeated or out of order, including at
    // the page breaks.
    EXPECT_EQ(serials, expected);

    // The sample is made a second time from the same arguments, so it must give the same figures
    // on every call.
    const StatementTotals totals = samples::sampleStatement(QStringLiteral("en"), 300).totals;
    // The balance is negative here and prints as its positive amount with "Dr", hence the minus
    // sign in the third argument. The figures carry two decimals and no thousands separators.
    const QRegularExpression totalsLine(QStringLiteral("TOTAL\\s+৳%1\\s+৳%2\\s+৳%3 Dr")
                                            .arg(totals.received(), 0, 'f', 2)
                                            .arg(totals.given(), 0, 'f', 2)
                                            .arg(-totals.balance(), 0, 'f', 2));
    // The pattern above holds "Dr", which fits a negative balance only. If the sample data change
    // sign, the test stops here instead of failing on a puzzling text mismatch.
    ASSERT_LT(totals.balanceCents, 0);
    EXPECT_TRUE(pages.back().contains(totalsLine)) << pages.back().toStdString();
}

TEST_F(StatementPdf, PrinterGetsTheSamePages)
{
    StatementDocument doc;
    // Called for the document it hands back; the PDF it writes is not read in this test.
    textPdf(QStringLiteral("en"), 120, &doc);
    const QString path = dir.filePath(QStringLiteral("printed.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    // The printer is still alive when pdfinfo opens the file, so painting must have finished the
    // PDF by the time this call returns.
    ASSERT_TRUE(paintStatementDocument(doc, printer));
    const QString info = poppler(QStringLiteral("pdfinfo"), {path});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(doc.pages.size()))));
    const QStringList pages =
        poppler(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")})
            .split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), doc.pages.size());
    for (const QString &page : pages)
        EXPECT_TRUE(page.contains(QLatin1String("VARNO KELTO")));
    EXPECT_TRUE(pages[0].contains(QLatin1String("Party Statement Report")));
    EXPECT_TRUE(pages.back().contains(QLatin1String("TOTAL")));
}

TEST_F(StatementPdf, ArabicPageRunsFromTheRight)
{
    const QString path = textPdf(QStringLiteral("ar"), 3);
    // With -bbox, pdftotext lists words with their boxes in points, measured from the left edge.
    // An A4 page is about 595 points wide, so its middle lies near 298.
    const QString words =
        poppler(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    auto xMin = [&](const QString &word) {
        // A word, or one word of a text set as one (its text layer given as typed).
        const QRegularExpression re(
            QStringLiteral("<word xMin=\"([0-9.]+)\"[^>]*>(?:[^<]* )?%1(?: [^<]*)?</word>").arg(word));
        const auto m = re.match(words);
        // Without a match the captured text is empty and converts to 0. That would satisfy the
        // "less than 120" check below, so the match itself has to be checked.
        EXPECT_TRUE(m.hasMatch()) << word.toStdString();
        return m.captured(1).toDouble();
    };
    // The serial column comes first in reading order, so on this page it sits close to the right
    // edge.
    EXPECT_GT(xMin(QStringLiteral("Sl")), 540);
    EXPECT_GT(xMin(QStringLiteral("KARIM")), 300);
    // Figures right-aligned in their columns, the running balance at the left edge.
    EXPECT_LT(xMin(QStringLiteral("Dr")), 120);
}

TEST_F(StatementPdf, LatinWordsInAnArabicTextLayerKeepEveryLetter)
{
    // Amiri joins "ffl" and "ffi" into glyphs that carry no text.
    StatementDocumentInput in = samples::sampleStatement(QStringLiteral("ar"), 3);
    // "offline" and "Waffle" hold "ffl", and "Office" holds "ffi", so both joined forms occur in
    // the text that is checked.
    in.userEmail = QStringLiteral("guest@offline.local");
    in.partyName = QStringLiteral("Waffle Office");
    const QString path = write(QStringLiteral("ar_latin.pdf"), statementPdfBytes(buildStatementDocument(in)));
    QString text = poppler(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    // Direction marks around data are no letters.
    static const QRegularExpression marks(QStringLiteral("[\\x{200E}\\x{200F}\\x{2066}-\\x{2069}]"));
    text.remove(marks);
    for (const char *word : {"guest@offline.local", "Waffle Office", "KARIM UDDIN"})
        EXPECT_TRUE(text.contains(QLatin1String(word))) << word << "\n" << text.toStdString();
}

TEST_F(StatementPdf, TextLayerGivesEveryTextAsTypedInEveryScript)
{
    // Direction marks are no letters; poppler writes its own around right-to-left lines.
    static const QRegularExpression marks(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]"));
    for (const char *lang : {"en", "hi", "bn", "ar"}) {
        SCOPED_TRACE(lang);
        StatementDocumentInput in = samples::sampleStatement(QLatin1String(lang), 3);
        // Gives the party a negative balance; the payable label is among the texts expected below.
        in.partyBalance = -12.5;
        const bool rtl = rightToLeftFigures(in.currencySymbol, in.messageLang);
        const QString path = write(QLatin1String(lang) + QStringLiteral("_typed.pdf"),
                                   statementPdfBytes(buildStatementDocument(in)));
        QString text = poppler(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        text.remove(marks);
        const TransactionModel &first = in.rows.first().transaction;
        // The address, and the category and note of the first row, are optional values read
        // directly, so the sample has to fill them in every language listed above.
        QStringList expected{in.labels.statementReport, in.labels.payable,
                             in.labels.partyName + QStringLiteral(": ") + in.partyName,
                             in.labels.address + QStringLiteral(": ") + *in.partyAddress,
                             *first.categoryName + QStringLiteral(": ") + *first.note,
                             statementAmount(in.currencySymbol, in.totals.received(), rtl),
                             statementAmount(in.currencySymbol, in.totals.given(), rtl),
                             QStringLiteral("100.00 Dr")};
        // Poppler breaks Arabic words where Amiri's joined letters leave a gap
        // between glyph boxes, moves the blank beside a right-to-left symbol and puts
        // an Arabic comma before the number it follows ("12،" as "،12").
        if (rtl) {
            // Index 3 is the address entry of the list above; adding or moving entries before it
            // means changing this index.
            expected[3].replace(QStringLiteral("12،"), QStringLiteral("،12"));
            // Blanks are taken out of both the page text and the expected texts, so for
            // right-to-left pages this test compares letters and their order but not word spacing.
            text.remove(QLatin1Char(' '));
            for (QString &e : expected)
                e.remove(QLatin1Char(' '));
        }
        for (const QString &e : expected)
            EXPECT_TRUE(text.contains(e)) << e.toStdString() << "\n" << text.toStdString();
    }
}

TEST_F(StatementPdf, AnEmojiInANameKeepsTheTextLayerOfThePage)
{
    StatementDocumentInput in = samples::sampleStatement(QStringLiteral("hi"), 3);
    // Three emoji joined by U+200D form one family sign, which is why one extra picture is
    // expected below and not three.
    in.partyName = QStringLiteral("राम 👨\u200D👩\u200D👧 स्टोर");
    const QString path = write(QStringLiteral("emoji.pdf"), statementPdfBytes(buildStatementDocument(in)));
    const QString text = poppler(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    for (const QString &e : {in.labels.statementReport, *in.partyAddress})
        EXPECT_TRUE(text.contains(e)) << e.toStdString() << "\n" << text.toStdString();
    // The colour font's glyphs print: a picture more than the same page without them.
    const auto pictures = [&](const QString &pdf) {
        // pdfimages prints a row for each image, and the colour column reads "rgb" for the ones
        // counted here.
        return poppler(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).count(QLatin1String(" rgb "));
    };
    in.partyName = QStringLiteral("राम स्टोर");
    // The plain page is measured as well instead of assuming that it has no pictures. It needs its
    // own file name, since both files are read within this one comparison.
    EXPECT_EQ(pictures(path),
              pictures(write(QStringLiteral("plain.pdf"), statementPdfBytes(buildStatementDocument(in)))) + 1);
}

// Serials of four digits need the most room in their column. If 1234 were broken over two lines,
// the list would hold a wrong number or miss one.
TEST_F(StatementPdf, EverySerialOfALongStatementStaysWhole)
{
    const QStringList pages = poppler(QStringLiteral("pdftotext"),
                                      {QStringLiteral("-layout"), textPdf(QStringLiteral("en"), 5000), QStringLiteral("-")})
                                  .split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    const QRegularExpression serial(QStringLiteral("^\\s*(\\d+)\\s+(?:Groceries|Transport|Rice|Cash|\\d)"),
                                    QRegularExpression::MultilineOption);
    QList<int> serials;
    for (const QString &page : pages)
        for (auto it = serial.globalMatch(page); it.hasNext();)
            serials.append(it.next().captured(1).toInt());
    QList<int> expected;
    for (int i = 1; i <= 5000; ++i)
        expected.append(i);
    EXPECT_EQ(serials, expected);
}

TEST_F(StatementPdf, ScriptFontsAreEmbedded)
{
    struct Case {
        const char *lang, *font;
    };
    const Case cases[] = {{"bn", "NotoSansBengaliUI"}, {"hi", "NotoSansDevanagariUI"}, {"ar", "Amiri"},
                          {"en", "LiberationSans"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lang);
        const QString fonts = poppler(QStringLiteral("pdffonts"), {textPdf(QLatin1String(c.lang), 3)});
        // A pdffonts row gives name, type, encoding and then whether the font is embedded, so the
        // first "yes" after Identity-H is the embedded column. The pattern is not tied to the line
        // start, which lets a subset prefix stand before the name, and \S* takes up a style suffix
        // such as "-Regular".
        const QRegularExpression embedded(QStringLiteral("%1\\S*\\s+CID TrueType\\s+Identity-H\\s+yes")
                                              .arg(QLatin1String(c.font)));
        EXPECT_TRUE(fonts.contains(embedded)) << fonts.toStdString();
    }
    // A Bengali party name inside an English document brings its own font.
    StatementDocumentInput in = samples::sampleStatement(QStringLiteral("en"), 3);
    in.partyName = QStringLiteral("রহিম");
    const QString fonts = poppler(QStringLiteral("pdffonts"),
                                  {write(QStringLiteral("mixed.pdf"), statementPdfBytes(buildStatementDocument(in)))});
    EXPECT_TRUE(fonts.contains(QLatin1String("NotoSansBengaliUI"))) << fonts.toStdString();
}

TEST_F(StatementPdf, RasterFormHasOneJpegPerA4Page)
{
    for (const char *lang : {"bn", "ar"}) {
        SCOPED_TRACE(lang);
        // The raster form starts from a document built with continuous set, and its pages are the
        // strips of the raster result. The page count is therefore taken from those strips and not
        // from this document.
        const StatementDocument sheet =
            buildStatementDocument(samples::sampleStatement(QLatin1String(lang), 150), {.continuous = true});
        const RasterResult raster = buildRasterDocument(DocumentRasterSource(sheet));
        ASSERT_TRUE(raster.error.isEmpty());
        const QString path = write(QLatin1String(lang) + QStringLiteral("_raster.pdf"), rasterPdfBytes(raster.document));
        const qsizetype pages = raster.document.strips.size();
        const QString info = poppler(QStringLiteral("pdfinfo"), {path});
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages))));
        EXPECT_TRUE(info.contains(QLatin1String("595.28 x 841.89 pts (A4)"))) << info.toStdString();

        QList<int> imagePages;
        // The first two lines of the pdfimages list are the column titles and a dashed rule.
        for (const QString &line : poppler(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path})
                                       .split(QLatin1Char('\n')).mid(2)) {
            const QStringList f = line.simplified().split(QLatin1Char(' '));
            // Skips the empty piece that the final line break leaves, which would otherwise be
            // indexed out of range.
            if (f.size() < 9)
                continue;
            // Columns 0, 2 and 8 are the page number, the kind of image and its encoding. A
            // separate mask would be listed as another kind and fail here.
            EXPECT_EQ(f[2], "image");
            EXPECT_EQ(f[8], "jpeg");
            imagePages.append(f[0].toInt());
        }
        QList<int> expected;
        for (int i = 1; i <= pages; ++i)
            expected.append(i);
        // Exactly one entry per page, in order: a page without an image leaves a gap, and one with
        // two images repeats its number.
        EXPECT_EQ(imagePages, expected);
    }
}

} // namespace
} // namespace vk
