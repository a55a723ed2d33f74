#pragma once

#include <QString>

#include <string>
#include <vector>

namespace vk::engine {

// What the engine is to run: its asset folder, the ICU data file, the app library,
// the entry point (empty: the default) and the entry point's arguments in UTF-8.
// Relative paths are taken from the program's folder.
struct Project {
    QString assetsPath;
    QString icuDataPath;
    QString appLibraryPath;
    QString entrypoint;
    std::vector<std::string> entrypointArguments;

    // The layout of a data folder: <folder>/assets, <folder>/icudtl.dat, <folder>/app.so.
    static Project forDataFolder(const QString &folder);
};

inline constexpr const char *kDefaultEntrypoint = "vk_app_main";

// `path` as an absolute path, a relative one taken from the program's folder.
QString resolveProjectPath(const QString &path);

} // namespace vk::engine
