/*
 * Builds the engine's file paths and ties relative ones to the program's folder instead of the
 * working directory.
 */
#include "engine/project.h"

#include <QCoreApplication>
#include <QDir>

namespace vk::engine {

Project Project::forDataFolder(const QString &folder)
{
    const QString base = QDir::cleanPath(folder) + QLatin1Char('/');
    return Project{
        .assetsPath = base + QStringLiteral("assets"),
        .icuDataPath = base + QStringLiteral("icudtl.dat"),
        .appLibraryPath = base + QStringLiteral("app.so"),
        .entrypoint = {},
        .entrypointArguments = {},
    };
}

QString resolveProjectPath(const QString &path)
{
    // An empty path stays empty instead of turning into the program's folder. With the program in
    // /opt/x, data/app.so becomes /opt/x/data/app.so.
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).filePath(path));
}

} // namespace vk::engine
