#include "app/widgets/navigator.h"

#include "app/utils/async.h"
#include "app/widgets/overlay_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QShortcut>
#include <QStackedLayout>

namespace vk {

Navigator::Navigator(QWidget *parent)
    : QWidget(parent)
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    auto *back = new QShortcut(QKeySequence::Back, this);
    back->setContext(Qt::WindowShortcut);
    connect(back, &QShortcut::activated, this,
            [this] { detach(maybePop(), QStringLiteral("Navigator")); });
    // The mouse back button anywhere in the window: a list or a field under the
    // pointer would take the press for itself before it reached this widget.
    qApp->installEventFilter(this);
}

Navigator::~Navigator() = default;

Navigator *Navigator::of(const QObject *context)
{
    for (const QObject *o = context; o; o = o->parent())
        if (auto *nav = qobject_cast<Navigator *>(const_cast<QObject *>(o)))
            return nav;
    return nullptr;
}

void Navigator::adopt(QWidget *page)
{
    m_pages.append(page);
    m_stack->addWidget(page);
}

void Navigator::discard(QWidget *page)
{
    m_stack->removeWidget(page);
    page->hide();
    page->deleteLater();
}

void Navigator::showTop()
{
    if (QWidget *page = top()) {
        m_stack->setCurrentWidget(page);
        page->setFocus(Qt::OtherFocusReason);
    }
    Q_EMIT routesChanged();
}

void Navigator::push(QWidget *page)
{
    if (!page || m_pages.contains(page))
        return;
    adopt(page);
    showTop();
}

bool Navigator::pop()
{
    if (m_pages.size() <= 1)
        return false;
    discard(m_pages.takeLast());
    showTop();
    return true;
}

void Navigator::replace(QWidget *page)
{
    if (!page || m_pages.contains(page))
        return;
    QWidget *old = m_pages.isEmpty() ? nullptr : m_pages.takeLast();
    adopt(page);
    showTop();
    if (old)
        discard(old);
}

void Navigator::replaceAll(QWidget *page)
{
    if (!page)
        return;
    const QList<QWidget *> old = m_pages;
    m_pages.clear();
    adopt(page);
    showTop();
    for (QWidget *p : old)
        if (p != page)
            discard(p);
}

bool Navigator::remove(QWidget *page)
{
    if (m_pages.size() <= 1 || !m_pages.contains(page))
        return false;
    const bool wasTop = page == top();
    m_pages.removeOne(page);
    discard(page);
    if (wasTop)
        showTop();
    else
        Q_EMIT routesChanged();
    return true;
}

QCoro::Task<bool> Navigator::maybePop()
{
    if (OverlayDialog *dialog = OverlayDialog::topOpenIn(window())) {
        if (dialog->dismissal() == OverlayDialog::Dismissal::none)
            co_return false;
        dialog->dismiss();
        co_return true;
    }
    // The page is asked even when it is the only one: the first page's own rule
    // (the dashboard's exit hint) is how the user leaves it.
    if (m_asking || !top())
        co_return false;
    QPointer<Navigator> self = this;
    QPointer<QWidget> page = top();
    if (auto *handler = dynamic_cast<BackHandler *>(page.data())) {
        m_asking = true;
        bool allowed = false;
        {
            // Cleared however the page's answer ends, a thrown error included.
            const auto asked = qScopeGuard([self] {
                if (self)
                    self->m_asking = false;
            });
            allowed = co_await handler->handleBack();
        }
        if (!self)
            co_return false;
        if (!allowed || !page || top() != page)
            co_return false;
    }
    co_return pop();
}

void Navigator::keyPressEvent(QKeyEvent *event)
{
    // Escape that no control of the page took is a back request, as on a phone's back key.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        detach(maybePop(), QStringLiteral("Navigator"));
        return;
    }
    QWidget::keyPressEvent(event);
}

bool Navigator::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::BackButton
        && watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == window()) {
        detach(maybePop(), QStringLiteral("Navigator"));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vk
