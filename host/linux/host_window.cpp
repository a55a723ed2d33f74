#include "host/linux/host_window.h"

#include "engine/application.h"
#include "host/linux/host_plugins.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QScreen>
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
    const qreal scale = engine::monitorDpi(0) / 96.0;
    releaseEngine();
    m_controller = engine::ViewController::create(qRound(size.width() * scale),
                                                  qRound(size.height() * scale), m_project);
    if (!m_controller->engine() || !m_controller->view()) {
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

void HostWindow::reveal()
{
    showNormal();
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
