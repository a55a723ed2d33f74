#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

namespace vk {

enum class PrintStatus { Done, Cancelled, Failed };

struct PrintOutcome {
    PrintStatus status = PrintStatus::Failed;
    QString message; // why it failed, for the user
    QString savedPath; // where the document went, when it went to a file
};

// Printing and keeping finished PDF documents.
class Printer {
public:
    static constexpr const char *kInterface = "vk.printing";
    virtual ~Printer() = default;
    // Lets the user pick a printer and prints the document as it is.
    virtual QCoro::Task<PrintOutcome> printPdf(QByteArray pdf, QString jobName) = 0;
    // Lets the user keep the document as a file, `fileName` suggested.
    virtual QCoro::Task<PrintOutcome> savePdf(QByteArray pdf, QString fileName) = 0;
};

} // namespace vk
