#include "app/main/first_frame_report.h"

#include "app/providers/ledger_provider.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <utility>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace vk {

namespace {

qint64 residentKb()
{
#ifdef Q_OS_LINUX
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
#else
    return 0;
#endif
}

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void appendLine(const QString &path, const QByteArray &line)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line + '\n');
}

void writeLine(const QString &path, const char *what)
{
    appendLine(path, QByteArray(what) + ' ' + QByteArray::number(steadyNs()) + ' ' + QByteArray::number(residentKb()));
}

const QEvent::Type kFrameDone = QEvent::Type(QEvent::User + 713);

// Sees every paint of the application, so a paint of any part of the dashboard counts
// (the dashboard itself is not repainted when only its list changes). The line is
// written once the whole frame has been drawn.
class FrameWatch : public QObject {
public:
    FrameWatch(QWidget *dashboard, const LedgerProvider &ledger, QString path)
        : QObject(dashboard), m_dashboard(dashboard), m_ledger(&ledger), m_path(std::move(path))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || m_scheduled || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (!m_dashboard || (widget != m_dashboard && !m_dashboard->isAncestorOf(widget)))
            return false;
        const char *what = nullptr;
        if (!m_frameSeen)
            what = "dashboard-frame";
        else if (m_ledger && m_ledger->hasLoaded())
            what = "ledger-frame";
        if (!what)
            return false;
        m_scheduled = true;
        m_what = what;
        m_last = m_ledger && m_ledger->hasLoaded();
        // Written once the frame is complete: as the first queued work after it, or at
        // once after a frame drawn on the spot (flushFrameReports).
        QCoreApplication::postEvent(this, new QEvent(kFrameDone), Qt::HighEventPriority);
        return false;
    }

    bool event(QEvent *event) override
    {
        if (event->type() != kFrameDone)
            return QObject::event(event);
        writeLine(m_path, m_what);
        if (!m_frameSeen && m_last)
            writeLine(m_path, "ledger-frame");
        m_frameSeen = true;
        m_scheduled = false;
        if (m_last)
            deleteLater();
        return true;
    }

private:
    QPointer<QWidget> m_dashboard;
    const LedgerProvider *m_ledger; // lives as long as the process
    QString m_path;
    bool m_frameSeen = false;
    bool m_scheduled = false;
    const char *m_what = nullptr;
    bool m_last = false;
};

// The first frame of the dashboard after each change of the ledger: when the screen
// shows what was saved.
class ChangeFrameWatch : public QObject {
public:
    ChangeFrameWatch(QWidget *dashboard, const LedgerProvider &ledger, QString path)
        : QObject(dashboard), m_dashboard(dashboard), m_path(std::move(path))
    {
        connect(&ledger, &LedgerProvider::changed, this, [this] { m_armed = true; });
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_armed || event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (!m_dashboard || (widget != m_dashboard && !m_dashboard->isAncestorOf(widget)))
            return false;
        m_armed = false;
        QCoreApplication::postEvent(this, new QEvent(kFrameDone), Qt::HighEventPriority);
        return false;
    }

    bool event(QEvent *event) override
    {
        if (event->type() != kFrameDone)
            return QObject::event(event);
        writeLine(m_path, "ledger-change-frame");
        return true;
    }

private:
    QPointer<QWidget> m_dashboard;
    QString m_path;
    bool m_armed = false;
};

// The longest gap between the turns of a 1 ms timer after each press: how long the UI
// thread left input waiting. Off between windows, so an idle program costs nothing.
class StallWatch : public QObject {
public:
    StallWatch(QObject *parent, QString path) : QObject(parent), m_path(std::move(path))
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        connect(&m_tick, &QTimer::timeout, this, [this] {
            const qint64 now = steadyNs();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
            if (now - m_start > 4'000'000'000LL)
                finish();
        });
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress)
            return false;
        // One press is delivered to several receivers: its first delivery starts the window.
        const qint64 now = steadyNs();
        if (m_tick.isActive() && now - m_start < 2'000'000)
            return false;
        finish();
        m_start = m_last = now;
        m_longest = 0;
        m_tick.start();
        return false;
    }

private:
    void finish()
    {
        if (!m_tick.isActive())
            return;
        m_tick.stop();
        appendLine(m_path, "ui-stall " + QByteArray::number(m_start) + ' ' + QByteArray::number(m_longest));
    }

    QString m_path;
    QTimer m_tick;
    qint64 m_start = 0;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// The window's first frame, whatever it shows (the splash).
class WindowFrameWatch : public QObject {
public:
    explicit WindowFrameWatch(QString path) : m_path(std::move(path))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && !m_scheduled) {
            m_scheduled = true;
            QCoreApplication::instance()->removeEventFilter(this);
            QCoreApplication::postEvent(this, new QEvent(kFrameDone), Qt::HighEventPriority);
        }
        return false;
    }

    bool event(QEvent *event) override
    {
        if (event->type() != kFrameDone)
            return QObject::event(event);
        writeLine(m_path, "window-frame");
        deleteLater();
        return true;
    }

private:
    QString m_path;
    bool m_scheduled = false;
};

} // namespace

void reportWindowFrame()
{
    static bool installed = false;
    const QString path = qEnvironmentVariable("VK_FIRST_FRAME_REPORT");
    if (path.isEmpty() || std::exchange(installed, true))
        return;
    auto *watch = new WindowFrameWatch(path);
    watch->setParent(QCoreApplication::instance());
}

void flushFrameReports()
{
    QCoreApplication::sendPostedEvents(nullptr, kFrameDone);
}

void reportDashboardFrames(QWidget *dashboard, const LedgerProvider &ledger)
{
    const QString path = qEnvironmentVariable("VK_FIRST_FRAME_REPORT");
    if (path.isEmpty() || !dashboard)
        return;
    new FrameWatch(dashboard, ledger, path);
    new ChangeFrameWatch(dashboard, ledger, path);
    if (qEnvironmentVariable("VK_UI_STALL_WATCH") == QLatin1String("1"))
        new StallWatch(dashboard, path);
}

} // namespace vk
