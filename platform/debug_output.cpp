/*
 * Logs diagnostic lines under a category of their own. Once installed, the message handler writes
 * that category to stderr as bare UTF-8 and hands other messages to the handler it replaced.
 */
#include "platform/debug_output.h"

#include <QLoggingCategory>

#include <cstdio>
#include <cstring>
#include <mutex>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

Q_LOGGING_CATEGORY(vkDiag, "vk.diag")

namespace vk {

namespace {
QtMessageHandler g_previous = nullptr;

void debugLineHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && std::strcmp(context.category, vkDiag().categoryName()) == 0) {
        const QByteArray line = message.toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        return;
    }
    if (g_previous) {
        g_previous(type, context, message);
        return;
    }
    // The handler is live before g_previous is assigned, so a message from another thread can
    // arrive with nothing to forward to.
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
} // namespace

void writeDebugLine(const QString &line)
{
    qCInfo(vkDiag).noquote() << line;
#ifdef Q_OS_WIN
    OutputDebugStringW(reinterpret_cast<const wchar_t *>((line + QLatin1Char('\n')).utf16()));
#endif
}

void installDebugLineOutput()
{
    // A second install would get this same handler back as the previous one, and forwarding would
    // then call itself without end.
    static std::once_flag once;
    std::call_once(once, [] { g_previous = qInstallMessageHandler(debugLineHandler); });
}

} // namespace vk
