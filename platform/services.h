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

// Where the default preference file lives: <AppData>/<CompanyName>/<ProductName>/,
// or the folder that VK_LEDGER_DIR names (a second ledger keeps its own preferences,
// so two ledgers never share a sign-in or a sync state).
QString defaultPreferencesPath();

// The absolute folder VK_LEDGER_DIR names, or "" when it is not set.
QString ledgerFolderOverride();

// The owner-only folder for files handed to other programs, inside the private
// temporary folder; made on demand. "" when there is none.
QString shareFolder();

} // namespace vk
