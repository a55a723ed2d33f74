#pragma once

#include "platform/url_launcher.h"

#include <functional>

namespace vk::plugins {

// Links go to the desktop's handler for their scheme. Every mode opens outside the
// program: a desktop has no in-app browser.
class DesktopUrlLauncher : public UrlLauncher {
public:
    using Opener = std::function<bool(const QUrl &)>;
    explicit DesktopUrlLauncher(Opener opener = {});

    QCoro::Task<bool> canLaunch(QUrl url) override;
    QCoro::Task<bool> launch(QUrl url, LaunchMode mode) override;

private:
    Opener m_open;
};

} // namespace vk::plugins
