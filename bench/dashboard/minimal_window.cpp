// The yardstick of the start-up benchmark: a bare Qt window (a QLabel) of the main
// window's size that writes the moment of its first frame as the program does
// (VK_FIRST_FRAME_REPORT), then ends.
#include <QApplication>
#include <QFile>
#include <QLabel>

#include <chrono>

#include <unistd.h>

namespace {

const QEvent::Type kFrameDone = QEvent::Type(QEvent::User + 713);

class Window : public QLabel {
public:
    Window() : QLabel(QStringLiteral("Varno Kelto")) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QLabel::paintEvent(event);
        if (m_done)
            return;
        m_done = true;
        // Written once the frame is complete, like the program's report (a posted
        // event of high priority).
        QCoreApplication::postEvent(this, new QEvent(kFrameDone), Qt::HighEventPriority);
    }

    bool event(QEvent *event) override
    {
        if (event->type() != kFrameDone)
            return QLabel::event(event);
        const qint64 ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
        qint64 kb = 0;
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (statm.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> f = statm.readAll().split(' ');
            if (f.size() > 1)
                kb = f[1].toLongLong() * (sysconf(_SC_PAGESIZE) / 1024);
        }
        QFile out(qEnvironmentVariable("VK_FIRST_FRAME_REPORT"));
        if (out.open(QIODevice::WriteOnly | QIODevice::Append))
            out.write("frame " + QByteArray::number(ns) + ' ' + QByteArray::number(kb) + '\n');
        QCoreApplication::exit(0);
        return true;
    }

private:
    bool m_done = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Window window;
    window.setWindowTitle(QStringLiteral("minimal"));
    window.setGeometry(10, 10, 1280, 720);
    window.show();
    return app.exec();
}
