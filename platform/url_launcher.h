#pragma once

#include <QUrl>

#include <QCoroTask>

namespace vk {

enum class LaunchMode { PlatformDefault, ExternalApplication };

// Opens links in other programs. Which schemes a link may have is the caller's
// decision; the launcher opens what it is given.
class UrlLauncher {
public:
    static constexpr const char *kInterface = "vk.url_launcher";
    virtual ~UrlLauncher() = default;
    virtual QCoro::Task<bool> canLaunch(QUrl url) = 0;
    // True when another program took the link.
    virtual QCoro::Task<bool> launch(QUrl url, LaunchMode mode) = 0;
};

} // namespace vk
