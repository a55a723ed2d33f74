#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace vk::host {

// One program per profile. The first start holds the profile's lock file and listens
// on an owner-only local socket; a later start asks it to bring its window to the
// front and ends.
class ProfileOwner : public QObject {
    Q_OBJECT
public:
    ~ProfileOwner() override;

signals:
    // A later start on this profile asked for the window.
    void activationRequested();

private:
    friend struct ProfileClaim;
    ProfileOwner() = default;
    void listen(const QString &name);

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

struct ProfileClaim {
    enum class Outcome {
        owner,      // this start runs the program; `owner` holds the profile
        handedOver, // another program runs on the profile and was asked to come forward
        unknown,    // it cannot be told; `message` says why
    };
    Outcome outcome = Outcome::unknown;
    std::unique_ptr<ProfileOwner> owner;
    QString message;

    // folder: the profile's folder (made owner-only when missing).
    static ProfileClaim claim(const QString &folder);
};

// The profile of this start: the folder of its preference file.
QString profileFolder();

} // namespace vk::host
