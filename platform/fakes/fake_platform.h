/*
 * Bundles the platform fakes and registers each one with Platform through a ScopedProvide guard,
 * so code that asks Platform for a facility gets the fake. The public pointers and the registry
 * share the same objects: a test sets answers and reads recorded calls through the pointers.
 */
#pragma once

#include "platform/fakes/fake_clipboard.h"
#include "platform/fakes/fake_connectivity_monitor.h"
#include "platform/fakes/fake_file_selector.h"
#include "platform/fakes/fake_local_time_zone.h"
#include "platform/fakes/fake_permissions.h"
#include "platform/fakes/fake_printer.h"
#include "platform/fakes/fake_share_sheet.h"
#include "platform/fakes/fake_url_launcher.h"
#include "platform/fakes/fake_user_verifier.h"
#include "platform/platform.h"

#include <memory>

namespace vk::test {

// Puts a fake of every plug-in facility in for its lifetime and restores what was there.
struct FakePlatform {
    // The fakes must stay declared above the guards. Members are built in order of declaration,
    // and each guard copies a pointer that has to be set by then.
    std::shared_ptr<FakeConnectivityMonitor> connectivity = std::make_shared<FakeConnectivityMonitor>();
    std::shared_ptr<FakeFileSelector> files = std::make_shared<FakeFileSelector>();
    std::shared_ptr<FakeLocalTimeZone> timeZone = std::make_shared<FakeLocalTimeZone>();
    std::shared_ptr<FakeUserVerifier> verifier = std::make_shared<FakeUserVerifier>();
    std::shared_ptr<FakePermissions> permissions = std::make_shared<FakePermissions>();
    std::shared_ptr<FakePrinter> printer = std::make_shared<FakePrinter>();
    std::shared_ptr<FakeShareSheet> share = std::make_shared<FakeShareSheet>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeUrlLauncher> urls = std::make_shared<FakeUrlLauncher>();

private:
    // Each guard remembers what Platform held when it was built and puts it back on destruction,
    // so nested FakePlatform objects must end in the reverse order of their creation.
    ScopedProvide<ConnectivityMonitor> m_connectivity{connectivity};
    ScopedProvide<FileSelector> m_files{files};
    ScopedProvide<LocalTimeZone> m_timeZone{timeZone};
    ScopedProvide<UserVerifier> m_verifier{verifier};
    ScopedProvide<Permissions> m_permissions{permissions};
    ScopedProvide<Printer> m_printer{printer};
    ScopedProvide<ShareSheet> m_share{share};
    ScopedProvide<Clipboard> m_clipboard{clipboard};
    ScopedProvide<UrlLauncher> m_urls{urls};
};

} // namespace vk::test
