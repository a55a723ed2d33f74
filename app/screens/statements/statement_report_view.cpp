#include "app/screens/statements/statement_report_view.h"

#include <QPainter>
#include <QResizeEvent>

#include <cmath>

namespace vk {

StatementReportView::StatementReportView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("statementReport"));
    setMinimumWidth(kMinimumWidth);
    setMaximumWidth(kMaximumWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StatementReportView::setInput(StatementDocumentInput input)
{
    m_input = std::move(input);
    relayout();
}

void StatementReportView::relayout()
{
    m_doc = buildStatementDocument(m_input, {.continuous = true, .width = qreal(std::max(width(), kMinimumWidth))});
    const int height = int(std::ceil(m_doc.pageSize.height()));
    if (height != this->height())
        setFixedHeight(height);
    updateGeometry();
    update();
}

QList<qreal> StatementReportView::rowBottoms() const
{
    return m_doc.pages.isEmpty() ? QList<qreal>() : vk::rowBottoms(m_doc.pages.first());
}

QSize StatementReportView::sizeHint() const
{
    return {kMaximumWidth, int(std::ceil(m_doc.pageSize.height()))};
}

void StatementReportView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    paintStatementPage(painter, m_doc, 0);
}

void StatementReportView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (event->oldSize().width() != event->size().width())
        relayout();
}

} // namespace vk
