#pragma once

#include "platform/printer.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace vk::plugins {

// Printing with Qt's print dialog. The document goes to the print system as the PDF
// it is (the print system prints PDF itself); "print to file" writes it unchanged.
class DialogPrinter : public Printer {
public:
    // Hands a PDF file to the named printer; answers an empty text or why it failed.
    using Submit = std::function<QString(const QString &printer, const QString &file,
                                         const QString &title, int copies)>;

    explicit DialogPrinter(QWidget *view, Submit submit = {});

    QCoro::Task<PrintOutcome> printPdf(QByteArray pdf, QString jobName) override;
    QCoro::Task<PrintOutcome> savePdf(QByteArray pdf, QString fileName) override;

    // Writes the document whole or not at all.
    static PrintOutcome writeDocument(const QByteArray &pdf, const QString &path);
    // The print system of this machine (CUPS), looked up when first used.
    static QString submitToPrintSystem(const QString &printer, const QString &file,
                                       const QString &title, int copies);

private:
    QWidget *window() const { return m_view ? m_view->window() : nullptr; }

    QPointer<QWidget> m_view;
    Submit m_submit;
};

} // namespace vk::plugins
