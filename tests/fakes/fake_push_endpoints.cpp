/*
 * Plays a token endpoint and a message endpoint on one local HTTP server. Both handlers read
 * settings that the test may change at any moment, so handlers and setters share m_mutex, while
 * the requests themselves are kept by the server.
 */
#include "tests/fakes/fake_push_endpoints.h"

namespace vk::test {

FakePushEndpoints::FakePushEndpoints()
{
    m_server.route("POST", QStringLiteral("/token"), [this](const SeenRequest &r) {
        std::lock_guard lock(m_mutex);
        // The grant type is checked before the key setting, so a wrong grant gets its own error
        // even while keys are being rejected.
        if (r.formValue(QStringLiteral("grant_type")) != QLatin1String("urn:ietf:params:oauth:grant-type:jwt-bearer"))
            return ScriptedReply::json(400, R"({"error":"unsupported_grant_type"})");
        if (m_rejectKey)
            return ScriptedReply::json(400, R"({"error":"invalid_grant","error_description":"Invalid JWT Signature."})");
        return ScriptedReply::json(200, R"({"access_token":")" + kAccessToken
                                            + R"(","expires_in":3599,"token_type":"Bearer"})");
    });
    m_server.route("POST", QStringLiteral("/v1/projects/") + kProjectId + QStringLiteral("/messages:send"),
                   [this](const SeenRequest &) {
                       std::lock_guard lock(m_mutex);
                       return m_sendReply;
                   });
}

void FakePushEndpoints::setRejectKey(bool reject)
{
    std::lock_guard lock(m_mutex);
    m_rejectKey = reject;
}

void FakePushEndpoints::setSendReply(ScriptedReply reply)
{
    std::lock_guard lock(m_mutex);
    m_sendReply = std::move(reply);
}

QList<SeenRequest> FakePushEndpoints::sendRequests() const
{
    QList<SeenRequest> out;
    // Matched by prefix, so sends to another project are listed too.
    for (const SeenRequest &r : m_server.requests())
        if (r.path.startsWith(QLatin1String("/v1/projects/")))
            out.append(r);
    return out;
}

} // namespace vk::test
