/*
 * Binds the desktop requests to Qt, so callers can be handed substitutes instead.
 */
#include "plugins/sharing/desktop_actions.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace vk::plugins {

DesktopActions DesktopActions::system()
{
    return {
        .openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); },
        .startProgram = [](const QString &program, const QStringList &arguments) {
            // The program outlives this one, and the answer says only whether it started.
            return QProcess::startDetached(program, arguments);
        },
        .findProgram = [](const QString &name) { return QStandardPaths::findExecutable(name); },
    };
}

} // namespace vk::plugins
