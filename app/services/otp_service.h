#pragma once

#include "app/services/http_client.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace vk {

class ApiClient;
class Clock;
class DBHelper;
class PreferenceStore;
class RandomSource;

// What the reset-code service uses; every member left empty takes the process's one.
struct OtpOptions {
    DBHelper *database = nullptr;
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<PreferenceStore> preferences;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<RandomSource> random;
    std::chrono::milliseconds requestLimit{20000};
};

// Six-digit password-reset codes, e-mailed by the operator's script and kept on the
// device only as a digest with an expiry. Every operation answers none on success,
// else one English sentence that the reset dialog translates.
class OtpService {
public:
    OtpService() = delete;

    static constexpr int kMaxWrongEntries = 5;

    static QCoro::Task<std::optional<QString>> requestOtp(QString email);
    static QCoro::Task<std::optional<QString>> requestOtp(QString email, OtpOptions options);
    // A code that verifies is used up at once; so is the pending code after five
    // wrong entries.
    static QCoro::Task<std::optional<QString>> verifyOtp(QString email, QString code);
    static QCoro::Task<std::optional<QString>> verifyOtp(QString email, QString code, OtpOptions options);
    static QCoro::Task<void> clearOtp(QString email);
    static QCoro::Task<void> clearOtp(QString email, OtpOptions options);

    // "pwd_otp_" + the address trimmed and lower-cased.
    static QString _otpKey(const QString &email);

    // Sends and follows up to four redirects itself (https only, or http on
    // loopback; never from https to http). A transport failure is in the response.
    static QCoro::Task<HttpResponse> _sendWithRedirects(QUrl url, FormFields fields, QByteArray method,
                                                        std::chrono::milliseconds limit = std::chrono::seconds(20));

    // The HTML body of the e-mail for a code.
    static QString emailHtml(const QString &code);
    // The text with every run of six digits masked and every address shown without
    // its query, so no code can reach a line or a message.
    static QString redacted(const QString &text);
};

} // namespace vk
