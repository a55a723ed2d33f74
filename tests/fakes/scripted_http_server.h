#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace vk::test {

// What a route answers.
struct ScriptedReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::chrono::milliseconds delay{0}; // wait first (ended early when the server stops)
    bool drop = false;                  // promise a body and break the connection

    static ScriptedReply json(int status, QByteArray body);
    static ScriptedReply html(int status, QByteArray body);
    static ScriptedReply redirect(int status, QByteArray location);
};

// One request as the server saw it.
struct SeenRequest {
    QByteArray method;
    QString path;
    QByteArray rawQuery;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QList<std::pair<QString, QString>> form; // body fields, decoded as a PHP server does
    QList<std::pair<QString, QString>> query;

    QString formValue(const QString &name) const;
    QString queryValue(const QString &name) const;
};

using ScriptedHandler = std::function<ScriptedReply(const SeenRequest &)>;

// A loopback HTTP server on an ephemeral port whose routes the test writes. Routes
// match the exact path; a method of "*" matches any. Unrouted requests get a 404.
// The server runs on its own threads; every method may be called from the test.
class ScriptedHttpServer {
public:
    ScriptedHttpServer();
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer &) = delete;
    ScriptedHttpServer &operator=(const ScriptedHttpServer &) = delete;

    int port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>"
    QString url(const QString &path) const { return baseUrl() + path; }

    void route(const QByteArray &method, const QString &path, ScriptedHandler handler);
    QList<SeenRequest> requests() const;
    QList<SeenRequest> requests(const QString &path) const;
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Splits a form or query text into decoded pairs ("+" is a blank).
QList<std::pair<QString, QString>> decodeFormText(const QByteArray &text);

} // namespace vk::test
