/*
 * Drives the auth object's account upkeep against a fake server and a real SQLite file: the
 * account check, logout and its repeated wipe, profile, PIN and currency changes, and password
 * reset. Each test seeds the server, the device or both, calls auth through run(), then compares
 * three places: the server's rows and request journal, the local tables, and the saved
 * preferences. The journal builds up, so a test that counts requests clears it or takes a baseline
 * after its setup. The last test reads the whole journal and log to see how PINs were sent and
 * logged.
 */
#include "tests/auth/auth_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

#include <sqlite3.h>

#include <algorithm>

namespace vk::test {
namespace {

using namespace std::chrono_literals;

class UpkeepTest : public AuthFixture {
protected:
    // A user signed in online from the server's row (id 100001).
    void signInOnline(const QString &pin = kPin)
    {
        serverUser(kEmail, verifierOf(pin), QStringLiteral("active"), 100001);
        // A failed ASSERT ends only this helper, not the test that called it. The journal is
        // cleared after settle(), so the requests of the sign-in don't count in what the test
        // checks later.
        ASSERT_TRUE(run(auth->login(kEmail, pin, LoginFlags{.autoRestore = false})));
        settle();
        server.clearJournal();
    }

    // Every row of a query behind the helper's back, columns joined by "|".
    QStringList sql(const QString &statement)
    {
        QStringList out;
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(device->db->databasePath()).constData(), &db);
        // The application has its own connection to this file. Waiting up to five seconds for a
        // lock replaces an immediate SQLITE_BUSY.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *st = nullptr;
        // When preparing fails, st stays null: the loop is skipped, finalizing null does nothing,
        // and the caller gets an empty list together with the recorded failure.
        if (sqlite3_prepare_v2(db, statement.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
            ADD_FAILURE() << statement.toStdString() << ": " << sqlite3_errmsg(db);
        // Statements that return no rows, such as CREATE TRIGGER, are carried out by the first
        // step and leave the list empty.
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            QStringList cols;
            // A NULL column becomes an empty string, so NULL and '' look the same in the joined
            // row.
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                cols.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i))));
            out.append(cols.join(QLatin1Char('|')));
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    int count(const char *table)
    {
        // A table name can't be bound as a parameter, so it is joined into the text. A failed
        // query yields 0 here, but sql() has already marked the test as failed.
        return sql(QStringLiteral("SELECT COUNT(*) FROM ") + QString::fromLatin1(table)).value(0).toInt();
    }

    // Puts one row into each of parties, categories, transactions and notes. With the signed-in
    // user's own row, each of the five tables that the logout tests expect to be emptied has
    // something to delete.
    void fillLedger(qint64 userId)
    {
        PartyModel party;
        party.userId = userId;
        party.name = QStringLiteral("Karim Traders");
        // The party goes in first because the transaction below needs its id.
        const qint64 partyId = run(device->db->insertParty(party));
        CategoryModel category;
        category.userId = userId;
        category.name = QStringLiteral("Rent");
        run(device->db->insertCategory(category));
        TransactionModel entry;
        entry.userId = userId;
        entry.partyId = partyId;
        entry.credit = 150;
        run(device->db->insertTransaction(entry));
        NoteModel note;
        note.userId = userId;
        note.title = QStringLiteral("Call back");
        run(device->db->insertNote(note));
    }
};

TEST_F(UpkeepTest, EnsureActiveAccountAsksTheServerOnlyWhenItCanDecide)
{
    // The first five setups are decided on the device without a request; the last four ask the
    // server. Only a status of "inactive", local or from the server, signs the user out. A missing
    // server row or an HTTP 500 leaves the user signed in.
    enum class Setup { noUser, offlineMode, guest, localInactive, deviceOffline, noServerRow, serverActive,
                       serverInactive, serverNoAnswer };
    struct Case {
        Setup setup;
        bool answer;
        // Also stands for the wipe: these cases expect an empty users table and the
        // unauthenticated status.
        bool signedOut;
        bool asksServer;
    };
    const Case cases[] = {
        {Setup::noUser, true, false, false},        {Setup::offlineMode, true, false, false},
        {Setup::guest, true, false, false},         {Setup::localInactive, false, true, false},
        {Setup::deviceOffline, true, false, false}, {Setup::noServerRow, true, false, true},
        {Setup::serverActive, true, false, true},   {Setup::serverInactive, false, true, true},
        {Setup::serverNoAnswer, true, false, true},
    };
    for (const Case &c : cases) {
        // The trace shows the enum's number, so a failure marked 3 is localInactive.
        SCOPED_TRACE(static_cast<int>(c.setup));
        // The server is shared by all rounds, so its users and faults are reset by hand. The
        // device and auth are rebuilt, so no user or preference carries over from the round
        // before.
        server.clearTable(QStringLiteral("users"));
        server.clearFaults();
        device = std::make_unique<Device>(server);
        auth = makeAuth();
        UserModel user{.id = 100001, .email = kEmail, .name = QStringLiteral("Owner"), .password = verifierOf(kPin)};
        switch (c.setup) {
        case Setup::noUser:
            break;
        case Setup::offlineMode:
            localUser(100001, kEmail, verifierOf(kPin));
            // The user lookup fails, so login falls back to the local row, whose verifier matches
            // the PIN, and auth enters offline mode.
            server.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("users"), FakeFault::httpStatus(500));
            ASSERT_TRUE(run(auth->login(kEmail, kPin)));
            ASSERT_TRUE(auth->isOfflineMode());
            settle();
            break;
        case Setup::guest:
            run(auth->continueAsGuest());
            break;
        case Setup::localInactive:
            user.status = QStringLiteral("inactive");
            run(device->db->insertUser(user));
            auth->setCurrentUser(user);
            break;
        case Setup::deviceOffline:
            run(device->db->insertUser(user));
            auth->setCurrentUser(user);
            device->net->set({ConnectionKind::None});
            break;
        case Setup::noServerRow:
            run(device->db->insertUser(user));
            auth->setCurrentUser(user);
            break;
        case Setup::serverActive:
            run(device->db->insertUser(user));
            auth->setCurrentUser(user);
            // The name differs from the local "Owner", so finding it later proves that the
            // server's row replaced both the current user and the stored one.
            serverUser(kEmail, verifierOf(kPin), QStringLiteral("active"), 100001, QStringLiteral("From Server"));
            break;
        case Setup::serverInactive:
            run(device->db->insertUser(user));
            auth->setCurrentUser(user);
            serverUser(kEmail, verifierOf(kPin), QStringLiteral("inactive"), 100001);
            break;
        case Setup::serverNoAnswer:
            run(device->db->insertUser(user));
            auth->setCurrentUser(user);
            server.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("users"), FakeFault::httpStatus(500));
            break;
        }
        // Must come after the setup, because the offline login has already sent a users lookup
        // that would count as asking.
        server.clearJournal();
        // Without a user at the start, a missing user afterwards is no sign-out. For noUser,
        // signedOut is false and hadUser is false, so the check below still expects no current
        // user.
        const bool hadUser = auth->currentUser().has_value();
        EXPECT_EQ(run(auth->ensureActiveAccount()), c.answer);
        EXPECT_EQ(server.requestCount(QStringLiteral("GetConditionRows"), QStringLiteral("users")) > 0, c.asksServer);
        EXPECT_EQ(!auth->currentUser().has_value(), c.signedOut || !hadUser);
        if (c.signedOut) {
            EXPECT_EQ(count("users"), 0);
            EXPECT_EQ(auth->status(), AuthStatus::unauthenticated);
        }
        if (c.setup == Setup::serverActive) {
            EXPECT_EQ(auth->currentUser()->name, QStringLiteral("From Server"));
            EXPECT_EQ(localRow(kEmail)->name, QStringLiteral("From Server"));
        }
        settle();
    }
}

TEST_F(UpkeepTest, LogoutEmptiesTheDeviceAndKeepsTheDeviceSettings)
{
    signInOnline();
    fillLedger(100001);
    // Must stay in alphabetical order, because it is compared with the sorted keys. device_uuid
    // belongs here although the test never sets it.
    const QStringList kept{QStringLiteral("app_lang"), QStringLiteral("device_uuid"),
                           QStringLiteral("last_sync_error"), QStringLiteral("last_synced_url"),
                           QStringLiteral("pending_profile_user_id")};
    for (const char *key : {"last_sync_user_id", "last_sync_time", "last_backup_time", "last_restore_time",
                            "last_synced_url", "last_sync_error", "app_lang"})
        device->prefs->setString(QString::fromLatin1(key), QStringLiteral("x"));
    device->prefs->setInt(QStringLiteral("pending_profile_user_id"), 100001);
    device->prefs->setBool(QStringLiteral("is_guest_mode"), false);

    run(auth->logout());
    for (const char *table : {"users", "parties", "categories", "transactions", "notes"})
        EXPECT_EQ(count(table), 0) << table;
    // Currencies don't belong to the user, so the wipe must leave them.
    EXPECT_GT(count("currencies"), 0);
    // Comparing the full key list catches leftovers as well as losses: a new preference that
    // survives logout fails here until it is added to the kept list.
    QStringList keys = device->prefs->keys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, kept);
    EXPECT_FALSE(auth->currentUser());
    EXPECT_EQ(auth->status(), AuthStatus::unauthenticated);
    EXPECT_FALSE(auth->isOfflineMode());
    EXPECT_FALSE(auth->localDataRemovalFailed());
}

TEST_F(UpkeepTest, FailedWipeIsRepeatedAtTheNextStart)
{
    signInOnline();
    fillLedger(100001);
    // The trigger fires for each deleted row, so it blocks the wipe only because fillLedger()
    // stored a note.
    sql(QStringLiteral("CREATE TRIGGER keep_notes BEFORE DELETE ON notes "
                              "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
    LogCapture log;
    run(auth->logout());
    EXPECT_EQ(log.startingWith(QStringLiteral("[AuthProvider] clearDeviceCache error during logout: ")).size(), 1);
    EXPECT_TRUE(auth->localDataRemovalFailed());
    EXPECT_EQ(auth->status(), AuthStatus::unauthenticated);
    // The session ends even though the wipe failed: the saved id is gone while the user's row is
    // still in the table.
    EXPECT_FALSE(prefInt("saved_user_id"));
    EXPECT_EQ(count("users"), 1);

    // The next start: still failing, the start-up error path takes it and the data stays marked.
    auth = makeAuth();
    // A new auth on the same device stands for a restart. Here the wipe error is thrown, whereas
    // logout() logged it, and the pending mark must survive for another try.
    EXPECT_THROW(run(auth->checkSavedSession()), DatabaseError);
    EXPECT_EQ(prefBool("logout_wipe_pending"), true);

    // With the trigger gone, the third auth finds the mark, completes the wipe and only then is
    // the mark expected to be gone.
    sql(QStringLiteral("DROP TRIGGER keep_notes"));
    auth = makeAuth();
    run(auth->checkSavedSession());
    for (const char *table : {"users", "parties", "categories", "transactions", "notes"})
        EXPECT_EQ(count(table), 0) << table;
    EXPECT_FALSE(device->prefs->contains(QStringLiteral("logout_wipe_pending")));
    EXPECT_FALSE(auth->currentUser());
}

TEST_F(UpkeepTest, UpdateProfileEmailChecks)
{
    signInOnline();
    // One rival account exists only on the server and the other only on the device, so each
    // duplicate check is tested by itself.
    serverUser(QStringLiteral("taken@example.com"), verifierOf(kOtherPin), QStringLiteral("active"), 100050);
    localUser(300, QStringLiteral("local@example.com"), verifierOf(kOtherPin));
    enum class Net { up, deviceOffline, noAnswer };
    struct Case {
        const char *what;
        QString email;
        Net net;
        bool ok;
        QString storedEmail;
    };
    // The order matters, since all cases change the same account. The two refused ones come first
    // and must leave kEmail stored. The offline one comes last because nothing in the loop turns
    // the connection back on. The same taken address is refused when the server answers and
    // accepted when it doesn't. Addresses are trimmed and compared without regard to letter case,
    // but stored with the case as typed.
    const Case cases[] = {
        {"used by another account on the server", QStringLiteral("taken@example.com"), Net::up, false, kEmail},
        {"used by another account on this device", QStringLiteral(" Local@example.com "), Net::up, false, kEmail},
        {"letter case only", QStringLiteral(" Owner@Example.COM "), Net::up, true, QStringLiteral("Owner@Example.COM")},
        {"server without answer: stored, pushed later", QStringLiteral("taken@example.com"), Net::noAnswer, true,
         QStringLiteral("taken@example.com")},
        {"device offline: stored, pushed later", QStringLiteral("other@example.com"), Net::deviceOffline, true,
         QStringLiteral("other@example.com")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.clearFaults();
        server.clearJournal();
        if (c.net == Net::noAnswer)
            server.addFault(QString(), QString(), FakeFault::httpStatus(502));
        if (c.net == Net::deviceOffline)
            device->net->set({ConnectionKind::None});
        const bool ok = run(auth->updateProfile(QStringLiteral("Owner"), c.email));
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(auth->currentUser()->email, c.storedEmail);
        EXPECT_EQ(run(device->db->getUserById(100001))->email, c.storedEmail);
        if (!ok) {
            EXPECT_EQ(auth->errorMessage(), QStringLiteral("An account with this email already exists."));
        }
        // A change made without reaching the server must leave the user's id marked for a later
        // push.
        if (c.net != Net::up) {
            EXPECT_EQ(prefInt("pending_profile_user_id"), 100001);
        }
        settle();
    }
}

TEST_F(UpkeepTest, PasswordChangeTouchesOnlyTheVerifier)
{
    signInOnline();
    // Leaves the password out, so equal results before and after show that the other listed
    // columns didn't move. A new users column is covered only once it is named here.
    const auto withoutStampsAndPassword = [this] {
        return sql(QStringLiteral("SELECT id, uuid, email, name, mobile, address, device_token, "
                                         "primary_currency_id, secend_currency_id, role, created_at, status, "
                                         "user_plan, plan_expire FROM users"));
    };
    const QString before = run(device->db->getUserById(100001))->password.value_or(QString());
    const QStringList others = withoutStampsAndPassword();

    // A missing, an empty and a spaces-only password all mean "keep the present one". The name
    // passed must equal the stored one, or the column comparison at the end would fail.
    for (const std::optional<QString> &blank : {std::optional<QString>(), std::optional<QString>(QString()),
                                                std::optional<QString>(QStringLiteral("   "))}) {
        ASSERT_TRUE(run(auth->updateProfile(QStringLiteral("Server Name"), std::nullopt, std::nullopt, std::nullopt,
                                            blank)));
        EXPECT_EQ(run(device->db->getUserById(100001))->password, before);
    }

    ASSERT_TRUE(run(auth->updateProfile(QStringLiteral("Server Name"), std::nullopt, std::nullopt, std::nullopt,
                                        QStringLiteral(" 7315 "))));
    const QString after = run(device->db->getUserById(100001))->password.value_or(QString());
    EXPECT_NE(after, before);
    // The PIN was given as " 7315 ", so this also shows that it is trimmed before the verifier is
    // made.
    EXPECT_TRUE(holdsVerifierOf(after, QStringLiteral("7315")));
    EXPECT_EQ(withoutStampsAndPassword(), others);
    // Pushed at once, so the server checks the new PIN.
    EXPECT_EQ(text(*serverRowByEmail(kEmail), "password"), after);
}

TEST_F(UpkeepTest, OfflineModeQueuesNoPush)
{
    localUser(7, kEmail, verifierOf(kPin));
    server.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("users"), FakeFault::httpStatus(500));
    ASSERT_TRUE(run(auth->login(kEmail, kPin)));
    ASSERT_TRUE(auth->isOfflineMode());
    settle();
    // Drops any mark left by the sign-in, so the check below sees only what the two updates do.
    device->prefs->remove(QStringLiteral("pending_profile_user_id"));

    // Pushes are judged by the difference from this baseline, because the journal isn't cleared
    // here.
    const int pushesBefore = server.requestCount(QStringLiteral("CreateRows"), QStringLiteral("users"));

    ASSERT_TRUE(run(auth->updateProfile(QStringLiteral("Renamed"))));
    run(auth->updateCurrencies(1, 2));
    EXPECT_FALSE(prefInt("pending_profile_user_id"));
    EXPECT_EQ(server.requestCount(QStringLiteral("CreateRows"), QStringLiteral("users")), pushesBefore);
    EXPECT_EQ(localRow(kEmail)->name, QStringLiteral("Renamed"));
    EXPECT_EQ(localRow(kEmail)->primaryCurrencyId, 1);

    // The fault covers only GetConditionRows, so a push through CreateRows can succeed from here
    // on. The server had no row for this email; the single push creates it.
    auth->markOnline();
    EXPECT_FALSE(auth->isOfflineMode());
    run(auth->updateCurrencies(3, 4));
    EXPECT_EQ(server.requestCount(QStringLiteral("CreateRows"), QStringLiteral("users")), pushesBefore + 1);
    EXPECT_EQ(text(*serverRowByEmail(kEmail), "secend_currency_id"), QStringLiteral("4"));
}

TEST_F(UpkeepTest, ResetWithoutALocalRowFetchesStoresAndPushes)
{
    serverUser(kEmail, verifierOf(kPin), QStringLiteral("active"), 100001);
    ASSERT_TRUE(run(auth->resetPassword(QStringLiteral(" owner@example.com "), QStringLiteral("7315"))));
    const std::optional<RowMap> row = serverRowByEmail(kEmail);
    ASSERT_TRUE(row);
    EXPECT_EQ(text(*row, "id"), QStringLiteral("100001"));
    EXPECT_TRUE(holdsVerifierOf(text(*row, "password"), QStringLiteral("7315")));
    // The stored row takes the server's id, and the push updates that same account instead of
    // adding a second one.
    EXPECT_EQ(localRow(kEmail)->id, 100001);
    EXPECT_EQ(server.rows(QStringLiteral("users")).size(), 1);

    // Then the new PIN signs in online.
    ASSERT_TRUE(run(auth->login(kEmail, QStringLiteral("7315"), LoginFlags{.autoRestore = false})));
    EXPECT_FALSE(auth->isOfflineMode());
}

TEST_F(UpkeepTest, ResetFailures)
{
    // Neither the device nor the server has a row yet, so the lookup itself finds nothing.
    EXPECT_FALSE(run(auth->resetPassword(kEmail, QStringLiteral("7315"))));
    EXPECT_EQ(auth->errorMessage(), QStringLiteral("No account found with this email."));
    EXPECT_EQ(auth->status(), AuthStatus::unauthenticated);

    serverUser(kEmail, verifierOf(kPin), QStringLiteral("active"), 100001);
    // The lookup still works and only the push fails. The reset must then report failure, and the
    // server must go on accepting the old PIN.
    server.addFault(QStringLiteral("CreateRows"), QStringLiteral("users"), FakeFault::httpStatus(500));
    EXPECT_FALSE(run(auth->resetPassword(kEmail, QStringLiteral("7315"))));
    EXPECT_TRUE(auth->errorMessage().value_or(QString()).startsWith(QLatin1String("Password reset failed: ")));
    EXPECT_TRUE(holdsVerifierOf(text(*serverRowByEmail(kEmail), "password"), kPin));
}

TEST_F(UpkeepTest, NoPinLeavesTheDeviceOutsideAVerifier)
{
    // The first PIN is registered, the second set through the profile and the third by reset. The
    // refused logins with replaced PINs add the failure paths to the journal and the log.
    const QString pins[] = {QStringLiteral("5930"), QStringLiteral("6174"), QStringLiteral("2857")};
    LogCapture log;
    ASSERT_TRUE(run(auth->registerUser(QStringLiteral("Rahim"), kEmail, pins[0], QString(), QString(), 16, 207)));
    settle();
    run(auth->logout());
    ASSERT_TRUE(run(auth->login(kEmail, pins[0], LoginFlags{.autoRestore = false})));
    settle();
    ASSERT_TRUE(run(auth->updateProfile(QStringLiteral("Rahim"), std::nullopt, std::nullopt, std::nullopt, pins[1])));
    EXPECT_FALSE(run(auth->login(kEmail, pins[0])));
    run(auth->logout());
    ASSERT_TRUE(run(auth->resetPassword(kEmail, pins[2])));
    EXPECT_FALSE(run(auth->login(kEmail, pins[1])));
    settle();

    // Passwords can travel in two shapes: as parallel columns and values arrays, paired by index,
    // or as fields of the objects in rows. With columns ["email", "password"], the value at index
    // 1 is collected.
    QStringList passwordsSent;
    for (const JournalEntry &entry : server.journal()) {
        const QJsonArray columns = entry.request.value(QStringLiteral("columns")).toArray();
        const QJsonArray values = entry.request.value(QStringLiteral("values")).toArray();
        for (qsizetype i = 0; i < columns.size() && i < values.size(); ++i)
            if (columns.at(i).toString() == QLatin1String("password"))
                passwordsSent.append(values.at(i).toString());
        for (const QJsonValue &v : entry.request.value(QStringLiteral("rows")).toArray())
            if (v.toObject().contains(QStringLiteral("password")))
                passwordsSent.append(v.toObject().value(QStringLiteral("password")).toString());
        for (const QString &pin : pins) {
            // The PIN is searched with its quotes, percent-encoded and plain, such as %225930%22,
            // so the same digits inside a longer number or a verifier don't count as a match.
            const QByteArray quoted = QByteArray("%22") + pin.toUtf8() + QByteArray("%22");
            const QByteArray plainQuoted = QByteArray("\"") + pin.toUtf8() + QByteArray("\"");
            EXPECT_FALSE(entry.rawBody.contains(quoted)) << entry.rawBody.toStdString();
            EXPECT_FALSE(entry.rawBody.contains(plainQuoted))
                << entry.rawBody.toStdString();
        }
    }
    // Keeps the loop below from passing merely because no password was collected.
    EXPECT_GE(passwordsSent.size(), 2);
    for (const QString &p : passwordsSent)
        EXPECT_TRUE(p.startsWith(QLatin1String("$argon2id$"))) << p.toStdString();
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(QLatin1String("$argon2"))) << line.toStdString();
        // The word boundaries match "pin 5930" but not 159301, so longer numbers in the log raise
        // no false alarm.
        for (const QString &pin : pins)
            EXPECT_FALSE(line.contains(QRegularExpression(QStringLiteral("\\b") + pin + QStringLiteral("\\b"))))
                << line.toStdString();
    }
}

} // namespace
} // namespace vk::test
