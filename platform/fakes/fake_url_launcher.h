#pragma once

#include "platform/url_launcher.h"

#include <QList>
#include <QPair>
#include <QSet>

namespace vk::test {

// Opens nothing: keeps every launch and answers per scheme (all accepted unless
// the scheme is in `refusedSchemes`).
class FakeUrlLauncher : public UrlLauncher {
public:
    QCoro::Task<bool> canLaunch(QUrl url) override { co_return accepts(url); }
    QCoro::Task<bool> launch(QUrl url, LaunchMode mode) override
    {
        launches.append({url, mode});
        co_return accepts(url);
    }

    QSet<QString> refusedSchemes;
    bool refuseAll = false;
    QList<QPair<QUrl, LaunchMode>> launches;

private:
    bool accepts(const QUrl &url) const { return !refuseAll && !refusedSchemes.contains(url.scheme()); }
};

} // namespace vk::test
