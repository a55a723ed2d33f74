#include "engine/application.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <iostream>

namespace vk::engine {

namespace {
// Qt keeps argc and argv for the life of the application object.
int g_argc = 1;
char g_programName[] = "varno_kelto";
char *g_argv[] = {g_programName, nullptr};
} // namespace

QApplication *ensureApplication()
{
    if (auto *existing = QCoreApplication::instance())
        return qobject_cast<QApplication *>(existing);
    // Never destroyed: the app library's process-wide services may outlive any scope here.
    return new QApplication(g_argc, g_argv);
}

int runEventLoop()
{
    return QCoreApplication::instance() ? QCoreApplication::exec() : 1;
}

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
    std::cout.clear();
    std::cerr.clear();
    std::ios::sync_with_stdio(true);
}

} // namespace vk::engine
