/*
 * Opens links through a replaceable opener; launch() repeats the canLaunch() test, so callers may
 * skip asking first.
 */
#include "plugins/url_launcher/desktop_url_launcher.h"

#include <QDesktopServices>

namespace vk::plugins {

namespace {
bool launchable(const QUrl &url)
{
    // A bare "example.com" is a valid relative URL but has no scheme to choose a handler by.
    return url.isValid() && !url.scheme().isEmpty();
}
} // namespace

DesktopUrlLauncher::DesktopUrlLauncher(Opener opener)
    : m_open(opener ? std::move(opener) : Opener([](const QUrl &url) { return QDesktopServices::openUrl(url); }))
{
}

QCoro::Task<bool> DesktopUrlLauncher::canLaunch(QUrl url)
{
    co_return launchable(url);
}

QCoro::Task<bool> DesktopUrlLauncher::launch(QUrl url, LaunchMode)
{
    if (!launchable(url))
        co_return false;
    co_return m_open(url);
}

} // namespace vk::plugins
