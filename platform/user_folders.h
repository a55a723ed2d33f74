#pragma once

#include <QString>

namespace vk {

// Per-user folders of the operating system. Each answers an absolute path, or ""
// when the system has none.
class UserFolders {
public:
    static constexpr const char *kInterface = "vk.folders";
    virtual ~UserFolders() = default;
    virtual QString applicationSupport() const = 0;
    virtual QString documents() const = 0;
    // A private per-user temporary folder (owner-only), created on demand.
    virtual QString temporary() const = 0;
    // The roaming application-data folder the preference file lives under.
    virtual QString applicationData() const = 0;
};

class SystemUserFolders : public UserFolders {
public:
    QString applicationSupport() const override;
    QString documents() const override;
    QString temporary() const override;
    QString applicationData() const override;
};

// Makes (or checks) an owner-only folder at `path`; answers false when the path is
// taken by something else, a link, or a folder of another owner.
bool ensurePrivateFolder(const QString &path);

} // namespace vk
