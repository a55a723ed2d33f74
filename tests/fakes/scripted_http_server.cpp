/*
 * Runs a real HTTP server inside the test process and answers requests from handlers the test
 * supplies. The constructor binds a port, starts the listening thread and returns once the server
 * runs; route() can add handlers at any time after that. A worker thread passes a request to
 * Impl::handle, which records it, picks a handler, runs it and turns the reply into a response.
 * One mutex guards the routes, the recorded requests and the stop flag. The destructor wakes
 * delayed replies, stops the server and joins the thread before Impl is freed.
 */
#include "tests/fakes/scripted_http_server.h"
#include "tests/fakes/server_stop.h"

#include <httplib.h>

#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vk::test {

ScriptedReply ScriptedReply::json(int status, QByteArray body)
{
    ScriptedReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

ScriptedReply ScriptedReply::html(int status, QByteArray body)
{
    ScriptedReply r = json(status, std::move(body));
    r.contentType = "text/html; charset=utf-8";
    return r;
}

ScriptedReply ScriptedReply::redirect(int status, QByteArray location)
{
    ScriptedReply r = html(status, {});
    r.headers.append({QByteArray("Location"), std::move(location)});
    return r;
}

namespace {
QString valueOf(const QList<std::pair<QString, QString>> &pairs, const QString &name)
{
    // The first match wins, so a repeated name yields its first value. A missing name and an empty
    // value compare equal to the caller.
    for (const auto &[k, v] : pairs)
        if (k == name)
            return v;
    return {};
}
} // namespace

QString SeenRequest::formValue(const QString &name) const { return valueOf(form, name); }
QString SeenRequest::queryValue(const QString &name) const { return valueOf(query, name); }

QList<std::pair<QString, QString>> decodeFormText(const QByteArray &text)
{
    QList<std::pair<QString, QString>> out;
    if (text.isEmpty())
        return out;
    for (QByteArray part : text.split('&')) {
        // This must come before percent decoding, so that an encoded plus survives: "a+b%2Bc"
        // becomes "a b+c".
        part.replace('+', ' ');
        const qsizetype eq = part.indexOf('=');
        // Only the first '=' separates: "k=a=b" gives "k" and "a=b", and "flag" gives "flag" with
        // an empty value. The empty part in "a=1&&b=2" adds a pair of empty strings.
        const QByteArray key = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        out.append({QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return out;
}

struct ScriptedHttpServer::Impl {
    struct Route {
        QByteArray method;
        QString path;
        ScriptedHandler handler;
    };

    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::condition_variable stopCv;
    bool stopping = false;
    QList<Route> routes;
    QList<SeenRequest> seen;

    void handle(const httplib::Request &req, httplib::Response &res, const std::string &body)
    {
        SeenRequest r;
        r.method = QByteArray::fromStdString(req.method);
        r.path = QString::fromStdString(req.path);
        const std::string::size_type q = req.target.find('?');
        if (q != std::string::npos)
            r.rawQuery = QByteArray::fromStdString(req.target.substr(q + 1));
        // Lower-case names let the content-type lookup below work however the client spelled the
        // header. insert() replaces, so a repeated header keeps one value.
        for (const auto &[name, value] : req.headers)
            r.headers.insert(QByteArray::fromStdString(name).toLower(), QByteArray::fromStdString(value));
        r.body = QByteArray::fromStdString(body);
        r.query = decodeFormText(r.rawQuery);
        if (r.headers.value("content-type").startsWith("application/x-www-form-urlencoded"))
            r.form = decodeFormText(r.body);

        ScriptedHandler handler;
        {
            std::lock_guard lock(mutex);
            seen.append(r);
            // There is no break, so the last matching route wins: a later route for the same
            // method and path overrides an earlier one, and a later "*" overrides a specific
            // method.
            for (const Route &route : routes)
                if ((route.method == "*" || route.method == r.method) && route.path == r.path)
                    handler = route.handler;
        }
        // The handler was copied under the lock and runs outside it, so it may block or call
        // route() and requests() without a deadlock. Its own request is already recorded by then.
        ScriptedReply reply = handler ? handler(r) : ScriptedReply::html(404, "Not Found");
        if (reply.delay.count() > 0) {
            std::unique_lock lock(mutex);
            // The wait releases the mutex, so other requests go on. The predicate ignores stray
            // wake-ups and returns at once if the stop came first.
            stopCv.wait_for(lock, reply.delay, [this] { return stopping; });
        }
        if (reply.drop) {
            res.status = 200;
            // The headers announce 64 bytes, but the provider fails on its first call, so the
            // client sees a success status and then a broken body.
            res.set_content_provider(64, "application/json",
                                     [](size_t, size_t, httplib::DataSink &) { return false; });
            return;
        }
        res.status = reply.status;
        for (const auto &[name, value] : reply.headers)
            res.set_header(name.toStdString(), value.toStdString());
        res.set_content(reply.body.toStdString(), reply.contentType.toStdString());
    }
};

ScriptedHttpServer::ScriptedHttpServer()
    : m_impl(std::make_unique<Impl>())
{
    Impl *impl = m_impl.get();
    impl->server.new_task_queue = [] { return new httplib::ThreadPool(8); };
    impl->server.set_keep_alive_max_count(1);
    // With a content reader httplib leaves the body unread, so it is collected here in full before
    // handle() sees it.
    const auto withBody = [impl](const httplib::Request &req, httplib::Response &res,
                                 const httplib::ContentReader &reader) {
        std::string body;
        reader([&body](const char *data, size_t length) {
            body.append(data, length);
            return true;
        });
        impl->handle(req, res, body);
    };
    const auto noBody = [impl](const httplib::Request &req, httplib::Response &res) {
        impl->handle(req, res, req.body);
    };
    impl->server.Get(".*", noBody);
    impl->server.Delete(".*", noBody);
    impl->server.Post(".*", withBody);
    impl->server.Put(".*", withBody);
    impl->server.Patch(".*", withBody);
    impl->port = impl->server.bind_to_any_port("127.0.0.1");
    if (impl->port <= 0)
        throw std::runtime_error("scripted server: cannot listen on 127.0.0.1");
    auto ended = std::make_shared<std::atomic<bool>>(false);
    impl->thread = std::thread([impl, ended] {
        impl->server.listen_after_bind();
        *ended = true;
    });
    // Waiting here lets a test connect as soon as the constructor returns. The flag ends the loop
    // if listening fails at once.
    while (!impl->server.is_running() && !*ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    {
        // Setting the flag under the mutex keeps a delayed reply from missing the wake-up between
        // its check and its sleep; otherwise the join could last the whole delay.
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->stopCv.notify_all();
    stopServerAndConnections(m_impl->server, m_impl->port);
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

int ScriptedHttpServer::port() const { return m_impl->port; }

QString ScriptedHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_impl->port);
}

void ScriptedHttpServer::route(const QByteArray &method, const QString &path, ScriptedHandler handler)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->routes.append({method, path, std::move(handler)});
}

QList<SeenRequest> ScriptedHttpServer::requests() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->seen;
}

QList<SeenRequest> ScriptedHttpServer::requests(const QString &path) const
{
    QList<SeenRequest> out;
    // Filters a copy, so no lock is held here; taking the mutex as well would deadlock inside
    // requests().
    for (const SeenRequest &r : requests())
        if (r.path == path)
            out.append(r);
    return out;
}

void ScriptedHttpServer::clearRequests()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->seen.clear();
}

} // namespace vk::test
