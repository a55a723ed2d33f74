#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoroTask>

namespace vk {

// A file to share: an existing `path`, or `data` that the sharing side writes to a
// private folder under `name`.
struct ShareFile {
    QString path;
    QByteArray data;
    QString mimeType;
    QString name;
};

struct ShareRequest {
    QList<ShareFile> files;
    QString text;
    QString subject;
};

enum class ShareStatus { Success, Dismissed, Unavailable, Failed };

struct ShareOutcome {
    ShareStatus status = ShareStatus::Failed;
    QString message; // why it failed, for the user
};

// Hands files and text to other programs.
class ShareSheet {
public:
    static constexpr const char *kInterface = "vk.sharing";
    virtual ~ShareSheet() = default;
    virtual QCoro::Task<ShareOutcome> share(ShareRequest request) = 0;
};

} // namespace vk
