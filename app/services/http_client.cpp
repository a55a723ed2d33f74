#include "app/services/http_client.h"

#include "app/utils/safe_link.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QUtf8StringView>

#include <algorithm>
#include <cmath>
#include <cstring>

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

// A request body that can be read once. Qt re-sends a request by itself when a
// connection drops before the reply starts, and the server may already have acted
// on it; with a body that cannot rewind, the attempt fails instead.
class OneShotBody : public QIODevice {
public:
    explicit OneShotBody(QByteArray data, QObject *parent) : QIODevice(parent), m_data(std::move(data))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    bool atEnd() const override { return m_pos >= m_data.size() && QIODevice::atEnd(); }
    qint64 bytesAvailable() const override { return m_data.size() - m_pos + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        const qint64 n = qMin(max, qint64(m_data.size()) - m_pos);
        if (n <= 0)
            return m_pos >= m_data.size() ? -1 : 0;
        std::memcpy(out, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

// Holds the manager for the whole exchange, so dropping the client mid-flight
// cannot delete a reply that is still awaited.
QCoro::Task<HttpResponse> sendWith(std::shared_ptr<QNetworkAccessManager> manager, HttpRequest request,
                                   HttpClient::SteadyNow now)
{
    const auto started = now();
    QNetworkRequest qr(request.url);
    for (const auto &[name, value] : request.headers)
        qr.setRawHeader(name, value);
    if (request.followRedirects) {
        qr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        qr.setMaximumRedirectsAllowed(5);
    } else {
        qr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    }

    QNetworkReply *created = nullptr;
    if (request.body.isEmpty() && request.method == "GET") {
        created = manager->get(qr);
    } else {
        qr.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
        qr.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        auto *body = new OneShotBody(std::move(request.body), nullptr);
        created = manager->sendCustomRequest(qr, request.method, body);
        body->setParent(created);
    }
    std::unique_ptr<QNetworkReply, DeleteLater> reply(created);
    QNetworkReply *raw = reply.get();
    // Limits how far Qt's network thread reads ahead of us, so the cap bounds memory
    // too. Qt passes the limit on only once the request has started on that thread
    // (a request with a body starts on a queued call), and only as a change: a queued
    // call of ours sets it again right after the start, before any reply byte is read,
    // and the headers set it once more.
    const qint64 readAhead = qMin<qint64>(request.maxBodyBytes + 1, qint64(1) << 20);
    const auto applyReadAhead = [raw, readAhead] {
        raw->setReadBufferSize(0);
        raw->setReadBufferSize(readAhead);
    };
    raw->setReadBufferSize(readAhead);
    QMetaObject::invokeMethod(raw, applyReadAhead, Qt::QueuedConnection);

    bool timedOut = false;
    bool tooLarge = false;
    QString refusedRedirect;
    QByteArray body;

    // These handlers point into this frame: they are disconnected before it ends.
    QList<QMetaObject::Connection> handlers;
    handlers << QObject::connect(raw, &QNetworkReply::redirected, raw, [raw, &refusedRedirect](const QUrl &to) {
        if (isSecureOrLoopbackUrl(to)) {
            emit raw->redirectAllowed();
            return;
        }
        refusedRedirect = to.scheme() + QStringLiteral("://") + to.host();
        raw->abort();
    });
    // Read as it arrives and stop at the cap, so a huge reply never sits in memory.
    const qint64 cap = request.maxBodyBytes;
    const auto overCap = [raw, cap, &tooLarge] {
        tooLarge = true;
        raw->abort();
    };
    handlers << QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, cap, overCap, applyReadAhead, &body] {
        applyReadAhead();
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > cap)
            overCap();
        else if (length.isValid() && length.toLongLong() > body.capacity())
            body.reserve(length.toLongLong()); // a large answer lands in one block, not regrown as it comes
    });
    handlers << QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, cap, overCap, &body, &tooLarge] {
        if (tooLarge)
            return;
        const qint64 available = raw->bytesAvailable();
        if (body.size() + available > cap) {
            overCap();
            return;
        }
        // Straight into the answer's block: no chunk copied on the way.
        const qsizetype at = body.size();
        body.resize(at + available);
        const qint64 got = raw->read(body.data() + at, available);
        body.resize(at + std::max<qint64>(got, 0));
    });

    // Qt's transfer timeout measures inactivity only; this bounds the whole exchange.
    QTimer abortTimer;
    abortTimer.setSingleShot(true);
    abortTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&abortTimer, &QTimer::timeout, raw, [raw, &timedOut] {
        timedOut = true;
        raw->abort();
    });
    abortTimer.start(request.limit);
    if (!raw->isFinished())
        co_await raw;
    abortTimer.stop();
    // The timer may fire late on a busy event loop: the limit holds at the end too.
    if (now() - started > request.limit)
        timedOut = true;

    for (const auto &handler : handlers)
        QObject::disconnect(handler);
    HttpResponse out;
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!tooLarge && !timedOut && body.size() + raw->bytesAvailable() > cap)
        tooLarge = true;
    if (timedOut) {
        out.timedOut = true;
        out.error = QStringLiteral("Request timed out after ") + QString::number(request.limit.count())
                    + QStringLiteral(" ms");
    } else if (tooLarge) {
        out.tooLarge = true;
        out.error = QStringLiteral("Reply larger than ") + QString::number(cap) + QStringLiteral(" bytes");
    } else if (!refusedRedirect.isEmpty()) {
        out.error = QStringLiteral("Redirect refused: not https: ") + refusedRedirect;
    } else if (raw->error() == QNetworkReply::ContentReSendError && !status.isValid()) {
        out.error = QStringLiteral("Connection closed before the reply");
    } else if (raw->error() == QNetworkReply::ContentReSendError) {
        // A 307/308 that Qt would have answered by sending the body again.
        out.status = status.toInt();
        out.location = raw->rawHeader("Location");
    } else if (!status.isValid() || isTransportError(raw->error())) {
        out.error = raw->errorString();
        if (out.error.isEmpty())
            out.error = QStringLiteral("Network error");
    } else {
        out.status = status.toInt();
        body += raw->readAll();
        out.body = std::move(body);
        out.contentType = raw->rawHeader("Content-Type");
        out.location = raw->rawHeader("Location");
        out.date = raw->rawHeader("Date");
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

HttpClient::HttpClient(SteadyNow now)
    : m_now(now ? std::move(now) : SteadyNow([] { return std::chrono::steady_clock::now(); }))
{
}

HttpClient::~HttpClient() = default;

std::shared_ptr<QNetworkAccessManager> HttpClient::manager()
{
    if (!m_manager)
        m_manager = std::shared_ptr<QNetworkAccessManager>(new QNetworkAccessManager, DeleteLater());
    return m_manager;
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    return sendWith(manager(), std::move(request), m_now);
}

QCoro::Task<HttpResponse> HttpClient::postForm(QUrl url, FormFields fields, std::chrono::milliseconds limit,
                                               qint64 maxBodyBytes)
{
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers.append({QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded; charset=utf-8")});
    request.body = encodeForm(fields);
    request.limit = limit;
    request.maxBodyBytes = maxBodyBytes;
    return send(std::move(request));
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, std::chrono::milliseconds limit, bool followRedirects,
                                          qint64 maxBodyBytes)
{
    HttpRequest request;
    request.url = std::move(url);
    request.limit = limit;
    request.followRedirects = followRedirects;
    request.maxBodyBytes = maxBodyBytes;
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

namespace {
struct BodyType {
    QByteArray mime;
    QByteArray charset; // as the content type names it; empty when it names none
};

BodyType bodyType(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    BodyType t{parts.value(0).trimmed().toLower(), {}};
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts[i].trimmed();
        const qsizetype eq = param.indexOf('=');
        if (eq < 0 || param.left(eq).trimmed().toLower() != "charset")
            continue;
        t.charset = param.mid(eq + 1).trimmed();
        if (t.charset.size() >= 2 && t.charset.startsWith('"') && t.charset.endsWith('"'))
            t.charset = t.charset.mid(1, t.charset.size() - 2);
    }
    return t;
}

bool isJsonMime(const QByteArray &mime)
{
    return mime == "application/json" || mime == "text/json" || mime.endsWith("+json");
}
} // namespace

std::optional<QString> decodeBody(const QByteArray &body, const QByteArray &contentType, QString *error)
{
    const BodyType type = bodyType(contentType);
    const QByteArray &mime = type.mime;
    QByteArray charset = type.charset;
    const bool json = isJsonMime(mime);
    if (charset.isEmpty()) {
        if (!json)
            return QString::fromLatin1(body);
        charset = "utf-8";
    }
    // Stateless: a character cut off at the end is an error, not a tail kept for later.
    QStringDecoder decoder(charset.constData(), QStringConverter::Flag::Stateless);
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

std::optional<QJsonValue> parseJsonBody(const QByteArray &body, const QByteArray &contentType, QString *error)
{
    const BodyType type = bodyType(contentType);
    const QByteArray charset = type.charset.toLower();
    const bool utf8 = charset == "utf-8" || charset == "utf8" || (charset.isEmpty() && isJsonMime(type.mime));
    qsizetype first = 0;
    while (first < body.size() && (body[first] == ' ' || body[first] == '\t' || body[first] == '\n' ||
                                   body[first] == '\r'))
        ++first;
    const bool container = first < body.size() && (body[first] == '{' || body[first] == '[');
    if (!utf8 || !container) {
        const auto text = decodeBody(body, contentType, error);
        if (!text)
            return std::nullopt;
        return parseJsonValue(*text, error);
    }
    // The usual answer, UTF-8 JSON with an object or a list, is checked and parsed where
    // it lies: a large answer is not turned into text and back first.
    if (!QUtf8StringView(body).isValidUtf8()) {
        if (error)
            *error = QStringLiteral("Reply body is not valid ") +
                     (type.charset.isEmpty() ? QStringLiteral("utf-8") : QString::fromLatin1(type.charset));
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("Reply is not JSON: ") + parseError.errorString();
        return std::nullopt;
    }
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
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
    return webLink(text);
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
