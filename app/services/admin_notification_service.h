#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace vk {

struct FcmSendResult {
    bool success = false;
    std::optional<QString> message; // why it failed; none on success

    bool operator==(const FcmSendResult &) const = default;
};

// The service-account text does not decode to a JSON object.
class ServiceAccountFormatError : public std::runtime_error {
public:
    explicit ServiceAccountFormatError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// Where the sender goes; the deployment settings give both.
struct PushEndpoints {
    QString pushBase;      // "/v1/projects/<id>/messages:send" is appended
    QString tokenEndpoint; // the service-account token exchange, full address
    std::chrono::milliseconds requestLimit{30000};

    static PushEndpoints fromDeployment();
};

// Push notifications through the messaging service's HTTP v1 API, authorised as a
// service account (an RS256-signed JWT bearer grant). The key, the signed grant and
// the access token never reach a diagnostic line or a result message.
class AdminNotificationService {
public:
    AdminNotificationService() = delete;

    static inline const QString kAllUsersTopic = QStringLiteral("all_users");

    // Raises ServiceAccountFormatError.
    static QJsonObject parseServiceAccountJson(const QString &text);
    // Raw line feeds, carriage returns and tabs inside JSON strings become escapes.
    static QString _sanitizeServiceAccountJson(const QString &text);

    // Exactly one of targetToken and topic is used (the token when given). Never raises.
    static QCoro::Task<FcmSendResult> sendNotification(QString title, QString body, QString image, QString link,
                                                       QString serviceAccountJson,
                                                       std::optional<QString> targetToken = std::nullopt,
                                                       std::optional<QString> topic = std::nullopt,
                                                       std::optional<PushEndpoints> endpoints = std::nullopt);
    static QCoro::Task<FcmSendResult> sendToUser(QString title, QString body, QString image, QString link,
                                                 QString serviceAccountJson, QString deviceToken,
                                                 std::optional<PushEndpoints> endpoints = std::nullopt);
    static QCoro::Task<FcmSendResult> sendToAll(QString title, QString body, QString image, QString link,
                                                QString serviceAccountJson,
                                                std::optional<PushEndpoints> endpoints = std::nullopt);

    // The request body, members in the order the service documents.
    static QByteArray messageBody(const QString &title, const QString &body, const QString &image,
                                  const QString &link, const std::optional<QString> &targetToken,
                                  const QString &topic);
};

} // namespace vk
