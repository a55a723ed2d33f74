/*
 * Shows a statement as one continuous page, laid out on a pool thread and painted by the widget.
 * New input or a new width goes through relayout(), which queues a single layOut() for the current
 * turn of the event loop. When that finishes, the new document replaces the old one, the widget
 * takes its height and laidOut is emitted; until then the previous document is still painted.
 */
#include "app/screens/statements/statement_report_view.h"

#include "app/utils/async.h"

#include <QCoroFuture>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QResizeEvent>
#include <QThreadPool>
#include <QTimer>

#include <cmath>

namespace vk {

StatementReportView::StatementReportView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("statementReport"));
    setMinimumWidth(kMinimumWidth);
    setMaximumWidth(kMaximumWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Qt no longer clears the background with this set, so paintEvent() has to fill every exposed
    // pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StatementReportView::setInput(StatementDocumentInput input)
{
    m_input = std::move(input);
    relayout();
}

void StatementReportView::relayout()
{
    m_laidOut = false;
    // Raised even when a pass is already queued, so that a layout still running becomes outdated.
    // The queued pass reads generation, input and width only when it fires.
    ++m_generation;
    // One layout for the changes of one turn of the event loop (the screen's first
    // values, its branding, the first resize).
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        detach(layOut(m_generation, m_input, qreal(std::max(width(), kMinimumWidth))),
               QStringLiteral("Statement"));
    });
}

QCoro::Task<void> StatementReportView::layOut(quint64 generation, StatementDocumentInput input, qreal width)
{
    QPointer<StatementReportView> self = this;
    // Shared because QPromise can only be moved, while the pool's callable must be copyable. The
    // task captures no widget, so it can outlive this one.
    auto promise = std::make_shared<QPromise<StatementDocument>>();
    QFuture<StatementDocument> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, input = std::move(input), width] {
        promise->addResult(
            buildStatementDocument(input, {.continuous = true, .width = width, .keepShapes = false}));
        promise->finish();
    });
    StatementDocument doc = co_await future;
    // A result begun as generation 4 is dropped once m_generation is 5; otherwise a slow old
    // layout could overwrite a newer one.
    if (!self || generation != m_generation)
        co_return;
    m_doc = std::move(doc);
    m_laidOut = true;
    const int height = int(std::ceil(m_doc.pageSize.height()));
    if (height != this->height())
        setFixedHeight(height);
    updateGeometry();
    update();
    emit laidOut();
}

QList<qreal> StatementReportView::rowBottoms() const
{
    return m_doc.pages.isEmpty() ? QList<qreal>() : vk::rowBottoms(m_doc.pages.first());
}

QSize StatementReportView::sizeHint() const
{
    // No room before the first layout: the progress bar stands there.
    return {kMaximumWidth, m_doc.pages.isEmpty() ? 0 : int(std::ceil(m_doc.pageSize.height()))};
}

void StatementReportView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // What is exposed (the whole view when captured for the raster form).
    const QRectF area = event->rect();
    m_shapes.shape(m_doc, 0, area);
    paintStatementPage(painter, m_doc, 0, nullptr, area);
}

void StatementReportView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // layOut() sets the height itself, so reacting to height changes would start another layout
    // after each one.
    if (event->oldSize().width() != event->size().width())
        relayout();
}

} // namespace vk
