// Rounds of: QPdfWriter writing 5,000 plain lines, the statement PDF of 5,000
// entries and of 10,000 entries, in one process pinned by the caller to one CPU.
// Prints each round's times, the medians of the paired ratios and their range,
// then the raster form's peak memory for 1,000 entries (measured in a child).
#include "app/screens/statements/document/statement_raster.h"
#include "app/utils/number_format.h"
#include "tools/statement_samples/sample_statement.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>


#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using vk::StatementDocumentInput;

// The same entries as one line of plain text each, 8 px Liberation Sans, as many
// lines a page as fit, drawn with QPainter::drawText.
QByteArray plainTextPdf(const StatementDocumentInput &in)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one unit is one point, so the positions below are points on an A4 page
    // of about 595 by 842.
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter(&writer);
    painter.setFont(vk::documentFont(vk::FontRole::helvetica, false, 8));
    qreal y = 24;
    int serial = 0;
    for (const vk::StatementRow &row : in.rows) {
        const vk::TransactionModel &t = row.transaction;
        const QString line = QString::number(++serial) + QLatin1String("  ") + t.dateStr + QLatin1String("  ")
            + t.categoryName.value_or(QString()) + QLatin1String(": ") + t.note.value_or(QString())
            + QLatin1String("  ") + vk::formatFixed2(t.credit) + QLatin1String("  ") + vk::formatFixed2(t.debit)
            + QLatin1String("  ") + vk::ledgerMark(row.runningBalance);
        // Checked before drawing, so a new page starts only when a line is left for it. Baselines
        // run from 24 to 814 in steps of 10, which is 80 lines a page and 63 pages for 5,000
        // entries.
        if (y > 820) {
            writer.newPage();
            y = 24;
        }
        painter.drawText(QPointF(14.17, y), line);
        y += 10;
    }
    // Ending the painter completes the PDF; before that the bytes would lack its closing part.
    painter.end();
    return bytes;
}

// Layout and writing together, so the timed ratios cover the whole way from entries to bytes.
QByteArray statementPdf(const StatementDocumentInput &in)
{
    return vk::statementPdfBytes(vk::buildStatementDocument(in));
}

// Times one call that returns PDF bytes. The clock is read before the check, so the check costs
// nothing in the figure; a result that is no PDF ends the process with 2, apart from the 1 of a
// missed target.
template <typename F>
double millis(F &&f)
{
    QElapsedTimer timer;
    timer.start();
    const QByteArray bytes = f();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!bytes.startsWith("%PDF-")) {
        std::fprintf(stderr, "no PDF came out\n");
        std::exit(2);
    }
    return ms;
}

// Needs at least one value; main() sees to that by running at least one round.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The process's own high-water mark (VmHWM starts anew at exec, while ru_maxrss
// carries the parent's peak over into a child).
long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmHWM:   51200 kB" loses its six-character label, is trimmed and cut at the
    // space, leaving 51200. Without the file or the line the result is 0.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// Child: peak memory of building the 1,000-entry document alone, then of its raster form.
int rasterMemory(int entries)
{
    statementPdf(vk::samples::sampleStatement(QStringLiteral("bn"), 3)); // Qt, fonts, caches
    // The mark can only rise, so each reading has to follow its own step and come before the next;
    // the differences then show what each step added to the peak.
    const long base = peakKiB();
    const StatementDocumentInput in = vk::samples::sampleStatement(QStringLiteral("bn"), entries);
    const vk::StatementDocument sheet = vk::buildStatementDocument(in, {.continuous = true});
    const long before = peakKiB();
    const vk::RasterResult raster = vk::buildRasterDocument(vk::DocumentRasterSource(sheet));
    const QByteArray pdf = vk::rasterPdfBytes(raster.document);
    const long after = peakKiB();
    // The size of one uncompressed picture at 1.5 pixels per point and 4 bytes per pixel. A sheet
    // of 600 by 100,000 points would be 900 by 150,000 pixels, about 515 MiB.
    const double wholeMiB = 1.5 * sheet.pageSize.width() * 1.5 * sheet.pageSize.height() * 4 / 1048576;
    std::printf("raster form, %d entries: %d pages, PDF %.1f MiB; peak memory %.1f MiB with Qt and the fonts "
                "loaded, %.1f MiB after the layout, %.1f MiB after the raster step; the whole picture at once "
                "would take %.1f MiB\n",
                entries, int(raster.document.strips.size()), pdf.size() / 1048576.0, base / 1024.0,
                before / 1024.0, after / 1024.0, wholeMiB);
    return raster.error.isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Decided before any of the large statements below is built, so the child's peak holds only
    // its own work.
    if (args.size() > 2 && args[1] == QLatin1String("--raster-memory"))
        return rasterMemory(args[2].toInt());
    // Zero, a negative number or text that is no number all become one round, which keeps the
    // medians and ranges defined.
    const int rounds = args.size() > 1 ? std::max(1, args[1].toInt()) : 5;

    const StatementDocumentInput five = vk::samples::sampleStatement(QStringLiteral("en"), 5000);
    const StatementDocumentInput ten = vk::samples::sampleStatement(QStringLiteral("en"), 10000);
    // Results are thrown away: without these two calls the first round would also pay for loading
    // fonts and filling caches.
    statementPdf(vk::samples::sampleStatement(QStringLiteral("en"), 50)); // fonts and caches warm
    plainTextPdf(five);
    {
        // Where the time goes: laying out against painting and writing.
        QElapsedTimer timer;
        timer.start();
        const vk::StatementDocument doc = vk::buildStatementDocument(five);
        // restart() returns the time so far and begins again at once, so the later reading covers
        // painting and writing alone.
        const qint64 layout = timer.restart();
        const QByteArray bytes = vk::statementPdfBytes(doc);
        std::printf("statement 5,000: layout %lld ms, painting and writing %lld ms, %d pages, %.1f MiB, "
                    "peak memory %.0f MiB\n",
                    layout, timer.elapsed(), int(doc.pages.size()), bytes.size() / 1048576.0, peakKiB() / 1024.0);
    }

    std::vector<double> toPlain, tenToFive, plainTenToFive;
    for (int r = 1; r <= rounds; ++r) {
        // All four run back to back, and each ratio is taken within its round, so a slow spell of
        // the machine touches both of its parts.
        const double plain = millis([&] { return plainTextPdf(five); });
        const double s5 = millis([&] { return statementPdf(five); });
        const double s10 = millis([&] { return statementPdf(ten); });
        const double plain10 = millis([&] { return plainTextPdf(ten); });
        toPlain.push_back(s5 / plain);
        tenToFive.push_back(s10 / s5);
        plainTenToFive.push_back(plain10 / plain);
        std::printf("round %d: plain 5,000 lines %.0f ms, statement 5,000 %.0f ms, statement 10,000 %.0f ms, "
                    "plain 10,000 %.0f ms; %.2fx, %.2fx (plain %.2fx)\n",
                    r, plain, s5, s10, plain10, s5 / plain, s10 / s5, plain10 / plain);
        std::fflush(stdout);
    }
    // Returns the two values themselves, not iterators, so the pairs do not depend on the vectors.
    auto range = [](const std::vector<double> &v) {
        return std::make_pair(*std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    };
    const auto [lo1, hi1] = range(toPlain);
    const auto [lo2, hi2] = range(tenToFive);
    const double m1 = median(toPlain), m2 = median(tenToFive);
    std::printf("statement 5,000 / plain 5,000: median %.2fx (range %.2f-%.2f, %d rounds; target <= 3)\n", m1, lo1,
                hi1, rounds);
    std::printf("statement 10,000 / 5,000: median %.2fx (range %.2f-%.2f; target <= 2.2); plain text 10,000 / "
                "5,000 for reference: median %.2fx\n",
                m2, lo2, hi2, median(plainTenToFive));
    // Flushed before the child starts, because the child writes to the same output and its line
    // should come after these.
    std::fflush(stdout);

    QProcess child;
    // The child's output goes straight to this process's own channels, so nothing has to be read
    // and printed again.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(app.applicationFilePath(), {QStringLiteral("--raster-memory"), QStringLiteral("1000")});
    child.waitForFinished(-1);
    // Success needs both medians within target and a raster step without an error text, which the
    // child reports as exit code 0. Medians of 2.8 and 2.3 give 1.
    return (m1 <= 3 && m2 <= 2.2 && child.exitCode() == 0) ? 0 : 1;
}
