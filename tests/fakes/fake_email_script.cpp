/*
 * Answers the e-mail script's requests on a local HTTP server in the way the chosen behaviour
 * asks. The constructor sends three paths to answer(), which runs for each request, while the test
 * switches m_behaviour and later reads the code out of the recorded requests.
 */
#include "tests/fakes/fake_email_script.h"

namespace vk::test {

FakeEmailScript::FakeEmailScript()
{
    for (const char *step : {"send.php", "next.php", "again.php"}) {
        const QString name = QString::fromLatin1(step);
        m_server.route("*", QStringLiteral("/mail/") + name,
                       [this, name](const SeenRequest &r) { return answer(r, name); });
    }
}

QString FakeEmailScript::url() const
{
    return m_server.url(QStringLiteral("/mail/send.php?key=k1"));
}

QString FakeEmailScript::lastCode() const
{
    // Read from the newest backwards. A request without a code, such as a followed redirect, is
    // passed over, and an empty string means none carried one.
    const QList<SeenRequest> seen = m_server.requests();
    for (auto it = seen.crbegin(); it != seen.crend(); ++it) {
        const QString code = it->method == "GET" ? it->queryValue(QStringLiteral("otp"))
                                                 : it->formValue(QStringLiteral("otp"));
        if (!code.isEmpty())
            return code;
    }
    return {};
}

ScriptedReply FakeEmailScript::answer(const SeenRequest &request, const QString &step)
{
    const bool post = request.method == "POST";
    // Only the first address misbehaves, so a client that follows a redirect to the other two ends
    // in success.
    if (step != QLatin1String("send.php"))
        return ScriptedReply::html(200, "sent");
    switch (m_behaviour.load()) {
    case Behaviour::accept:
        return ScriptedReply::html(200, "sent");
    case Behaviour::rejectPost:
        return post ? ScriptedReply::html(405, "Method Not Allowed") : ScriptedReply::html(200, "sent");
    case Behaviour::relativeRedirect:
        return ScriptedReply::redirect(302, "next.php?ticket=9");
    case Behaviour::repeatPost:
        return ScriptedReply::redirect(307, "/mail/again.php");
    case Behaviour::foreignRedirect:
        return ScriptedReply::redirect(302, "http://mail.example.net/collect.php");
    case Behaviour::longError: {
        QByteArray body = "  Mailer failed for code " + request.formValue(QStringLiteral("otp")).toUtf8() + ": ";
        // Two leading blanks and 300 more characters, so trimming leaves exactly 300.
        while (body.size() < 302)
            body += 'x';
        return ScriptedReply::html(500, body);
    }
    case Behaviour::emptyError:
        return ScriptedReply::html(500, {});
    case Behaviour::noAnswer: {
        ScriptedReply r = ScriptedReply::html(200, "late");
        r.delay = silence;
        return r;
    }
    }
    return ScriptedReply::html(500, {});
}

} // namespace vk::test
