#pragma once

#include "platform/printer.h"

#include <QList>

namespace vk::test {

// Keeps every document it is given and answers `outcome`.
class FakePrinter : public Printer {
public:
    struct Job {
        QByteArray pdf;
        QString name;
        bool saved = false; // savePdf rather than printPdf
    };

    QCoro::Task<PrintOutcome> printPdf(QByteArray pdf, QString jobName) override
    {
        jobs.append({std::move(pdf), std::move(jobName), false});
        co_return outcome;
    }
    QCoro::Task<PrintOutcome> savePdf(QByteArray pdf, QString fileName) override
    {
        jobs.append({std::move(pdf), std::move(fileName), true});
        co_return outcome;
    }

    PrintOutcome outcome{.status = PrintStatus::Done, .message = {}, .savedPath = {}};
    QList<Job> jobs;
};

} // namespace vk::test
