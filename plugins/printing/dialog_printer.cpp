/*
 * Prints or saves a finished PDF without rendering it again. Both paths first check the PDF header
 * and then await a dialog. Printing to a file and saving end in writeDocument(), while a real
 * printer gets a temporary copy through m_submit, by default submitToPrintSystem(). Failures come
 * back as a PrintOutcome with a message, and a dismissed dialog as Cancelled.
 */
#include "plugins/printing/dialog_printer.h"

#include "platform/services.h"
#include "plugins/support/dialog_wait.h"
#include "plugins/support/file_names.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibrary>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QTemporaryFile>

#include <memory>

namespace vk::plugins {

namespace {
bool isPdf(const QByteArray &bytes)
{
    // Looks at the leading marker only; the rest of the document is not examined.
    return bytes.startsWith("%PDF-");
}

PrintOutcome failed(QString message)
{
    return {.status = PrintStatus::Failed, .message = std::move(message), .savedPath = {}};
}

PrintOutcome cancelled()
{
    return {.status = PrintStatus::Cancelled, .message = {}, .savedPath = {}};
}

const QString kNotPdf = QStringLiteral("The document to print is not a PDF document.");
} // namespace

// An empty `submit` selects the CUPS submission; passing another one replaces just that last step
// of printPdf().
DialogPrinter::DialogPrinter(QWidget *view, Submit submit)
    : m_view(view)
    , m_submit(submit ? std::move(submit) : Submit(&DialogPrinter::submitToPrintSystem))
{
}

PrintOutcome DialogPrinter::writeDocument(const QByteArray &pdf, const QString &path)
{
    // QSaveFile collects the data in a temporary file and replaces the target only on commit(), so
    // a failed write leaves an existing document as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
        return failed(QStringLiteral("Could not write ") + path + QStringLiteral(": ") + file.errorString());
    return {.status = PrintStatus::Done, .message = {}, .savedPath = path};
}

QString DialogPrinter::submitToPrintSystem(const QString &printer, const QString &file,
                                           const QString &title, int copies)
{
    // Stands in for the CUPS option struct, as no CUPS header is included; the field order and
    // types must match the library's layout.
    struct Option {
        char *name;
        char *value;
    };
    using PrintFile = int (*)(const char *, const char *, const char *, int, Option *);
    using LastError = const char *(*)();

    // Kept static so the library is looked up once; after a failed load the next call tries again.
    static QLibrary cups(QStringLiteral("cups"), 2);
    if (!cups.isLoaded() && !cups.load())
        return QStringLiteral("No print system is installed.");
    auto printFile = reinterpret_cast<PrintFile>(cups.resolve("cupsPrintFile"));
    auto lastError = reinterpret_cast<LastError>(cups.resolve("cupsLastErrorString"));
    // Only the print function is required. Without the error function the message merely lacks the
    // reason.
    if (!printFile)
        return QStringLiteral("The print system cannot take documents.");

    const QByteArray printerName = printer.toUtf8();
    const QByteArray fileName = QFile::encodeName(file);
    const QByteArray jobTitle = title.toUtf8();
    // Option holds plain char pointers into these arrays, so both must stay alive and unchanged
    // until printFile returns.
    QByteArray copiesName("copies");
    QByteArray copiesValue = QByteArray::number(qMax(1, copies));
    Option options[] = {{copiesName.data(), copiesValue.data()}};
    // cupsPrintFile answers the job number, or 0 on failure.
    const int job = printFile(printerName.constData(), fileName.constData(), jobTitle.constData(), 1, options);
    if (job > 0)
        return {};
    const QString why = lastError && lastError() ? QString::fromUtf8(lastError()) : QString();
    return QStringLiteral("The printer did not take the document") + (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
}

QCoro::Task<PrintOutcome> DialogPrinter::printPdf(QByteArray pdf, QString jobName)
{
    if (!isPdf(pdf))
        co_return failed(kNotPdf);
    // The dialog works on this printer by pointer, so the coroutine keeps it alive across the wait
    // and reads the user's choices from it afterwards.
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(jobName);
    printer->setPageSize(QPageSize(QPageSize::A4));
    auto *dialog = new QPrintDialog(printer.get(), window());
    dialog->setWindowTitle(jobName);
    const auto result = co_await openAndWait(dialog);
    if (result != QDialog::Accepted)
        co_return cancelled();

    // This format means the user chose to print to a file, so the original bytes are written there
    // and no job is submitted.
    if (printer->outputFormat() == QPrinter::PdfFormat) {
        const QString path = printer->outputFileName();
        if (path.isEmpty())
            co_return failed(QStringLiteral("No file was chosen to print to."));
        co_return writeDocument(pdf, path);
    }

    // The print system reads the file while it takes the job; a private copy suffices.
    const QString folder = userFolders().temporary();
    // The X's become a unique name, and the file is removed when the coroutine ends, so m_submit
    // must be done reading it on return.
    QTemporaryFile file(QDir(folder.isEmpty() ? QDir::tempPath() : folder)
                            .filePath(QStringLiteral("print-XXXXXX.pdf")));
    // Flushing brings a write error, such as a full disk, to light before the job is handed over.
    if (!file.open() || file.write(pdf) != pdf.size() || !file.flush())
        co_return failed(QStringLiteral("Could not prepare the document for printing: ") + file.errorString());
    file.close();
    const QString why = m_submit(printer->printerName(), file.fileName(), jobName, printer->copyCount());
    if (!why.isEmpty())
        co_return failed(why);
    // Done means the print system accepted the job, not that pages have come out.
    co_return PrintOutcome{.status = PrintStatus::Done, .message = {}, .savedPath = {}};
}

QCoro::Task<PrintOutcome> DialogPrinter::savePdf(QByteArray pdf, QString fileName)
{
    if (!isPdf(pdf))
        co_return failed(kNotPdf);
    // Only a name is taken from the caller; the folder is the user's choice.
    const QString name = lastNameComponent(fileName, QStringLiteral("document.pdf"));
    auto *dialog = new QFileDialog(window(), QString(), userFolders().documents());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters({QStringLiteral("PDF (*.pdf *.PDF)")});
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    dialog->selectFile(name);
    // Turns null if the dialog is destroyed during the wait, which then counts as cancelled.
    QPointer<QFileDialog> guard(dialog);
    const auto result = co_await openAndWait(dialog);
    if (!guard || result != QDialog::Accepted || guard->selectedFiles().isEmpty())
        co_return cancelled();
    co_return writeDocument(pdf, guard->selectedFiles().constFirst());
}

} // namespace vk::plugins
