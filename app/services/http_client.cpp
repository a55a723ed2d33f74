#include "app/services/http_client.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

#include <cmath>

namespace vk {

namespace {

struct DeleteLater {
    void operator()(QObject *o) const
    {
        if (o)
            o->deleteLater();
    }
};

// Network-layer and proxy failures, and a reply that broke off, are transport
// errors even when a status line had arrived.
bool isTransportError(QNetworkReply::NetworkError e)
{
    const int code = static_cast<int>(e);
    return (code > 0 && code < 200) || e == QNetworkReply::ProtocolFailure
           || e == QNetworkReply::ProtocolUnknownError;
}

// Holds the manager for the whole exchange, so dropping the client mid-flight
// cannot delete a reply that is still awaited.
QCoro::Task<HttpResponse> sendWith(std::shared_ptr<QNetworkAccessManager> manager, HttpRequest request)
{
    QNetworkRequest qr(request.url);
    for (const auto &[name, value] : request.headers)
        qr.setRawHeader(name, value);
    qr.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                    request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                            : QNetworkRequest::ManualRedirectPolicy);

    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        request.body.isEmpty() && request.method == "GET"
            ? manager->get(qr)
            : manager->sendCustomRequest(qr, request.method, request.body));

    // Qt's transfer timeout measures inactivity only; this bounds the whole exchange.
    bool timedOut = false;
    QTimer abortTimer;
    abortTimer.setSingleShot(true);
    abortTimer.setTimerType(Qt::PreciseTimer);
    QNetworkReply *raw = reply.get();
    QObject::connect(&abortTimer, &QTimer::timeout, raw, [raw, &timedOut] {
        timedOut = true;
        raw->abort();
    });
    abortTimer.start(request.limit);
    if (!raw->isFinished())
        co_await raw;
    abortTimer.stop();

    HttpResponse out;
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (timedOut) {
        out.timedOut = true;
        out.error = QStringLiteral("Request timed out after ") + QString::number(request.limit.count())
                    + QStringLiteral(" ms");
    } else if (!status.isValid() || isTransportError(raw->error())) {
        out.error = raw->errorString();
        if (out.error.isEmpty())
            out.error = QStringLiteral("Network error");
    } else {
        out.status = status.toInt();
        out.body = raw->readAll();
        out.contentType = raw->rawHeader("Content-Type");
        out.location = raw->rawHeader("Location");
    }
    co_return out;
}

std::optional<QString> formatNumber(double d)
{
    if (!std::isfinite(d))
        return std::nullopt;
    if (d == std::floor(d) && std::abs(d) < 9007199254740992.0)
        return QString::number(static_cast<qint64>(d));
    return QString::number(d, 'g', 17);
}

} // namespace

HttpClient::HttpClient() = default;
HttpClient::~HttpClient() = default;

std::shared_ptr<QNetworkAccessManager> HttpClient::manager()
{
    if (!m_manager)
        m_manager = std::shared_ptr<QNetworkAccessManager>(new QNetworkAccessManager, DeleteLater());
    return m_manager;
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    return sendWith(manager(), std::move(request));
}

QCoro::Task<HttpResponse> HttpClient::postForm(QUrl url, FormFields fields, std::chrono::milliseconds limit)
{
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers.append({QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded; charset=utf-8")});
    request.body = encodeForm(fields);
    request.limit = limit;
    return send(std::move(request));
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, std::chrono::milliseconds limit)
{
    HttpRequest request;
    request.url = std::move(url);
    request.limit = limit;
    return send(std::move(request));
}

QCoro::Task<void> preciseSleep(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(duration);
    co_await timer;
}

QByteArray encodeForm(const FormFields &fields)
{
    QByteArray out;
    for (const auto &[name, value] : fields) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(name);
        out += '=';
        out += QUrl::toPercentEncoding(value);
    }
    return out;
}

std::optional<QString> decodeBody(const QByteArray &body, const QByteArray &contentType, QString *error)
{
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mime = parts.value(0).trimmed().toLower();
    QByteArray charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts[i].trimmed();
        const qsizetype eq = param.indexOf('=');
        if (eq < 0 || param.left(eq).trimmed().toLower() != "charset")
            continue;
        charset = param.mid(eq + 1).trimmed();
        if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
            charset = charset.mid(1, charset.size() - 2);
    }
    const bool json = mime == "application/json" || mime == "text/json" || mime.endsWith("+json");
    if (charset.isEmpty()) {
        if (!json)
            return QString::fromLatin1(body);
        charset = "utf-8";
    }
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid()) {
        if (error)
            *error = QStringLiteral("Unsupported character set: ") + QString::fromLatin1(charset);
        return std::nullopt;
    }
    QString text = decoder.decode(body);
    if (decoder.hasError()) {
        if (error)
            *error = QStringLiteral("Reply body is not valid ") + QString::fromLatin1(charset);
        return std::nullopt;
    }
    return text;
}

std::optional<QJsonValue> parseJsonValue(const QString &text, QString *error)
{
    // QJsonDocument holds only objects and arrays: wrap the text in a one-element list.
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        if (error)
            *error = QStringLiteral("Reply is not JSON: ")
                     + (parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                      : QStringLiteral("not one value"));
        return std::nullopt;
    }
    return doc.array().at(0);
}

QString jsonText(const QJsonValue &value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

std::optional<QString> jsonValueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return formatNumber(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
    case QJsonValue::Object:
        return jsonText(value);
    default:
        return std::nullopt;
    }
}

std::optional<QUrl> parseHttpUrl(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

bool isSecureOrLoopbackUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace vk
