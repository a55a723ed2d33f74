// The Linux start-up: the same steps the Windows host takes, on Qt's event loop.
#include "engine/application.h"
#include "host/linux/command_line.h"
#include "host/linux/host_window.h"
#include "host/linux/single_program.h"
#include "host/linux/start_message.h"
#include "host/linux/termination.h"
#include "platform/debug_output.h"

#include <QApplication>

#include <memory>

int main(int argc, char **argv)
{
    // Taken before Qt sees them: every argument belongs to the app.
    auto arguments = vk::host::commandLineArgumentsUtf8(argc, argv);
    if (!vk::engine::ensureApplication())
        return 1;
    QApplication::setQuitOnLastWindowClosed(false);

    // One program per profile: a second start hands over to the first and ends.
    auto claim = vk::host::ProfileClaim::claim(vk::host::profileFolder());
    if (claim.outcome != vk::host::ProfileClaim::Outcome::owner) {
        vk::writeDebugLine(QStringLiteral("[Host] ") + claim.message);
        if (claim.outcome == vk::host::ProfileClaim::Outcome::handedOver)
            return 0;
        vk::host::showStartMessage(claim.message);
        return 1;
    }

    auto project = vk::engine::Project::forDataFolder(QStringLiteral("data"));
    project.entrypointArguments = std::move(arguments);

    auto window = std::make_unique<vk::host::HostWindow>(project);
    if (!window->open(QStringLiteral("varno_kelto"), QPoint(10, 10), QSize(1280, 720))) {
        vk::host::showStartMessage(QStringLiteral("Varno Kelto cannot start: its app library cannot be used.\n\n")
                                   + window->failure());
        return 1;
    }
    window->setQuitWhenClosed(true);
    vk::host::closeOnTermination(window.get());
    QObject::connect(claim.owner.get(), &vk::host::ProfileOwner::activationRequested, window.get(),
                     &vk::host::HostWindow::bringToFront);

    const int code = vk::engine::runEventLoop();
    window.reset();
    return code;
}
