/*
 * Holds back a callback until a window has painted. A one-shot object filters the events of the
 * whole application, and three routes lead to fire(): a paint inside the window, the loss of the
 * window and the fallback timer. The first to arrive runs the callback and the object then deletes
 * itself.
 */
#include "app/widgets/after_next_frame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace vk {

namespace {

class AfterNextFrame : public QObject {
public:
    AfterNextFrame(QObject *owner, QWidget *window, std::function<void()> start, std::chrono::milliseconds fallback)
        : QObject(owner), m_window(window), m_start(std::move(start))
    {
        QCoreApplication::instance()->installEventFilter(this);
        QTimer::singleShot(fallback, this, [this] { fire(); });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_window)
            QTimer::singleShot(0, this, [this] { fire(); });
        else if (event->type() == QEvent::Paint && watched->isWidgetType()
                 && static_cast<QWidget *>(watched)->window() == m_window)
            // After the whole frame: the rest of it is painted before this runs.
            QTimer::singleShot(0, this, [this] { fire(); });
        return false;
    }

private:
    void fire()
    {
        // One frame can queue several zero timers, one for each widget painted, and the fallback
        // may still be pending. The flag is set before m_start() runs, so a nested event loop in
        // there cannot start it twice.
        if (std::exchange(m_fired, true))
            return;
        QCoreApplication::instance()->removeEventFilter(this);
        m_start();
        deleteLater();
    }

    QPointer<QWidget> m_window;
    std::function<void()> m_start;
    bool m_fired = false;
};

} // namespace

void runAfterNextFrame(QObject *owner, QWidget *window, std::function<void()> start,
                       std::chrono::milliseconds fallback)
{
    new AfterNextFrame(owner, window, std::move(start), fallback);
}

} // namespace vk
