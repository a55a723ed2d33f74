// Writes sample statements into the folder given (default "statement_samples"):
// statement_<lang>_<entries>_text.pdf and ..._raster.pdf for en, bn, hi, ar and
// 3 and 300 entries, or the numbers of entries given after the folder.
#include "app/screens/statements/document/statement_raster.h"
#include "app/utils/share_file_name.h"
#include "tools/statement_samples/sample_statement.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>

namespace {

// Empty bytes count as failure and are tested before the file is opened, so an existing file is
// not truncated when no PDF was produced.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Each pair of language and entry count gets one input, laid out twice: as pages for the text PDF
// and as a continuous sheet for the raster PDF. A failure is counted and the run goes on.
int main(int argc, char **argv)
{
    // Nothing is shown: it needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform setting has to be in place before this, because the application object loads
    // its platform plugin when constructed.
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("statement_samples");
    QDir().mkpath(folder);
    QList<int> counts;
    // Text that is not a number and negative numbers both become 0, which asks for a statement
    // without entries.
    for (int i = 2; i < argc; ++i)
        counts.append(std::max(0, QString::fromLocal8Bit(argv[i]).toInt()));
    if (counts.isEmpty())
        counts = {3, 300};
    int failures = 0;
    for (const char *lang : {"en", "bn", "hi", "ar"}) {
        for (int entries : counts) {
            const vk::StatementDocumentInput input = vk::samples::sampleStatement(QLatin1String(lang), entries);
            const QString stem = folder + QStringLiteral("/statement_") + QLatin1String(lang) + QLatin1Char('_')
                + QString::number(entries);

            const vk::StatementDocument doc = vk::buildStatementDocument(input);
            const bool textOk = writeFile(stem + QStringLiteral("_text.pdf"),
                                          vk::statementPdfBytes(doc, vk::statementFileName(input.partyName)));

            const vk::StatementDocument sheet = vk::buildStatementDocument(input, {.continuous = true});
            const vk::RasterResult raster = vk::buildRasterDocument(vk::DocumentRasterSource(sheet));
            // The file is written only if the raster step reported no error; otherwise no bytes
            // are requested for it.
            const bool rasterOk = raster.error.isEmpty()
                && writeFile(stem + QStringLiteral("_raster.pdf"), vk::rasterPdfBytes(raster.document));

            // The temporary strings behind qPrintable live until the end of this full statement,
            // so the pointers hold for the whole print call.
            std::printf("%s: text %d pages%s, raster %d pages%s\n", qPrintable(stem), int(doc.pages.size()),
                        textOk ? "" : " (failed)", int(raster.document.strips.size()),
                        rasterOk ? "" : qPrintable(QStringLiteral(" (failed: ") + raster.error + u')'));
            // Each false result adds one, so a pair adds 0 to 2; the default run of four languages
            // and two counts attempts 16 files.
            failures += !textOk + !rasterOk;
        }
    }
    return failures == 0 ? 0 : 1;
}
