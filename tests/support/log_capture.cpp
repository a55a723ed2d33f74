/*
 * Routes "vk.diag" messages to the innermost living LogCapture through one process-wide Qt message
 * handler and passes the rest to the handler installed before it. Captures form a stack linked by
 * m_outer, so they must be destroyed in reverse order of creation.
 */
#include "tests/support/log_capture.h"

#include <QHash>
#include <QMutex>
#include <QtGlobal>

#include <cstring>

namespace vk::test {

namespace {
QMutex mutex;
LogCapture *current = nullptr;
QtMessageHandler previous = nullptr;
QHash<const LogCapture *, QStringList> captured;

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&mutex);
        if (current && context.category && std::strcmp(context.category, "vk.diag") == 0) {
            captured[current].append(message);
            return;
        }
    }
    // Called with the mutex released, so a previous handler that logs again does not block on it.
    if (previous)
        previous(type, context, message);
}
} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&mutex);
    m_outer = current;
    if (!current)
        previous = qInstallMessageHandler(handler);
    current = this;
    captured[this] = {};
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&mutex);
    // Lines still held here move to the outer capture, which had received none while this one was
    // current.
    const QStringList mine = captured.take(this);
    current = m_outer;
    if (current)
        captured[current].append(mine);
    else
        qInstallMessageHandler(previous);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&mutex);
    return captured.value(this);
}

QStringList LogCapture::startingWith(const QString &prefix) const
{
    QStringList out;
    for (const auto &l : lines())
        if (l.startsWith(prefix))
            out.append(l);
    return out;
}

void LogCapture::clear()
{
    QMutexLocker lock(&mutex);
    captured[this].clear();
}

} // namespace vk::test
