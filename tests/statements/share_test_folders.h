/*
 * Guards that prepare surroundings for a test for as long as they live. One provides user folders
 * rooted in a fresh temporary directory and can turn the share folder into a plain file. The other
 * points an environment variable at a settings file it writes, and reloads the settings on entry
 * and again on exit.
 */
#pragma once

#include "app/services/deployment_settings.h"
#include "platform/platform.h"
#include "platform/user_folders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace vk::test {

// Per-user folders inside a temporary folder of the test, so the share folder is
// the test's own.
class ShareTestFolders {
public:
    QString shareFolder() const { return m_tmp.filePath(QStringLiteral("private/share")); }
    // A regular file where the share folder goes: nothing can be written there.
    void blockShareFolder()
    {
        // A folder left at this path would make the open below fail, and the parent must exist
        // before the file can be created.
        QDir(shareFolder()).removeRecursively();
        QDir().mkpath(m_tmp.filePath(QStringLiteral("private")));
        QFile block(shareFolder());
        block.open(QIODevice::WriteOnly);
    }

private:
    struct Folders : UserFolders {
        QString root;
        QString applicationSupport() const override { return root + QStringLiteral("/support"); }
        QString documents() const override { return root + QStringLiteral("/docs"); }
        QString temporary() const override
        {
            QDir().mkpath(root + QStringLiteral("/private"));
            return root + QStringLiteral("/private");
        }
        QString applicationData() const override { return root; }
    };
    static std::shared_ptr<Folders> make(const QString &root)
    {
        auto folders = std::make_shared<Folders>();
        folders->root = root;
        return folders;
    }

    // Must stay above m_folders, whose initializer reads its path; in reverse order, the provided
    // folders also go before the directory is deleted.
    QTemporaryDir m_tmp;
    ScopedProvide<UserFolders> m_folders{make(m_tmp.path())};
};

// Deployment settings whose chat host is chat.example, for the lifetime of the guard.
class ScopedChatHost {
public:
    ScopedChatHost()
        : m_before(qgetenv("VK_DEPLOYMENT_SETTINGS"))
    {
        DeploymentSettings settings;
        settings.chatHost = QStringLiteral("chat.example");
        const QString path = m_dir.filePath(QStringLiteral("deployment.json"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(settings.toJson());
        // Closing flushes the bytes to the file before the reload below.
        f.close();
        qputenv("VK_DEPLOYMENT_SETTINGS", path.toLocal8Bit());
        DeploymentSettings::reload();
    }
    ~ScopedChatHost()
    {
        // An unset and an empty variable look the same in m_before, so both end as unset.
        if (m_before.isEmpty())
            qunsetenv("VK_DEPLOYMENT_SETTINGS");
        else
            qputenv("VK_DEPLOYMENT_SETTINGS", m_before);
        DeploymentSettings::reload();
    }
    ScopedChatHost(const ScopedChatHost &) = delete;
    ScopedChatHost &operator=(const ScopedChatHost &) = delete;

private:
    QByteArray m_before;
    QTemporaryDir m_dir;
};

} // namespace vk::test
