// The Linux start-up: the same steps the Windows host takes, on Qt's event loop.
#include "engine/application.h"
#include "host/linux/command_line.h"
#include "host/linux/host_window.h"
#include "host/linux/termination.h"

#include <QApplication>

#include <memory>

int main(int argc, char **argv)
{
    // Taken before Qt sees them: every argument belongs to the app.
    auto arguments = vk::host::commandLineArgumentsUtf8(argc, argv);
    if (!vk::engine::ensureApplication())
        return 1;
    QApplication::setQuitOnLastWindowClosed(false);

    auto project = vk::engine::Project::forDataFolder(QStringLiteral("data"));
    project.entrypointArguments = std::move(arguments);

    auto window = std::make_unique<vk::host::HostWindow>(project);
    if (!window->open(QStringLiteral("varno_kelto"), QPoint(10, 10), QSize(1280, 720)))
        return 1;
    window->setQuitWhenClosed(true);
    vk::host::closeOnTermination(window.get());

    const int code = vk::engine::runEventLoop();
    window.reset();
    return code;
}
