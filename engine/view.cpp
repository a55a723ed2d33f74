#include "engine/view.h"

#include <QLayout>
#include <QPainter>
#include <QPaintEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace vk::engine {

View::View(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
}

void View::setRootView(QWidget *root)
{
    if (m_root == root)
        return;
    if (m_root)
        m_root->deleteLater();
    m_root = root;
    if (root) {
        layout()->addWidget(root);
        root->show();
        setFocusProxy(root);
    }
    requestFrame();
}

void View::setNextFrameCallback(std::function<void()> callback)
{
    m_nextFrame = std::move(callback);
}

void View::requestFrame()
{
    if (!m_root)
        return;
    if (isVisible()) {
        update();
        return;
    }
    if (m_offscreenPending)
        return;
    m_offscreenPending = true;
    QTimer::singleShot(0, this, &View::drawOffscreen);
}

void View::drawOffscreen()
{
    m_offscreenPending = false;
    if (!m_root)
        return;
    if (isVisible()) {
        update();
        return;
    }
    if (layout())
        layout()->activate();
    // Rendering into a picture polishes, lays out and paints as on screen; it is our
    // frame. One pixel of it is enough: the window shows right after and paints all of
    // it, so a full-size picture would only draw every pixel twice.
    (void)grab(QRect(0, 0, 1, 1));
}

void View::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (m_root)
        frameDrawn();
}

void View::frameDrawn()
{
    ++m_frames;
    if (!m_nextFrame)
        return;
    // Called once, after the frame is complete (the children paint after us).
    QTimer::singleShot(0, this, [callback = std::exchange(m_nextFrame, {})] { callback(); });
}

} // namespace vk::engine
