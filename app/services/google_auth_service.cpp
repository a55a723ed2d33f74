/*
 * Signs a desktop user in with Google's authorisation code flow and returns the chosen account.
 * The entry point creates a random state and starts a loopback listener; the flow then opens the
 * browser, waits for the redirect, trades the code for an access token and uses that to fetch the
 * profile. The listener has to be listening before the authorisation address is built, since its
 * port is part of the redirect address. Apart from a count of open listeners, nothing is shared
 * between sign-ins.
 */
#include "app/services/google_auth_service.h"

#include "app/services/deployment_settings.h"
#include "app/services/http_client.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "platform/url_launcher.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <optional>

namespace vk {

namespace {

// Bytes a connection may send without finishing its request head before it is answered with 431.
constexpr qsizetype kMaxRequestHead = 16 * 1024;

// Raised by a successful listen() and lowered by close(); m_counted in each listener keeps the two
// in balance.
int g_openListeners = 0;

// The URL alphabet has '-' and '_' in place of '+' and '/', so the result needs no escaping in a
// query. 32 bytes become 43 characters.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString joined(const QString &base, const char *path)
{
    QString b = base.trimmed();
    while (b.endsWith(QLatin1Char('/')))
        b.chop(1);
    return b + QLatin1String(path);
}

// The redirect target: answers the browser's visit and hands over the code once.
// Only a GET of "/" carrying this sign-in's `state` counts; anything else is a 404,
// so a stray local request can neither end nor hijack the wait.
class CodeListener : public QObject {
    Q_OBJECT
public:
    explicit CodeListener(QString state)
        : m_state(std::move(state))
    {
        connect(&m_server, &QTcpServer::newConnection, this, &CodeListener::accept);
    }
    ~CodeListener() override { close(); }

    bool listen()
    {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            return false;
        m_counted = true;
        ++g_openListeners;
        return true;
    }
    QString errorString() const { return m_server.errorString(); }
    quint16 port() const { return m_server.serverPort(); }

    bool completed() const { return m_completed; }
    const std::optional<QString> &code() const { return m_code; }

    // Stops listening and drops every open connection.
    void close()
    {
        m_server.close();
        // Sockets delete themselves after disconnecting, so an entry may already be null; QPointer
        // makes that visible.
        for (const QPointer<QTcpSocket> &socket : std::as_const(m_sockets)) {
            if (socket) {
                socket->flush(); // a reply page already written still reaches the browser
                socket->abort();
                socket->deleteLater();
            }
        }
        m_sockets.clear();
        // Set only by a successful listen() and cleared here, so closing twice, as the destructor
        // does after an explicit close, lowers the count once.
        if (m_counted) {
            m_counted = false;
            --g_openListeners;
        }
    }

Q_SIGNALS:
    void finished();

private:
    void accept()
    {
        // One signal can stand for several waiting connections, so the queue is drained.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            m_sockets.append(socket);
            socket->setParent(this);
            // Each connection collects its own bytes. The buffer is shared with the handler below
            // and goes away when that handler is disconnected.
            auto head = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, head] { read(socket, *head); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void read(QTcpSocket *socket, QByteArray &head)
    {
        head += socket->readAll();
        // A request may arrive in pieces, so nothing is parsed until the blank line that ends the
        // head is there. Until then each call only adds to the buffer.
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0) {
            if (head.size() > kMaxRequestHead) {
                socket->disconnect(this);
                reply(socket, 431, "Request Header Fields Too Large", {});
            }
            return;
        }
        const QByteArray requestLine = head.left(head.indexOf("\r\n"));
        // Each request gets one answer, so later bytes are ignored. Only connections to this
        // listener are cut; the socket's own link from disconnected to deleteLater stays and still
        // cleans it up.
        socket->disconnect(this);

        // A usable line looks like "GET /?state=s&code=c HTTP/1.1", which splits into exactly
        // three parts.
        const QList<QByteArray> parts = requestLine.split(' ');
        if (parts.size() != 3 || parts[0] != "GET" || !parts[1].startsWith('/')) {
            reply(socket, 404, "Not Found", {});
            return;
        }
        // The request holds only a path and query; the host is put in front so that QUrl can parse
        // it.
        const QUrl target = QUrl::fromEncoded("http://127.0.0.1" + parts[1]);
        const QUrlQuery query(target);
        if (!target.isValid() || target.path() != QLatin1String("/")
            || query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != m_state) {
            reply(socket, 404, "Not Found", {});
            return;
        }
        // A redirect with the right state but no code still ends the wait. It is passed on as no
        // value, which runFlow reports as cancelled.
        const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
        reply(socket, 200, "OK",
              code.isEmpty() ? QByteArrayLiteral("<h3>Sign-in cancelled. You can close this window.</h3>")
                             : QByteArrayLiteral("<h3>Signed in successfully. You can close this window.</h3>"));
        complete(code.isEmpty() ? std::nullopt : std::optional<QString>(code));
    }

    static void reply(QTcpSocket *socket, int status, const char *reason, const QByteArray &html)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
        out += "Content-Type: text/html; charset=utf-8\r\n";
        out += "Content-Length: " + QByteArray::number(html.size()) + "\r\n";
        out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
        out += html;
        socket->write(out);
        // Closes only after the pending bytes are written, so the page is not cut short.
        socket->disconnectFromHost();
    }

    // Only the first completion counts; the waiter is woken from the event loop,
    // never from inside a socket's handler.
    void complete(std::optional<QString> code)
    {
        if (m_completed)
            return;
        m_completed = true;
        m_code = std::move(code);
        // With this listener as context, the call is dropped if the listener is destroyed first.
        QTimer::singleShot(0, this, [this] { Q_EMIT finished(); });
    }

    QTcpServer m_server;
    QString m_state;
    QList<QPointer<QTcpSocket>> m_sockets;
    std::optional<QString> m_code;
    bool m_completed = false;
    bool m_counted = false;
};

// Leaves destruction to the event loop, so the listener is not deleted while one of its own
// handlers may still be on the stack.
struct DeleteLater {
    void operator()(QObject *o) const
    {
        if (o) {
            o->deleteLater();
        }
    }
};

// Undecodable or unparsable replies throw. JSON that is not an object gives an empty object, so
// the callers' checks for empty fields catch it.
QJsonObject jsonObjectOf(const HttpResponse &response)
{
    QString error;
    const auto text = decodeBody(response.body, response.contentType, &error);
    if (!text)
        throw std::runtime_error(error.toStdString());
    const auto value = parseJsonValue(*text, &error);
    if (!value)
        throw std::runtime_error(error.toStdString());
    return value->toObject();
}

// Throws only when no answer came; an HTTP error status passes and is checked by the caller.
void raiseTransport(const HttpResponse &response)
{
    if (!response.answered())
        throw std::runtime_error(response.error.toStdString());
}

// Accepts the boolean true as well as the text "true" in any case. A missing value reads as empty
// text and so as false.
bool isTrue(const QJsonValue &value)
{
    return value.isBool() ? value.toBool() : value.toString().trimmed().toLower() == QLatin1String("true");
}

// Takes references across its suspensions, so the caller must keep the options, listener and state
// alive until it finishes; signInWindows does so by awaiting it directly.
QCoro::Task<GooglePickedAccount> runFlow(const GoogleAuthOptions &options, const QString &clientId,
                                         CodeListener &listener, const QString &state)
{
    // The verifier stays here until the token request; the browser sees only its hash. This ties
    // the exchange to the program that began the sign-in.
    const QString verifier = GoogleAuthService::_codeVerifier();
    const QString challenge = GoogleAuthService::_codeChallenge(verifier);
    // The final slash matches the "/" path the listener accepts. The same string is sent again in
    // the token request, where it has to be identical.
    const QString redirectUri = QStringLiteral("http://127.0.0.1:") + QString::number(listener.port())
                                + QLatin1Char('/');

    QByteArray query;
    const auto add = [&query](const char *key, const QString &value) {
        // Values are escaped here, which is why the finished address goes through fromEncoded and
        // is not encoded a second time.
        query += (query.isEmpty() ? "?" : "&") + QByteArray(key) + '=' + QUrl::toPercentEncoding(value);
    };
    add("client_id", clientId);
    add("redirect_uri", redirectUri);
    add("response_type", QStringLiteral("code"));
    add("scope", QStringLiteral("openid email profile"));
    add("access_type", QStringLiteral("offline"));
    add("prompt", QStringLiteral("select_account"));
    add("code_challenge", challenge);
    add("code_challenge_method", QStringLiteral("S256"));
    add("state", state);
    const QUrl authUrl =
        QUrl::fromEncoded(joined(options.config.authBase, "/o/oauth2/v2/auth").toUtf8() + query, QUrl::StrictMode);

    std::shared_ptr<UrlLauncher> launcher = options.launcher ? options.launcher : Platform::get<UrlLauncher>();
    bool opened = false;
    // No launcher, a false result and an exception all lead to the same message below.
    if (launcher) {
        try {
            opened = co_await launcher->launch(authUrl, LaunchMode::ExternalApplication);
        } catch (const std::exception &) {
            opened = false;
        }
    }
    if (!opened)
        throw GoogleAuthError(QStringLiteral("Could not open the browser for Google sign-in."));

    // The redirect may have arrived while the launch was awaited. Waiting for a signal that has
    // already fired would last the full codeWait, 300000 ms or five minutes by default.
    if (!listener.completed()) {
        auto waited = qCoro(&listener, &CodeListener::finished, options.timings.codeWait);
        co_await std::move(waited);
    }
    // Covers a wait that timed out, where completed() is still false, and a redirect that carried
    // no code.
    if (!listener.completed() || !listener.code() || listener.code()->isEmpty())
        throw GoogleAuthError(QStringLiteral("Google sign-in was cancelled."));
    const QString code = *listener.code();

    HttpClient http;
    const FormFields fields{
        {QStringLiteral("client_id"), clientId},
        {QStringLiteral("code"), code},
        {QStringLiteral("code_verifier"), verifier},
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("redirect_uri"), redirectUri},
    };
    // The code, the verifier and the access token go to the named host only: no redirects.
    HttpRequest tokenRequest;
    tokenRequest.method = "POST";
    tokenRequest.url = QUrl(joined(options.config.tokenBase, "/token"));
    tokenRequest.headers.append(
        {QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded; charset=utf-8")});
    tokenRequest.body = encodeForm(fields);
    tokenRequest.limit = options.timings.requestLimit;
    tokenRequest.followRedirects = false;
    const HttpResponse token = co_await http.send(std::move(tokenRequest));
    raiseTransport(token);
    if (token.status != 200)
        throw GoogleAuthError(QStringLiteral("Google token exchange failed (HTTP ") + QString::number(token.status)
                              + QStringLiteral(")."));
    const QString accessToken = jsonObjectOf(token).value(QStringLiteral("access_token")).toString();
    // Also reached when a 200 reply is JSON without the token or holds it as something other than
    // text.
    if (accessToken.isEmpty())
        throw GoogleAuthError(QStringLiteral("Google did not return an access token."));

    HttpRequest profileRequest;
    profileRequest.url = QUrl(joined(options.config.userInfoBase, "/oauth2/v3/userinfo"));
    profileRequest.headers.append({QByteArray("Authorization"), "Bearer " + accessToken.toUtf8()});
    profileRequest.limit = options.timings.requestLimit;
    profileRequest.followRedirects = false;
    const HttpResponse profileReply = co_await http.send(std::move(profileRequest));
    raiseTransport(profileReply);
    if (profileReply.status != 200)
        throw GoogleAuthError(QStringLiteral("Google profile fetch failed (HTTP ")
                              + QString::number(profileReply.status) + QStringLiteral(")."));
    const QJsonObject profile = jsonObjectOf(profileReply);

    GooglePickedAccount account;
    account.email = profile.value(QStringLiteral("email")).toString().trimmed().toLower();
    if (account.email.isEmpty())
        throw GoogleAuthError(QStringLiteral("Google account has no email address."));
    // An unverified address could belong to someone else: it must not sign in as that user.
    if (!isTrue(profile.value(QStringLiteral("email_verified"))))
        throw GoogleAuthError(QStringLiteral("Google account e-mail is not verified."));
    account.displayName = profile.value(QStringLiteral("name")).toString().trimmed();
    if (account.displayName.isEmpty())
        account.displayName = QStringLiteral("Google User");
    account.sub = profile.value(QStringLiteral("sub")).toString();
    co_return account;
}

} // namespace

// If the settings could not be read, the client id is empty here and signInWindows stops with its
// "not configured" error.
GoogleDesktopConfig GoogleDesktopConfig::fromDeployment()
{
    const DeploymentSettings &d = DeploymentSettings::current();
    return {.clientId = d.googleDesktopClientId,
            .authBase = d.googleAuthBase,
            .tokenBase = d.googleTokenBase,
            .userInfoBase = d.googleUserInfoBase};
}

QCoro::Task<GooglePickedAccount> GoogleAuthService::signInWindows()
{
    return signInWindows(GoogleAuthOptions{.config = GoogleDesktopConfig::fromDeployment(), .launcher = {}, .timings = {}});
}

QCoro::Task<GooglePickedAccount> GoogleAuthService::signInWindows(GoogleAuthOptions options)
{
    const QString clientId = options.config.clientId.trimmed();
    if (clientId.isEmpty())
        throw GoogleAuthError(QStringLiteral("Google sign-in is not configured on Windows yet. Add a Desktop OAuth "
                                             "client ID in GoogleDesktopConfig."));

    // Made before the listener, which compares every redirect with it; runFlow sends the same
    // value to the browser.
    const QString state = base64Url(randomSource().bytes(32));
    std::unique_ptr<CodeListener, DeleteLater> listener(new CodeListener(state));
    if (!listener->listen())
        throw GoogleAuthError(QStringLiteral("Could not start local sign-in listener: ") + listener->errorString());

    // The exception is kept and rethrown later so that success and failure both pass through the
    // close() below.
    std::exception_ptr failure;
    std::optional<GooglePickedAccount> account;
    try {
        account = co_await runFlow(options, clientId, *listener, state);
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    // Deletion is deferred, so the explicit close frees the port and drops the connections before
    // the caller resumes.
    listener->close();
    if (failure)
        std::rethrow_exception(failure);
    // Holds a value here, since runFlow either returned an account or set failure.
    co_return *account;
}

QString GoogleAuthService::_codeVerifier()
{
    return base64Url(randomSource().bytes(64));
}

QString GoogleAuthService::_codeChallenge(const QString &verifier)
{
    // Latin-1 loses nothing, because a verifier from _codeVerifier holds only base64url
    // characters.
    return base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

int GoogleAuthService::openListeners()
{
    return g_openListeners;
}

} // namespace vk

#include "google_auth_service.moc"
