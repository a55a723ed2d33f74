#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace vk::plugins {

// What the share dialog asks of the desktop. Paths reach other programs only as
// URLs or as single arguments, never through a shell.
struct DesktopActions {
    std::function<bool(const QUrl &)> openUrl;
    std::function<bool(const QString &program, const QStringList &arguments)> startProgram;
    std::function<QString(const QString &name)> findProgram;

    static DesktopActions system();
};

} // namespace vk::plugins
