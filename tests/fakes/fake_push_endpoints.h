#pragma once

#include "tests/fakes/scripted_http_server.h"

#include <QByteArray>
#include <QString>

#include <mutex>

namespace vk::test {

// The push service and its service-account token endpoint, on one loopback port.
// The token endpoint answers kAccessToken to any jwt-bearer grant unless told to
// reject the key; the send endpoint of project kProjectId answers what the test
// sets (200 at first). Other projects get a 404.
class FakePushEndpoints {
public:
    static inline const QByteArray kAccessToken = "ya29.c.fake-push-access-token-0123456789";
    static inline const QString kProjectId = QStringLiteral("vk-test-project");

    FakePushEndpoints();

    QString pushBase() const { return m_server.baseUrl(); }
    QString tokenUrl() const { return m_server.url(QStringLiteral("/token")); }

    void setRejectKey(bool reject);
    void setSendReply(ScriptedReply reply);

    QList<SeenRequest> tokenRequests() const { return m_server.requests(QStringLiteral("/token")); }
    // Requests to any /v1/projects/... path.
    QList<SeenRequest> sendRequests() const;
    ScriptedHttpServer &server() { return m_server; }

private:
    ScriptedHttpServer m_server;
    mutable std::mutex m_mutex;
    bool m_rejectKey = false;
    ScriptedReply m_sendReply = ScriptedReply::json(200, R"({"name":"projects/p/messages/1"})");
};

} // namespace vk::test
