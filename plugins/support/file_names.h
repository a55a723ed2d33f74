#pragma once

#include <QString>

namespace vk::plugins {

// The last part of a name that came from outside (a suggested save name, a share
// name), backslashes taken as separators too, control characters as "_": such a
// name never picks the folder. `fallback` when nothing usable is left.
QString lastNameComponent(const QString &name, const QString &fallback);

} // namespace vk::plugins
