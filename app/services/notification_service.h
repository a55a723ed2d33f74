#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace vk {

// The receiving side of push messages. No push-messaging client exists on this
// platform: there is no token, no refresh is ever announced, and the background
// handler is never started.
class NotificationService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static NotificationService &instance();

    std::optional<QString> getToken() const { return std::nullopt; }

    // The entry point a push-messaging client would start for a background message.
    static void firebaseMessagingBackgroundHandler(const QString &messageId);

Q_SIGNALS:
    // New push tokens; nothing feeds it here.
    void onTokenRefresh(const QString &token);
};

} // namespace vk
