#include "host/linux/host_window.h"

#include "engine/application.h"
#include "host/linux/host_plugins.h"

#include <QBackingStore>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QImage>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace vk::host {

HostWindow::HostWindow(engine::Project project, QWidget *parent)
    : QWidget(parent), m_project(std::move(project))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

HostWindow::~HostWindow()
{
    releaseEngine();
}

bool HostWindow::open(const QString &title, QPoint origin, QSize size)
{
    setWindowTitle(title);
    setGeometry(QRect(origin, size));
    prefaultBackingStore();
    const qreal scale = engine::monitorDpi(0) / 96.0;
    releaseEngine();
    m_controller = engine::ViewController::create(qRound(size.width() * scale),
                                                  qRound(size.height() * scale), m_project);
    if (!m_controller->engine() || !m_controller->view()) {
        m_failure = m_controller->failure();
        m_controller.reset();
        return false;
    }
    registerHostPlugins(*m_controller->engine());
    auto *view = m_controller->view();
    layout()->addWidget(view);
    setFocusProxy(view);
    m_controller->engine()->setNextFrameCallback([this] { reveal(); });
    m_controller->forceRedraw();
    return true;
}

// A fresh backing store's memory faults in page by page at the first paint, which on
// these machines costs that frame milliseconds. The window and its store are made
// now, still hidden, and another thread touches every page while the engine loads
// the app; the first frame waits for it (reveal) before anything paints there.
void HostWindow::prefaultBackingStore()
{
    create();
    QBackingStore *store = backingStore();
    if (!store)
        return;
    store->resize(this->size());
    auto *image = dynamic_cast<QImage *>(store->paintDevice());
    if (!image || image->isNull())
        return;
    uchar *bits = image->bits();
    const qsizetype bytes = image->sizeInBytes();
    m_prefault = std::jthread([bits, bytes] {
        for (qsizetype at = 0; at < bytes; at += 4096)
            bits[at] = 0;
    });
}

void HostWindow::bringToFront()
{
    if (!m_revealed)
        return;
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    // X takes a focus request only with a time as new as the last focus change, and a
    // request that comes through a socket carries the time of the last X event seen.
    // The first request stamps the window, which brings back a fresh server time for
    // a second one.
    QTimer::singleShot(100, this, [this] { activateWindow(); });
}

void HostWindow::reveal()
{
    m_revealed = true;
    if (m_prefault.joinable())
        m_prefault.join();
    showNormal();
    // Showing the window queues a repaint of every widget in it; the window's first
    // exposure paints all of them anyway, and the queued ones would draw the same frame
    // a second time.
    QCoreApplication::removePostedEvents(this, QEvent::UpdateLater);
    for (QWidget *child : findChildren<QWidget *>())
        QCoreApplication::removePostedEvents(child, QEvent::UpdateLater);
    activateWindow();
    if (m_controller && m_controller->view())
        m_controller->view()->setFocus();
}

void HostWindow::releaseEngine()
{
    // The field is emptied before the engine goes, so nothing reaches a dying engine.
    auto controller = std::move(m_controller);
    controller.reset();
}

void HostWindow::closeEvent(QCloseEvent *event)
{
    releaseEngine();
    event->accept();
    if (m_quitWhenClosed)
        QCoreApplication::exit(0);
}

} // namespace vk::host
