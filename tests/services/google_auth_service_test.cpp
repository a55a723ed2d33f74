/*
 * Runs the desktop Google sign-in from start to end against a scripted HTTP server that plays
 * Google's endpoints, with a fake browser in place of a real one. The sign-in launches the browser
 * with an authorisation link, the browser visits the redirect address found in that link, and the
 * service then trades the code for a token and fetches the profile. GoogleFlowFixture starts out
 * with replies and a visit that lead to success, so a test changes just the part it is about
 * before it starts the flow. The visits run as a coroutine beside the sign-in, and the fixture's
 * destructor waits for them to end.
 */
#include "app/services/google_auth_service.h"

#include "app/services/http_client.h"
#include "platform/fakes/fake_url_launcher.h"
#include "tests/fakes/scripted_http_server.h"
#include "tests/support/run_task.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace vk {
namespace {

using test::ScriptedHttpServer;
using test::ScriptedReply;

// One visit of the redirect address by the browser.
struct Visit {
    // The defaults describe the good visit; a test overrides a single field to spoil it, as in
    // Visit{.rightState = false}.
    QString path = QStringLiteral("/");
    bool rightState = true;
    // nullopt leaves the code parameter out of the query, while an empty string still sends it
    // without a value. The flow treats both as a cancelled sign-in.
    std::optional<QString> code = QStringLiteral("4/auth-code");
};

struct VisitResult {
    int status = 0;
    QByteArray body;
};

// A browser that, once asked to open the authorisation address, visits the redirect
// address it names, one visit after the other.
class FakeBrowser : public test::FakeUrlLauncher {
public:
    // Fill this before the launch: visitAll iterates over the list across its awaits, so changing
    // it during a visit would invalidate the loop.
    QList<Visit> visits;
    // Gets one entry per finished visit, in the order of visits, so the same index fits both
    // lists.
    QList<VisitResult> results;
    bool visiting = false;

    // The base class records the launch and decides whether it succeeds. After a refused launch no
    // visit starts and visiting stays false, so waitUntilDone returns at once.
    QCoro::Task<bool> launch(QUrl url, LaunchMode mode) override
    {
        const bool ok = co_await test::FakeUrlLauncher::launch(url, mode);
        if (ok) {
            // Set before the call because the coroutine starts running inside it: with an empty
            // visits list it reaches its end there and clears the flag, and setting it afterwards
            // would leave it true for good.
            visiting = true;
            // Not awaited, since the sign-in can go on to wait for the code only once launch has
            // returned.
            visitAll(url);
        }
        co_return ok;
    }

    // The browser reads its last page on its own time; wait for it.
    void waitUntilDone()
    {
        // Gives up after 300 rounds of 10 ms, about three seconds, so a visit that hangs fails the
        // test instead of blocking it.
        for (int i = 0; i < 300 && visiting; ++i)
            test::spin(10ms);
        ASSERT_FALSE(visiting);
    }

private:
    // Takes the address by value because the coroutine outlives the launch call that started it.
    QCoro::Task<void> visitAll(QUrl authUrl)
    {
        const QUrlQuery auth(authUrl);
        // FullyDecoded turns escapes such as %3A and %2F back into characters, so the parameter
        // can be parsed as an address again.
        const QUrl redirect(auth.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        const QString state = auth.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        for (const Visit &v : visits) {
            QUrl target = redirect;
            // Replaces the path alone; host and port stay those named in the link.
            target.setPath(v.path);
            QUrlQuery q;
            if (v.code)
                q.addQueryItem(QStringLiteral("code"), *v.code);
            q.addQueryItem(QStringLiteral("state"), v.rightState ? state : QStringLiteral("forged"));
            target.setQuery(q);
            // Awaited before the next visit begins, so the listener sees the visits in list order.
            // The 2 s limit ends a visit that gets no answer.
            const HttpResponse r = co_await m_http.get(target, 2s);
            results.append({r.status, r.body});
        }
        visiting = false;
    }

    HttpClient m_http;
};

// As a plain struct it can be built anew inside a loop, which the table test does for each of its
// cases.
struct GoogleFlowFixture {
    ScriptedHttpServer google;
    std::shared_ptr<FakeBrowser> browser = std::make_shared<FakeBrowser>();

    GoogleFlowFixture()
    {
        tokenReply(ScriptedReply::json(200, R"({"access_token":"ya29.secret","token_type":"Bearer"})"));
        profileReply(ScriptedReply::json(
            200, R"({"sub":"1170","email":" Ana@Example.COM ","email_verified":true,"name":" Ana Sa "})"));
        browser->visits = {Visit{}};
    }
    // The visit coroutine works on the browser's own members, so it has to finish before they are
    // destroyed.
    ~GoogleFlowFixture() { browser->waitUntilDone(); }
    void tokenReply(ScriptedReply r)
    {
        google.route("POST", QStringLiteral("/token"), [r](const test::SeenRequest &) { return r; });
    }
    void profileReply(ScriptedReply r)
    {
        google.route("GET", QStringLiteral("/oauth2/v3/userinfo"), [r](const test::SeenRequest &) { return r; });
    }
    // The three base addresses all lead to the one scripted server. The 600 ms code wait keeps the
    // cases short in which no usable visit comes.
    GoogleAuthOptions options(QString clientId = QStringLiteral("desk-client.apps"))
    {
        return {.config = {.clientId = std::move(clientId),
                           .authBase = google.baseUrl(),
                           .tokenBase = google.baseUrl(),
                           .userInfoBase = google.baseUrl()},
                .launcher = browser,
                .timings = {.codeWait = 600ms, .requestLimit = 2s}};
    }
    // The flow's message, or "" when it answered an account.
    QString failureOf(GoogleAuthOptions o)
    {
        // A GoogleAuthError gives the flow's own wording. Any other standard exception is marked
        // with "other: ", so a test can tell an error that merely passed through.
        try {
            test::runTask(GoogleAuthService::signInWindows(std::move(o)));
        } catch (const GoogleAuthError &e) {
            return e.message();
        } catch (const std::exception &e) {
            return QStringLiteral("other: ") + QString::fromUtf8(e.what());
        }
        return {};
    }
};

TEST(GoogleAuthPkce, RfcVectorAndVerifierShape)
{
    EXPECT_EQ(GoogleAuthService::_codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    const QString a = GoogleAuthService::_codeVerifier();
    const QString b = GoogleAuthService::_codeVerifier();
    // 64 bytes in unpadded base64url make 86 characters, within the 43 to 128 that PKCE allows for
    // a verifier.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{86}$")).match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b);
    // A SHA-256 digest has 32 bytes, which make 43 characters in base64url without padding.
    EXPECT_EQ(GoogleAuthService::_codeChallenge(a).size(), 43);
}

TEST(GoogleAuthFlow, EmptyClientIdStopsBeforeListenerAndBrowser)
{
    GoogleFlowFixture f;
    // Three blanks rather than an empty string, so the id has to be trimmed before it is tested.
    EXPECT_EQ(f.failureOf(f.options(QStringLiteral("   "))),
              QStringLiteral("Google sign-in is not configured on Windows yet. Add a Desktop OAuth client ID in "
                             "GoogleDesktopConfig."));
    EXPECT_TRUE(f.browser->launches.isEmpty());
    EXPECT_TRUE(f.google.requests().isEmpty());
    EXPECT_EQ(GoogleAuthService::openListeners(), 0);
}

TEST(GoogleAuthFlow, SignsInAndSpeaksPkceToTheEndpoints)
{
    GoogleFlowFixture f;
    const GooglePickedAccount account = test::runTask(GoogleAuthService::signInWindows(f.options()));
    EXPECT_EQ(account, (GooglePickedAccount{QStringLiteral("ana@example.com"), QStringLiteral("Ana Sa"),
                                            QStringLiteral("1170")}));
    EXPECT_EQ(GoogleAuthService::openListeners(), 0);

    ASSERT_EQ(f.browser->launches.size(), 1);
    const QUrl auth = f.browser->launches[0].first;
    EXPECT_EQ(f.browser->launches[0].second, LaunchMode::ExternalApplication);
    EXPECT_EQ(auth.path(), QStringLiteral("/o/oauth2/v2/auth"));
    const QUrlQuery authQuery(auth);
    // Collected as a list because the order is compared too: a new, missing or moved parameter
    // fails the test.
    QStringList keys;
    for (const auto &[k, v] : authQuery.queryItems())
        keys << k;
    EXPECT_EQ(keys, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "access_type", "prompt",
                                 "code_challenge", "code_challenge_method", "state"}));
    const auto item = [&authQuery](const char *k) {
        return authQuery.queryItemValue(QString::fromLatin1(k), QUrl::FullyDecoded);
    };
    EXPECT_EQ(item("scope"), QStringLiteral("openid email profile"));
    EXPECT_EQ(item("code_challenge_method"), QStringLiteral("S256"));
    // The redirect must name the loopback address by number, with an explicit port and the root
    // path. The pattern accepts any port number.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/$")).match(item("redirect_uri")).hasMatch());
    EXPECT_GE(item("state").size(), 40);

    ASSERT_EQ(f.browser->results.size(), 1);
    EXPECT_EQ(f.browser->results[0].status, 200);
    EXPECT_EQ(f.browser->results[0].body, QByteArray("<h3>Signed in successfully. You can close this window.</h3>"));

    const auto token = f.google.requests(QStringLiteral("/token"));
    ASSERT_EQ(token.size(), 1);
    QStringList fields;
    for (const auto &[k, v] : token[0].form)
        fields << k;
    EXPECT_EQ(fields, (QStringList{"client_id", "code", "code_verifier", "grant_type", "redirect_uri"}));
    EXPECT_EQ(token[0].formValue(QStringLiteral("code")), QStringLiteral("4/auth-code"));
    EXPECT_EQ(token[0].formValue(QStringLiteral("grant_type")), QStringLiteral("authorization_code"));
    // OAuth servers compare the redirect address of the token request with the one in the link, so
    // both must be identical.
    EXPECT_EQ(token[0].formValue(QStringLiteral("redirect_uri")), item("redirect_uri"));
    // Ties the two ends together: hashing the verifier sent to the token endpoint must give the
    // challenge sent in the link.
    EXPECT_EQ(GoogleAuthService::_codeChallenge(token[0].formValue(QStringLiteral("code_verifier"))),
              item("code_challenge"));
    const auto profile = f.google.requests(QStringLiteral("/oauth2/v3/userinfo"));
    ASSERT_EQ(profile.size(), 1);
    EXPECT_EQ(profile[0].headers.value("authorization"), QByteArray("Bearer ya29.secret"));
}

TEST(GoogleAuthFlow, StrayVisitsAreRefusedAndTheWaitGoesOn)
{
    GoogleFlowFixture f;
    // The first visit has the right state and a code but the wrong path, the second the right path
    // but a forged state. One fault is enough for a 404.
    f.browser->visits = {Visit{.path = QStringLiteral("/favicon.ico")}, Visit{.rightState = false}, Visit{}};
    const GooglePickedAccount account = test::runTask(GoogleAuthService::signInWindows(f.options()));
    EXPECT_EQ(account.email, QStringLiteral("ana@example.com"));
    ASSERT_EQ(f.browser->results.size(), 3);
    EXPECT_EQ(f.browser->results[0].status, 404);
    EXPECT_EQ(f.browser->results[1].status, 404);
    EXPECT_EQ(f.browser->results[2].status, 200);
    // Both refused visits carried a code as well, so a single token request shows that neither
    // code was exchanged.
    EXPECT_EQ(f.google.requests(QStringLiteral("/token")).size(), 1);
}

TEST(GoogleAuthFlow, EveryEndingClosesTheListener)
{
    struct Case {
        const char *name;
        // Runs after the fixture's constructor, so what it sets takes the place of the successful
        // defaults.
        std::function<void(GoogleFlowFixture &)> setup;
        QString message;
    };
    const QString cancelled = QStringLiteral("Google sign-in was cancelled.");
    // The first four cases reach the same message by two routes: in two of them a visit with the
    // right state brings no usable code, in the other two the 600 ms code wait runs out.
    const std::vector<Case> cases{
        {"consent refused", [](GoogleFlowFixture &f) { f.browser->visits = {Visit{.code = QString()}}; }, cancelled},
        {"no code at all", [](GoogleFlowFixture &f) { f.browser->visits = {Visit{.code = std::nullopt}}; }, cancelled},
        {"no visit in time", [](GoogleFlowFixture &f) { f.browser->visits = {}; }, cancelled},
        {"only a forged state", [](GoogleFlowFixture &f) { f.browser->visits = {Visit{.rightState = false}}; },
         cancelled},
        {"browser refuses", [](GoogleFlowFixture &f) { f.browser->refuseAll = true; },
         QStringLiteral("Could not open the browser for Google sign-in.")},
        {"token 400",
         [](GoogleFlowFixture &f) { f.tokenReply(ScriptedReply::json(400, R"({"error":"invalid_grant"})")); },
         QStringLiteral("Google token exchange failed (HTTP 400).")},
        {"no access token", [](GoogleFlowFixture &f) { f.tokenReply(ScriptedReply::json(200, R"({"id_token":"x"})")); },
         QStringLiteral("Google did not return an access token.")},
        {"profile 401", [](GoogleFlowFixture &f) { f.profileReply(ScriptedReply::json(401, "{}")); },
         QStringLiteral("Google profile fetch failed (HTTP 401).")},
        {"no e-mail",
         [](GoogleFlowFixture &f) { f.profileReply(ScriptedReply::json(200, R"({"sub":"1","email":"  "})")); },
         QStringLiteral("Google account has no email address.")},
        {"unverified e-mail",
         [](GoogleFlowFixture &f) {
             f.profileReply(ScriptedReply::json(200, R"({"sub":"1","email":"a@b.c","email_verified":false})"));
         },
         QStringLiteral("Google account e-mail is not verified.")},
        {"token reply not JSON", [](GoogleFlowFixture &f) { f.tokenReply(ScriptedReply::html(200, "<html>")); },
         QStringLiteral("other: Reply is not JSON")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built inside the loop, so its destructor waits for this case's visits before the next
        // case begins.
        GoogleFlowFixture f;
        c.setup(f);
        const QString message = f.failureOf(f.options());
        EXPECT_TRUE(message.startsWith(c.message)) << message.toStdString();
        EXPECT_EQ(GoogleAuthService::openListeners(), 0);
        // In the profile cases the flow already holds this access token when it fails, so its
        // message could carry it.
        EXPECT_FALSE(message.contains(QStringLiteral("ya29.secret")));
    }
}

TEST(GoogleAuthFlow, CancelledVisitGetsTheCancelledPage)
{
    GoogleFlowFixture f;
    f.browser->visits = {Visit{.code = QString()}};
    EXPECT_EQ(f.failureOf(f.options()), QStringLiteral("Google sign-in was cancelled."));
    // The flow can end before the browser has read its page, so the results are looked at after
    // this wait.
    f.browser->waitUntilDone();
    ASSERT_EQ(f.browser->results.size(), 1);
    EXPECT_EQ(f.browser->results[0].body, QByteArray("<h3>Sign-in cancelled. You can close this window.</h3>"));
    EXPECT_TRUE(f.google.requests(QStringLiteral("/token")).isEmpty());
}

TEST(GoogleAuthFlow, MissingNameFallsBack)
{
    GoogleFlowFixture f;
    // email_verified is the text "true" here, not a boolean, and is accepted. Without a name the
    // account is called Google User, and without a sub its id stays empty.
    f.profileReply(ScriptedReply::json(200, R"({"email":"BOB@X.ORG","email_verified":"true"})"));
    const GooglePickedAccount account = test::runTask(GoogleAuthService::signInWindows(f.options()));
    EXPECT_EQ(account, (GooglePickedAccount{QStringLiteral("bob@x.org"), QStringLiteral("Google User"), QString()}));
}

} // namespace
} // namespace vk
