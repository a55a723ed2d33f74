#pragma once

#include "app/screens/statements/document/statement_document.h"

#include <QWidget>

namespace vk {

// The on-screen statement report: the statement document laid out as one page as
// wide as the view, one layout unit a pixel. The raster form is a picture of it.
class StatementReportView : public QWidget {
    Q_OBJECT
public:
    explicit StatementReportView(QWidget *parent = nullptr);

    void setInput(StatementDocumentInput input);
    const StatementDocumentInput &input() const { return m_input; }
    const StatementDocument &document() const { return m_doc; }
    // Bottom edges of the table rows, in the view's units; strips end there.
    QList<qreal> rowBottoms() const;

    QSize sizeHint() const override;

    // Narrower, the dates and serials of the table break inside; the page scrolls instead.
    static constexpr int kMinimumWidth = 540;
    static constexpr int kMaximumWidth = 760;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    StatementDocumentInput m_input;
    StatementDocument m_doc;
};

} // namespace vk
