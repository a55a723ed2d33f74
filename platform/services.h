#pragma once

#include "platform/clock.h"
#include "platform/preference_store.h"
#include "platform/random_source.h"
#include "platform/user_folders.h"
#include "platform/version_info.h"

namespace vk {

// The facilities the app itself provides; each answers the registered one, putting
// the system implementation in on first use when nothing was registered.
Clock &clock();
RandomSource &randomSource();
UserFolders &userFolders();
VersionInfo &versionInfo();
PreferenceStore &preferences();

// Where the default preference file lives: <AppData>/<CompanyName>/<ProductName>/.
QString defaultPreferencesPath();

// The owner-only folder for files handed to other programs, inside the private
// temporary folder; made on demand. "" when there is none.
QString shareFolder();

} // namespace vk
