/*
 * Drives the sign-in provider through password login, registration, guest mode, saved sessions and
 * Google sign-in, against a fake server and a local database. Tests plant rows on one or both
 * sides, set faults or preferences, run one operation and then check the returned result, the
 * provider's state, the preferences and both databases. Part of the work goes on after the
 * operation returns, so checks on it wait for the condition or call settle() first. Where a test
 * loops over cases, each gets a new device and provider while the server is shared and has to be
 * emptied.
 */
#include "app/services/google_auth_service.h"
#include "app/services/otp_service.h"

#include <QTcpServer>
#include "tests/auth/auth_fixture.h"

namespace vk::test {
namespace {

using namespace std::chrono_literals;

const QString kDeactivated = QStringLiteral("This account has been deactivated. Please contact support.");
const QString kIncorrect = QStringLiteral("Incorrect password.");
const QString kInvalid = QStringLiteral("Invalid email or password.");
const QString kUnreachable = QStringLiteral("No Internet Connection");

// With noAnswer the account does exist and its password is right, but the lookup fails. Reading
// that failure as a missing account would give the wrong message.
enum class ServerRow { none, noAnswer, matchActive, matchInactive, mismatch, mismatchInactive };
enum class LocalRow { none, matchActive, matchInactive, mismatch };

using LoginTest = AuthFixture;

// A server row with a matching password decides alone. With no row or no answer the local row
// decides and a success counts as offline. With a mismatched server row the local one still
// matters: a queued change lets the local password win over an active account, and a matching but
// inactive local row turns the message into the deactivated one.
TEST_F(LoginTest, OutcomesOverServerAndLocalRows)
{
    struct Case {
        ServerRow server;
        LocalRow local;
        bool pendingChange; // this device queued a profile push for the local user (the server's id)
        bool ok;
        QString error;
        bool offline;
        qint64 savedId;
    };
    // Far from the local id 7, so the saved id tells which side's row was taken.
    const qint64 serverId = 100001;
    const Case cases[] = {
        {ServerRow::none, LocalRow::none, false, false, kInvalid, false, 0},
        {ServerRow::none, LocalRow::matchActive, false, true, {}, true, 7},
        {ServerRow::none, LocalRow::matchInactive, false, false, kDeactivated, false, 0},
        {ServerRow::none, LocalRow::mismatch, false, false, kInvalid, false, 0},
        {ServerRow::noAnswer, LocalRow::none, false, false, kUnreachable, false, 0},
        {ServerRow::noAnswer, LocalRow::matchActive, false, true, {}, true, 7},
        {ServerRow::noAnswer, LocalRow::matchInactive, false, false, kDeactivated, false, 0},
        {ServerRow::noAnswer, LocalRow::mismatch, false, false, kUnreachable, false, 0},
        {ServerRow::matchActive, LocalRow::none, false, true, {}, false, serverId},
        {ServerRow::matchActive, LocalRow::matchActive, false, true, {}, false, serverId},
        {ServerRow::matchActive, LocalRow::matchInactive, false, true, {}, false, serverId},
        {ServerRow::matchActive, LocalRow::mismatch, false, true, {}, false, serverId},
        {ServerRow::matchInactive, LocalRow::none, false, false, kDeactivated, false, 0},
        {ServerRow::matchInactive, LocalRow::matchActive, false, false, kDeactivated, false, 0},
        {ServerRow::matchInactive, LocalRow::matchInactive, false, false, kDeactivated, false, 0},
        {ServerRow::matchInactive, LocalRow::mismatch, false, false, kDeactivated, false, 0},
        {ServerRow::mismatch, LocalRow::none, false, false, kIncorrect, false, 0},
        {ServerRow::mismatch, LocalRow::matchActive, false, false, kIncorrect, false, 0},
        {ServerRow::mismatch, LocalRow::matchActive, true, true, {}, false, serverId},
        {ServerRow::mismatch, LocalRow::matchInactive, false, false, kDeactivated, false, 0},
        {ServerRow::mismatch, LocalRow::mismatch, false, false, kIncorrect, false, 0},
        // A closed account stays closed, whatever this device holds.
        {ServerRow::mismatchInactive, LocalRow::matchActive, true, false, kDeactivated, false, 0},
        {ServerRow::mismatchInactive, LocalRow::mismatch, false, false, kIncorrect, false, 0},
    };
    // Made once and shared by the cases, so that the pushed password can later be compared with
    // exactly this text.
    const QString right = verifierOf(kPin);
    const QString wrong = verifierOf(kOtherPin);
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << index++);
        // A queued change is tested with the server's id on the local row, which keeps the move
        // from one id to another out of this table.
        const qint64 localId = c.pendingChange ? serverId : 7;
        server.clearTable(QStringLiteral("users"));
        server.clearFaults();
        device = std::make_unique<Device>(server);
        auth = makeAuth();
        // Set in advance so that the checks can tell a success, which clears it, from a failure,
        // which has to leave it alone.
        device->prefs->setBool(QStringLiteral("is_guest_mode"), true);

        switch (c.server) {
        case ServerRow::none:
            break;
        // The fault has no limit, so repeated lookups of this account go on failing too.
        case ServerRow::noAnswer:
            serverUser(kEmail, right, QStringLiteral("active"), serverId);
            server.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("users"), FakeFault::httpStatus(500));
            break;
        case ServerRow::matchActive:
            serverUser(kEmail, right, QStringLiteral("active"), serverId);
            break;
        case ServerRow::matchInactive:
            serverUser(kEmail, right, QStringLiteral("inactive"), serverId);
            break;
        case ServerRow::mismatch:
            serverUser(kEmail, wrong, QStringLiteral("active"), serverId);
            break;
        case ServerRow::mismatchInactive:
            serverUser(kEmail, wrong, QStringLiteral("inactive"), serverId);
            break;
        }
        switch (c.local) {
        case LocalRow::none:
            break;
        case LocalRow::matchActive:
            localUser(localId, kEmail, right);
            break;
        case LocalRow::matchInactive:
            localUser(localId, kEmail, right, QStringLiteral("inactive"));
            break;
        case LocalRow::mismatch:
            localUser(localId, kEmail, wrong);
            break;
        }
        if (c.pendingChange)
            device->prefs->setInt(QStringLiteral("pending_profile_user_id"), localId);
        // Snapshots taken after the rows are planted; a failed sign-in has to leave both sides
        // equal to them.
        const std::optional<UserModel> localBefore = localRow(kEmail);
        const std::optional<RowMap> serverBefore = serverRowByEmail(kEmail);
        // Clears the requests made so far, so the count of pushes below belongs to this sign-in
        // alone.
        server.clearJournal();

        // Blanks around the address and the pin are deliberate: login has to trim both before it
        // compares.
        const bool ok = run(auth->login(QStringLiteral("  owner@example.com "), QStringLiteral(" 4821 ")));
        // Counted as soon as login returns, so a queued profile push has to reach the server
        // during the sign-in itself and not some time later.
        const int userPushes = server.requestCount(QStringLiteral("CreateRows"), QStringLiteral("users"));

        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(auth->errorMessage().value_or(QString()), c.error);
        EXPECT_EQ(auth->isOfflineMode(), c.offline);
        EXPECT_EQ(auth->status(), c.ok ? AuthStatus::authenticated : AuthStatus::error);
        if (c.ok) {
            ASSERT_TRUE(auth->currentUser());
            EXPECT_EQ(auth->currentUser()->id, c.savedId);
            EXPECT_EQ(prefInt("saved_user_id"), c.savedId);
            EXPECT_EQ(prefBool("is_guest_mode"), false);
            // The local row has to exist under the saved id even where the case began without one,
            // since later offline sign-ins depend on it.
            const std::optional<UserModel> local = localRow(kEmail);
            ASSERT_TRUE(local);
            EXPECT_EQ(local->id, c.savedId);
            EXPECT_TRUE(holdsVerifierOf(local->password.value_or(QString()), kPin));
        } else {
            // A failed sign-in must change nothing: no user, no saved id, the guest flag still
            // set, both rows as before and nothing pushed.
            EXPECT_FALSE(auth->currentUser());
            EXPECT_FALSE(prefInt("saved_user_id"));
            EXPECT_EQ(prefBool("is_guest_mode"), true);
            EXPECT_EQ(localRow(kEmail), localBefore);
            EXPECT_EQ(userPushes, 0);
            EXPECT_EQ(serverRowByEmail(kEmail), serverBefore);
        }
        // The server says the account is active, so an old inactive mark on this device must not
        // survive.
        if (c.server == ServerRow::matchActive && c.local == LocalRow::matchInactive) {
            EXPECT_EQ(localRow(kEmail)->status, QStringLiteral("active"));
        }
        if (c.pendingChange && c.ok) {
            // The password changed here reached the server, without the fields only
            // the administration writes.
            EXPECT_GE(userPushes, 1);
            EXPECT_EQ(text(*serverRowByEmail(kEmail), "password"), right);
            // A cleared mark may be either absent or zero; both count as nothing queued.
            EXPECT_FALSE(prefInt("pending_profile_user_id").value_or(0));
        }
        // The next round replaces the device, so work that still uses this one has to end first.
        settle();
    }
}

TEST_F(LoginTest, ServerIdReplacesTheLocalIdAndTheRowsFollow)
{
    const QString right = verifierOf(kPin);
    serverUser(kEmail, right, QStringLiteral("active"), 42);
    localUser(7, kEmail, right);
    PartyModel party;
    party.userId = 7;
    party.name = QStringLiteral("Karim Traders");
    run(device->db->insertParty(party));

    // The automatic restore is switched off so that the party found below comes from the id move
    // and not from a download.
    ASSERT_TRUE(run(auth->login(kEmail, kPin, LoginFlags{.autoRestore = false})));
    EXPECT_EQ(auth->currentUser()->id, 42);
    // The party was stored for user 7 and has to be found under 42, with nothing left behind under
    // the old id.
    EXPECT_EQ(run(device->db->getParties(42, true)).size(), 1);
    EXPECT_TRUE(run(device->db->getParties(7, true)).isEmpty());
}

TEST_F(LoginTest, PendingProfileChangeFollowsTheMovedIdAndGoesUpFirst)
{
    const QString right = verifierOf(kPin);
    serverUser(kEmail, right, QStringLiteral("active"), 42, QStringLiteral("Server Name"));
    localUser(7, kEmail, right, QStringLiteral("active"), QStringLiteral("Local Name"));
    // The mark names the old local id. Unless it moves to 42 together with the user, the queued
    // change would belong to an id that is no longer in the database.
    device->prefs->setInt(QStringLiteral("pending_profile_user_id"), 7);

    ASSERT_TRUE(run(auth->login(kEmail, kPin, LoginFlags{.autoRestore = false})));
    EXPECT_EQ(auth->currentUser()->id, 42);
    // The local name has to win at once, before the push has reached the server; otherwise the
    // sign-in would overwrite the very change that is waiting.
    EXPECT_EQ(auth->currentUser()->name, QStringLiteral("Local Name"));
    EXPECT_TRUE(waitFor([&] { return text(*serverRowByEmail(kEmail), "name") == QLatin1String("Local Name"); }));
    settle();
    EXPECT_FALSE(prefInt("pending_profile_user_id").value_or(0));
    EXPECT_EQ(localRow(kEmail)->name, QStringLiteral("Local Name"));
}

TEST_F(LoginTest, LegacyPasswordsAreReplacedByVerifiers)
{
    // On the server: upgraded here and pushed up.
    serverUser(kEmail, kPin, QStringLiteral("active"), 100001);
    ASSERT_TRUE(run(auth->login(kEmail, kPin)));
    EXPECT_TRUE(holdsVerifierOf(localRow(kEmail)->password.value_or(QString()), kPin));
    // The local row is upgraded by the time login returns, but the push runs in the background and
    // has to be waited for.
    EXPECT_TRUE(waitFor([&] { return holdsVerifierOf(text(*serverRowByEmail(kEmail), "password"), kPin); }));
    settle();

    // Only the local copy, server unreachable: upgraded locally, nothing queued.
    const QString other = QStringLiteral("second@example.com");
    // The old plain password is stored with blanks around it and still has to match 7315.
    localUser(9, other, QStringLiteral(" 7315 "));
    server.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("users"), FakeFault::httpStatus(503));
    auto second = makeAuth();
    ASSERT_TRUE(run(second->login(other, QStringLiteral("7315"))));
    EXPECT_TRUE(second->isOfflineMode());
    EXPECT_TRUE(holdsVerifierOf(localRow(other)->password.value_or(QString()), QStringLiteral("7315")));
    EXPECT_FALSE(prefInt("pending_profile_user_id").value_or(0));
    // settle() watches only the provider in auth, so this one's background tasks are waited for
    // here, before it is destroyed at the end of the test.
    waitFor([&] { return second->backgroundTasks() == 0; });
}

TEST_F(LoginTest, RestorePromptOfTheScreenKeepsTheAutomaticRestoreAway)
{
    serverUser(kEmail, verifierOf(kPin), QStringLiteral("active"), 100001);
    LogCapture log;
    ASSERT_TRUE(run(auth->login(kEmail, kPin, LoginFlags{.autoRestore = false})));
    settle();
    // Checked after settle(), so an empty list means that no restore ran, not that it was merely
    // late.
    EXPECT_TRUE(log.startingWith(QStringLiteral("[Restore] ")).isEmpty());

    // A second provider on the same device signs in with the default flags; now the restore lines
    // have to appear, which proves that the check above looks for the right text.
    auto again = makeAuth();
    ASSERT_TRUE(run(again->login(kEmail, kPin)));
    EXPECT_TRUE(waitFor([&] { return !log.startingWith(QStringLiteral("[Restore] ")).isEmpty(); }));
    waitFor([&] { return again->backgroundTasks() == 0; });
}

TEST_F(LoginTest, AnIdMoveMadeByASyncRunReachesTheSignedInState)
{
    localUser(7, kEmail, verifierOf(kPin));
    // The fault is used up by the first lookup, so the sign-in is offline with id 7 while the
    // later sync run gets real answers.
    server.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("users"), FakeFault::httpStatus(500).limit(1));
    ASSERT_TRUE(run(auth->login(kEmail, kPin)));
    ASSERT_TRUE(auth->isOfflineMode());
    // Work left over from the sign-in has to end before the account appears on the server;
    // otherwise it could make the move itself.
    settle();
    server.clearTable(QStringLiteral("users"));
    serverUser(kEmail, verifierOf(kPin), QStringLiteral("active"), 42);

    run(device->sync->syncPendingChanges(7, SyncFlags{.force = true}));
    // Nothing is called on the provider here. It has to learn of the new id from the sync engine
    // and update both its user and the saved id.
    EXPECT_TRUE(waitFor([&] { return auth->currentUser() && auth->currentUser()->id == 42; }));
    EXPECT_EQ(prefInt("saved_user_id"), 42);
}

using RegisterTest = AuthFixture;

// Each failure has its own message and saves no id. The two successes differ in the id: normally
// the server's, but the device's own when the new row cannot be read back.
TEST_F(RegisterTest, FailuresAndTheReadBack)
{
    enum class Setup { offline, deviceDuplicate, serverDuplicate, serverRefusal, readBackMissing, fine };
    struct Case {
        Setup setup;
        bool ok;
        QString error;
        // The value -1 is a mark and not an id: the server assigns the real one during the case,
        // so it is looked up afterwards.
        std::optional<qint64> savedId;
    };
    const Case cases[] = {
        {Setup::offline, false, QStringLiteral("Internet connection required for initial signup."), std::nullopt},
        {Setup::deviceDuplicate, false, QStringLiteral("An account with this email already exists on this device."),
         std::nullopt},
        {Setup::serverDuplicate, false, QStringLiteral("An account with this email already exists."), std::nullopt},
        {Setup::serverRefusal, false, QStringLiteral("Server registration failed. Please try again."), std::nullopt},
        {Setup::readBackMissing, true, {}, 1},
        {Setup::fine, true, {}, -1}, // the server's id
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.setup));
        server.clearTable(QStringLiteral("users"));
        server.clearFaults();
        server.clearJournal(); // the read-back case waits for this case's own store
        device = std::make_unique<Device>(server);
        auth = makeAuth();
        switch (c.setup) {
        case Setup::offline:
            device->net->set({ConnectionKind::None});
            break;
        case Setup::deviceDuplicate:
            // Written in capitals on purpose: the duplicate check has to ignore letter case.
            localUser(3, QStringLiteral("NEW@example.com"), verifierOf(kOtherPin));
            break;
        case Setup::serverDuplicate:
            serverUser(QStringLiteral("new@example.com"), verifierOf(kOtherPin));
            break;
        case Setup::serverRefusal:
            server.addFault(QStringLiteral("CreateRows"), QStringLiteral("users"), FakeFault::failed(QStringLiteral("no")));
            break;
        case Setup::readBackMissing:
            // Hold the store back until the read-back can be made to fail.
            server.addFault(QStringLiteral("CreateRows"), QStringLiteral("users"), FakeFault::delayed(300ms).limit(1));
            break;
        case Setup::fine:
            break;
        }
        // QCoro tasks start as soon as they are called, so the registration is already under way
        // here and the server's behaviour can be changed before its result is awaited.
        auto task = auth->registerUser(QStringLiteral(" Rahim "), QStringLiteral(" new@example.com "), kPin,
                                       QStringLiteral("+880 1711000000"), QString(), 16, 207);
        if (c.setup == Setup::readBackMissing) {
            // The request is counted while its reply is held back for 300 ms, and the lookup fault
            // is added in that gap. Added earlier, it could hit a lookup made before the store;
            // added later, the read-back might already have succeeded.
            ASSERT_TRUE(waitFor([&] { return server.requestCount(QStringLiteral("CreateRows"), QStringLiteral("users")) == 1; }));
            server.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("users"),
                            FakeFault::failed(QStringLiteral("busy")));
        }
        const bool ok = run(std::move(task));
        const std::optional<RowMap> stored = serverRowByEmail(QStringLiteral("new@example.com"));
        // Replaces the mark by the id of the stored row. If no row was stored, the mark stays and
        // the comparison below fails.
        const std::optional<qint64> savedId =
            c.savedId == -1 && stored ? std::optional<qint64>(text(*stored, "id").toLongLong()) : c.savedId;
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(auth->errorMessage().value_or(QString()), c.error);
        EXPECT_EQ(auth->status(), c.ok ? AuthStatus::authenticated : AuthStatus::error);
        EXPECT_EQ(prefInt("saved_user_id"), savedId);
        if (c.ok) {
            ASSERT_TRUE(stored);
            EXPECT_TRUE(holdsVerifierOf(text(*stored, "password"), kPin));
            const std::optional<UserModel> local = localRow(QStringLiteral("new@example.com"));
            // The account has to be usable on this device straight away: same id as the saved one,
            // the name without its blanks, and a verifier instead of the pin.
            ASSERT_TRUE(local);
            EXPECT_EQ(local->id, savedId);
            EXPECT_EQ(local->name, QStringLiteral("Rahim"));
            EXPECT_TRUE(holdsVerifierOf(local->password.value_or(QString()), kPin));
            EXPECT_FALSE(auth->isOfflineMode());
            EXPECT_EQ(auth->currentUser()->id, savedId);
        }
        settle();
    }
}

// A server that never answered is not a wrong password: sign-in, registration and a
// reset code each say the server could not be reached.
TEST_F(LoginTest, NoAnswerIsNeverReadAsAWrongPasswordOrAMissingAccount)
{
    // Four ways to get no answer: nobody listens on the port, the TLS handshake fails, the request
    // is dropped, or the reply comes after the limit.
    enum class Way { refused, tlsRefused, dropped, timedOut };
    QTcpServer closed;
    // Listening for a moment gets a port number from the system; once closed, that port refuses
    // connections.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString closedUrl = QStringLiteral("http://127.0.0.1:%1/server.php").arg(closed.serverPort());
    closed.close();
    QString tlsUrl = server.formApiUrl();
    // The fake server speaks plain HTTP, so an https address to the same port fails in the
    // handshake.
    tlsUrl.replace(QStringLiteral("http://"), QStringLiteral("https://"));

    for (const Way way : {Way::refused, Way::tlsRefused, Way::dropped, Way::timedOut}) {
        SCOPED_TRACE(static_cast<int>(way));
        server.clearTable(QStringLiteral("users"));
        server.clearFaults();
        // The account exists with the right pin, so a message about the password or the account
        // would be wrong in every round.
        serverUser(kEmail, verifierOf(kPin));
        // The limits given here have to stay below the 600 ms delay of the last way, or that
        // request would get its answer.
        device = std::make_unique<Device>(server, fastSyncTimings(), 500, 300ms);
        auth = makeAuth();
        switch (way) {
        case Way::refused:
            // The address is planted as stored configuration, which is where the client takes its
            // endpoint from.
            device->prefs->setString(QString::fromLatin1(RemoteConfigService::kServerUrlKey), closedUrl);
            break;
        case Way::tlsRefused:
            device->prefs->setString(QString::fromLatin1(RemoteConfigService::kServerUrlKey), tlsUrl);
            break;
        case Way::dropped:
            server.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("users"), FakeFault::dropped());
            break;
        case Way::timedOut:
            server.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("users"), FakeFault::delayed(600ms));
            break;
        }

        EXPECT_FALSE(run(auth->login(kEmail, kPin)));
        EXPECT_EQ(auth->errorMessage().value_or(QString()), kUnreachable);

        // The same fault has to stop the registration too, with its own wording, before it can
        // create an account.
        EXPECT_FALSE(run(auth->registerUser(QStringLiteral("Rahim"), QStringLiteral("new@example.com"), kPin,
                                            QString(), QString(), 16, 207)));
        EXPECT_EQ(auth->errorMessage().value_or(QString()),
                  QStringLiteral("Internet connection required for initial signup."));

        // The request for a reset code answers its error as text, so the message is compared
        // directly.
        const std::optional<QString> reset = run(OtpService::requestOtp(
            kEmail, OtpOptions{.database = device->db.get(), .api = device->api, .preferences = device->prefs}));
        EXPECT_EQ(reset.value_or(QString()), kUnreachable);
        settle();
    }
}

using GuestTest = AuthFixture;

TEST_F(GuestTest, GuestIsNamedByHowItStartedAndNeverSynced)
{
    // A saved id left by an earlier user; starting as a guest has to remove it, or the next start
    // would look for that user.
    device->prefs->setInt(QStringLiteral("saved_user_id"), 7);
    run(auth->continueAsGuest());
    ASSERT_TRUE(auth->currentUser());
    EXPECT_EQ(auth->currentUser()->name, QStringLiteral("Offline Store"));
    EXPECT_EQ(auth->currentUser()->id, 1);
    EXPECT_EQ(auth->currentUser()->primaryCurrencyId, 16);
    EXPECT_EQ(auth->currentUser()->secendCurrencyId, 207);
    EXPECT_TRUE(auth->isGuest());
    EXPECT_TRUE(auth->isOfflineMode());
    EXPECT_TRUE(auth->isAuthenticated());
    EXPECT_EQ(prefBool("is_guest_mode"), true);
    EXPECT_FALSE(prefInt("saved_user_id"));
    // The guest lives only in the provider's state; no row with its address is written to the
    // local database.
    EXPECT_TRUE(localRow(SyncService::guestEmail()) == std::nullopt);

    // The engine refuses the guest even before the preference says so.
    device->prefs->remove(QStringLiteral("is_guest_mode"));
    EXPECT_FALSE(run(device->sync->syncPendingChanges(1, SyncFlags{.force = true})));
    // Counts requests since the start of the test, so neither becoming a guest nor the refused
    // sync run may contact the server.
    EXPECT_EQ(server.requestCount(), 0);

    device->prefs->setBool(QStringLiteral("is_guest_mode"), true);
    // A new provider stands for the next start of the app. A guest restored from the saved flag is
    // named "Offline User", while one that chose guest mode just now is "Offline Store".
    auth = makeAuth();
    run(auth->checkSavedSession());
    ASSERT_TRUE(auth->currentUser());
    EXPECT_EQ(auth->currentUser()->name, QStringLiteral("Offline User"));
    EXPECT_TRUE(auth->isGuest());
}

TEST_F(GuestTest, EveryChangeHandsThePlanToTheAdvertisingAndNotifies)
{
    int notified = 0;
    QObject::connect(auth.get(), &AuthProvider::changed, [&notified] { ++notified; });
    UserModel user{.id = 5, .email = kEmail};
    user.userPlan = QStringLiteral(" Premium ");
    auth->setCurrentUser(user);
    // The plan is trimmed and put in lower case on its way to the advertising service, so "
    // Premium " arrives as "premium".
    EXPECT_EQ(ads.plan(), QStringLiteral("premium"));
    run(auth->logout());
    EXPECT_EQ(ads.plan(), QStringLiteral("free"));
    // Exactly one signal for setting the user and one for logging out; a repeated or missing
    // notification changes the count.
    EXPECT_EQ(notified, 2);
}

using SavedSessionTest = AuthFixture;

TEST_F(SavedSessionTest, MissingRowWinsOverTheGuestFlag)
{
    // No local row has id 5. The saved id is looked at before the guest flag, so the outcome is
    // nobody signed in and not a guest.
    device->prefs->setInt(QStringLiteral("saved_user_id"), 5);
    device->prefs->setBool(QStringLiteral("is_guest_mode"), true);
    run(auth->checkSavedSession());
    EXPECT_FALSE(auth->currentUser());
    EXPECT_EQ(auth->status(), AuthStatus::unauthenticated);
    EXPECT_FALSE(auth->isAuthenticated());
}

TEST_F(SavedSessionTest, InactiveRowSignsOutAndWipes)
{
    // Only the device knows this account, so the inactive mark in the local row is enough to end
    // the session.
    localUser(7, kEmail, verifierOf(kPin), QStringLiteral("inactive"));
    device->prefs->setInt(QStringLiteral("saved_user_id"), 7);
    run(auth->checkSavedSession());
    EXPECT_FALSE(auth->currentUser());
    // The row itself is gone and not just the session, so this account can no longer sign in
    // offline here.
    EXPECT_FALSE(localRow(kEmail));
    EXPECT_FALSE(prefInt("saved_user_id"));
}

TEST_F(SavedSessionTest, ServerIdReassignmentUpdatesTheSavedId)
{
    localUser(7, kEmail, verifierOf(kPin));
    serverUser(kEmail, verifierOf(kPin), QStringLiteral("active"), 42);
    device->prefs->setInt(QStringLiteral("saved_user_id"), 7);
    run(auth->checkSavedSession());
    // The session is open as soon as the check returns; the server's id 42 may arrive later, which
    // is why the next line waits.
    EXPECT_EQ(auth->status(), AuthStatus::authenticated);
    EXPECT_TRUE(waitFor([&] { return auth->currentUser() && auth->currentUser()->id == 42; }));
    // The saved id has to follow the move. With 7 still saved, the next start would find no row
    // and sign the user out.
    EXPECT_EQ(prefInt("saved_user_id"), 42);
    EXPECT_EQ(localRow(kEmail)->id, 42);
}

TEST_F(SavedSessionTest, PendingProfileChangeIsNotOverwrittenByTheServer)
{
    localUser(7, kEmail, verifierOf(kPin), QStringLiteral("active"), QStringLiteral("New Name"));
    // The server row differs in name and in status, so one pass shows that the two fields are
    // decided by different sides.
    serverUser(kEmail, verifierOf(kPin), QStringLiteral("inactive"), 7, QStringLiteral("Old Name"));
    device->prefs->setInt(QStringLiteral("saved_user_id"), 7);
    device->prefs->setInt(QStringLiteral("pending_profile_user_id"), 7);
    // The push keeps failing, so the local change stays queued for the whole test and is still at
    // risk when the server row is read.
    server.addFault(QStringLiteral("CreateRows"), QStringLiteral("users"), FakeFault::httpStatus(500));

    run(auth->checkSavedSession());
    settle();
    const std::optional<UserModel> local = localRow(kEmail);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->name, QStringLiteral("New Name"));
    EXPECT_EQ(auth->currentUser()->name, QStringLiteral("New Name"));
    // The status is the server's to decide.
    EXPECT_EQ(local->status, QStringLiteral("inactive"));
    // The mark must outlive a failed push, or the new name would count as uploaded and the next
    // read could overwrite it.
    EXPECT_EQ(prefInt("pending_profile_user_id"), 7);
}

TEST_F(SavedSessionTest, StartUpFailureLeavesNobodySignedIn)
{
    localUser(7, kEmail, verifierOf(kPin));
    device->prefs->setInt(QStringLiteral("saved_user_id"), 7);
    run(auth->checkSavedSession());
    ASSERT_TRUE(auth->isAuthenticated());
    auth->resetSignIn();
    EXPECT_FALSE(auth->isAuthenticated());
    EXPECT_FALSE(auth->currentUser());
    // Only the state in memory is dropped. The saved id stays, so a later start can still open the
    // session.
    EXPECT_EQ(prefInt("saved_user_id"), 7);
}

using GoogleTest = AuthFixture;

// The browser part is replaced by a function handed to the provider, so each case decides how it
// ends: not set up, cancelled, failed, or with a picked account. A picked address still needs an
// account on the server or on this device; the sign-in does not create one.
TEST_F(GoogleTest, OutcomesOfTheDesktopFlow)
{
    enum class Flow { notConfigured, cancelled, brokenExchange, picked };
    enum class Row { none, local, server, serverInactive };
    struct Case {
        Flow flow;
        Row row;
        bool ok;
        AuthStatus status;
        QString errorPrefix; // empty: no message at all
        qint64 savedId;
    };
    const Case cases[] = {
        {Flow::notConfigured, Row::local, false, AuthStatus::error,
         QStringLiteral("Google sign-in is not configured on Windows yet."), 0},
        {Flow::cancelled, Row::local, false, AuthStatus::unauthenticated, {}, 0},
        {Flow::brokenExchange, Row::local, false, AuthStatus::error,
         QStringLiteral("Google token exchange failed (HTTP 500)."), 0},
        {Flow::picked, Row::none, false, AuthStatus::error, QStringLiteral("No account found with this email."), 0},
        {Flow::picked, Row::local, true, AuthStatus::authenticated, {}, 7},
        {Flow::picked, Row::server, true, AuthStatus::authenticated, {}, 100001},
        {Flow::picked, Row::serverInactive, false, AuthStatus::error, kDeactivated, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.flow) << "/" << static_cast<int>(c.row));
        server.clearTable(QStringLiteral("users"));
        device = std::make_unique<Device>(server);
        GoogleSignInFn flow;
        switch (c.flow) {
        case Flow::notConfigured:
            // This calls the real service with empty options, so the message about missing
            // configuration comes from the service itself.
            flow = [] { return GoogleAuthService::signInWindows(GoogleAuthOptions{}); };
            break;
        case Flow::cancelled:
            // The co_return after the throw makes the lambda a coroutine. The exception is then
            // kept in the task and raised where the provider awaits it, not at the call.
            flow = []() -> QCoro::Task<GooglePickedAccount> {
                // The exception carries a text, yet a cancelled sign-in is expected to show none
                // and to end as signed out instead of as an error.
                throw GoogleAuthError(QStringLiteral("Google sign-in was cancelled."));
                co_return GooglePickedAccount{};
            };
            break;
        case Flow::brokenExchange:
            flow = []() -> QCoro::Task<GooglePickedAccount> {
                // An ordinary exception, unlike the cancellation above, has to end in the error
                // state with its text shown to the user.
                throw std::runtime_error("Google token exchange failed (HTTP 500).");
                co_return GooglePickedAccount{};
            };
            break;
        case Flow::picked:
            flow = []() -> QCoro::Task<GooglePickedAccount> {
                co_return GooglePickedAccount{kEmail, QStringLiteral("Owner"), QStringLiteral("1234")};
            };
            break;
        }
        auth = makeAuth(flow);
        // At most one side gets a row, so the saved id shows where the account was found: 7 for
        // the device, 100001 for the server.
        if (c.row == Row::local)
            localUser(7, kEmail, verifierOf(kPin));
        if (c.row == Row::server)
            serverUser(kEmail, verifierOf(kPin), QStringLiteral("active"), 100001);
        if (c.row == Row::serverInactive)
            serverUser(kEmail, verifierOf(kPin), QStringLiteral("inactive"), 100001);

        EXPECT_EQ(run(auth->signInWithGoogle()), c.ok);
        EXPECT_EQ(auth->status(), c.status);
        if (c.errorPrefix.isEmpty()) {
            // There must be no message at all; an empty one would also fail.
            EXPECT_FALSE(auth->errorMessage());
        } else {
            EXPECT_TRUE(auth->errorMessage().value_or(QString()).startsWith(c.errorPrefix))
                << auth->errorMessage().value_or(QString()).toStdString();
        }
        // Zero stands for no saved id, which is what the failing cases expect.
        EXPECT_EQ(prefInt("saved_user_id").value_or(0), c.savedId);
        if (c.ok) {
            // An account known only to the server has to be stored on this device under the
            // server's id.
            EXPECT_EQ(localRow(kEmail)->id, c.savedId);
            // This holds for the row found only on the device too, whereas a password login in
            // that situation counts as offline.
            EXPECT_FALSE(auth->isOfflineMode());
        }
        // Background work started by this case has to end before the next one empties the table
        // and replaces the device.
        settle();
    }
}

} // namespace
} // namespace vk::test
