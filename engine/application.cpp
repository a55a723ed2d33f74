/*
 * Creates the process's widget application once a display is known to answer, and offers the
 * helpers that depend on it. The display check goes from an explicitly chosen platform to a
 * Wayland socket and then to the X server in DISPLAY, stopping at the first that settles the
 * question. The event loop and DPI helpers look up the application object Qt has registered, so
 * they return fallback values while there is none.
 */
#include "engine/application.h"

#include "platform/debug_output.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iostream>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace vk::engine {

namespace {
// Qt keeps argc and argv for the life of the application object.
int g_argc = 1;
char g_programName[] = "varno_kelto";
char *g_argv[] = {g_programName, nullptr};
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
// Tries one short-lived connection, so a socket file left behind by a dead server does not count.
// An abstract name begins with a zero byte, which the zeroed address already holds; the name is
// therefore copied in from index 1.
bool acceptsConnection(const QByteArray &socketPath, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const qsizetype offset = abstract ? 1 : 0;
    if (socketPath.isEmpty() || socketPath.size() + offset >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path + offset, socketPath.constData(), size_t(socketPath.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The length covers only the bytes in use, because trailing zeros would count as part of an
    // abstract name and match no server. For "/tmp/.X11-unix/X0" (17 characters) the abstract
    // address takes sun_path's offset plus 1 + 17 bytes.
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(offset + socketPath.size()));
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0;
    ::close(fd);
    return ok;
}

// Qt ends the process (SIGABRT) when its default platform finds no display, so look
// first: a chosen platform is taken as it is; otherwise a local Wayland or X server
// must answer. A display on another host is left for Qt to try.
bool displayUsable()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (!wayland.isEmpty()) {
        const QByteArray path = wayland.startsWith('/') ? wayland : qgetenv("XDG_RUNTIME_DIR") + '/' + wayland;
        if (acceptsConnection(path, false))
            return true;
    }
    const QByteArray display = qgetenv("DISPLAY");
    // The last colon splits host from number, so a host containing colons stays whole. For ":1.0"
    // the host is empty and the number, cut at the dot, is 1, giving the socket name ending in X1.
    const qsizetype colon = display.lastIndexOf(':');
    if (colon < 0)
        return false;
    const QByteArray host = display.left(colon);
    if (!host.isEmpty() && host != "unix" && !host.startsWith('/'))
        return true;
    QByteArray number = display.mid(colon + 1);
    if (const qsizetype dot = number.indexOf('.'); dot >= 0)
        number.truncate(dot);
    bool isNumber = false;
    number.toUInt(&isNumber);
    if (!isNumber)
        return false;
    const QByteArray socketPath = "/tmp/.X11-unix/X" + number;
    return acceptsConnection(socketPath, true) || acceptsConnection(socketPath, false);
}
#else
bool displayUsable()
{
    return true;
}
#endif

} // namespace

QApplication *ensureApplication()
{
    if (auto *existing = QCoreApplication::instance())
        return qobject_cast<QApplication *>(existing);
    installDebugLineOutput();
    if (!displayUsable()) {
        writeDebugLine(QStringLiteral("[Engine] No display to show the window on: DISPLAY names no X server "
                                      "that answers and no Wayland display is open. Start it in a desktop "
                                      "session, or set QT_QPA_PLATFORM (offscreen runs without a display)."));
        return nullptr;
    }
    // Never destroyed: the app library's process-wide services may outlive any scope here.
    return new QApplication(g_argc, g_argv);
}

int runEventLoop()
{
    return QCoreApplication::instance() ? QCoreApplication::exec() : 1;
}

// The handle is only compared with the current screens, never dereferenced, so one for a screen
// that has gone falls back to the primary screen. A device pixel ratio of 1.5 gives 144.
int monitorDpi(quintptr monitor)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 96;
    QScreen *screen = nullptr;
    if (monitor != 0) {
        for (QScreen *candidate : QGuiApplication::screens())
            if (reinterpret_cast<quintptr>(candidate) == monitor)
                screen = candidate;
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? qRound(96.0 * screen->devicePixelRatio()) : 96;
}

void resyncOutputStreams()
{
    std::fflush(stdout);
    std::fflush(stderr);
    // A stream that failed while there was no usable output discards everything written later
    // until its error state is cleared.
    std::cout.clear();
    std::cerr.clear();
    std::ios::sync_with_stdio(true);
}

} // namespace vk::engine
