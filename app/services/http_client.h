#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace vk {

using FormFields = QList<std::pair<QString, QString>>;

// The largest reply body read, by what the reply carries. A table's rows (a full
// restore, a first pull) can be large; any other answer is small.
struct ReplyCaps {
    qint64 small = qint64(4) << 20;
    qint64 tableRows = qint64(128) << 20;
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Limit of the whole exchange, connection to last byte.
    std::chrono::milliseconds limit{15000};
    // False: a 3xx comes back as the answer, with its `location` (requests that
    // carry a key). True: redirects are followed, but only to https or loopback http.
    bool followRedirects = false;
    qint64 maxBodyBytes = ReplyCaps{}.small;
};

// What came back: an HTTP status with its body, or a transport error.
struct HttpResponse {
    int status = 0; // 0 when no HTTP answer arrived
    QByteArray body;
    QByteArray contentType;
    QByteArray location; // the Location header, as sent
    QByteArray date;     // the Date header, as sent
    QString error; // transport error text; empty when an HTTP answer arrived
    bool timedOut = false;
    bool tooLarge = false;

    bool answered() const { return error.isEmpty(); }
};

// One HTTP exchange at a time per call; calls may overlap. Runs on the thread that
// made it (the UI thread in the app). Each call reaches the server at most once:
// the body can be sent only once, so Qt cannot repeat a request on a dropped
// connection by itself.
class HttpClient {
public:
    using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

    // `now` is the clock the whole-exchange limit is checked against (tests).
    explicit HttpClient(SteadyNow now = {});
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    QCoro::Task<HttpResponse> send(HttpRequest request);
    QCoro::Task<HttpResponse> postForm(QUrl url, FormFields fields, std::chrono::milliseconds limit,
                                       qint64 maxBodyBytes = ReplyCaps{}.small);
    QCoro::Task<HttpResponse> get(QUrl url, std::chrono::milliseconds limit, bool followRedirects = false,
                                  qint64 maxBodyBytes = ReplyCaps{}.small);

private:
    std::shared_ptr<QNetworkAccessManager> manager();
    std::shared_ptr<QNetworkAccessManager> m_manager;
    SteadyNow m_now;
};

// A pause of exactly that length (QCoro's sleep uses a coarse timer, up to 5% short).
QCoro::Task<void> preciseSleep(std::chrono::milliseconds duration);

// application/x-www-form-urlencoded in UTF-8, every reserved byte percent-encoded
// ("+" becomes %2B, a blank %20), fields in the given order.
QByteArray encodeForm(const FormFields &fields);

// Decodes a body with the character set its content type names; without one, JSON
// types are UTF-8 and anything else Latin-1. None (with `error`) for an unknown
// character set or bytes that do not decode, a character cut off at the end included.
std::optional<QString> decodeBody(const QByteArray &body, const QByteArray &contentType,
                                  QString *error = nullptr);

// Parses any JSON value, a top-level string or number included. None (with `error`)
// when the text is not one JSON value.
std::optional<QJsonValue> parseJsonValue(const QString &text, QString *error = nullptr);

// decodeBody and parseJsonValue in one, as JSON replies are read: the same answer and
// the same errors.
std::optional<QJsonValue> parseJsonBody(const QByteArray &body, const QByteArray &contentType,
                                        QString *error = nullptr);

// Compact JSON text of any value (a top-level string as "\"...\"").
QString jsonText(const QJsonValue &value);

// A JSON value's text form: a string as it is, 12 as "12", true as "true", lists and
// objects as JSON text; none for null and undefined.
std::optional<QString> jsonValueText(const QJsonValue &value);

// A URL usable for a request: http or https with a host.
std::optional<QUrl> parseHttpUrl(const QString &text);

// https, or http to a loopback host (local test servers).
bool isSecureOrLoopbackUrl(const QUrl &url);

} // namespace vk
