#pragma once

#include "app/screens/statements/document/statement_document.h"

#include <QCoroTask>
#include <QWidget>

namespace vk {

// The on-screen statement report: the statement document laid out as one page as
// wide as the view, one layout unit a pixel. The raster form is a picture of it.
// The layout runs on a worker thread (a long statement takes a good part of a
// second), so the screen shows at once; the last input's layout wins.
class StatementReportView : public QWidget {
    Q_OBJECT
public:
    explicit StatementReportView(QWidget *parent = nullptr);

    void setInput(StatementDocumentInput input);
    const StatementDocumentInput &input() const { return m_input; }
    // The last finished layout (of an earlier input while a new one is under way).
    const StatementDocument &document() const { return m_doc; }
    // The document of the last input at the present width is laid out.
    bool isLaidOut() const { return m_laidOut; }
    // Bottom edges of the table rows, in the view's units; strips end there.
    QList<qreal> rowBottoms() const;

    QSize sizeHint() const override;

    // Narrower, the dates and serials of the table break inside; the page scrolls instead.
    static constexpr int kMinimumWidth = 540;
    static constexpr int kMaximumWidth = 760;

signals:
    // Each time the layout of the last input is in place.
    void laidOut();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();
    QCoro::Task<void> layOut(quint64 generation, StatementDocumentInput input, qreal width);

    StatementDocumentInput m_input;
    StatementDocument m_doc;
    StatementTextShapes m_shapes;
    quint64 m_generation = 0;
    bool m_laidOut = false;
    bool m_scheduled = false;
};

} // namespace vk
