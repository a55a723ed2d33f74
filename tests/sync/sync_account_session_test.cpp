// The engine's work belongs to the account it started for: a sign-out while the server
// is slow leaves the device empty, a sign-in on a wiped device takes the account's
// categories instead of making new ones, a restore after a server loss puts the rows
// back before it reads, and a server that fails every request costs a few requests.
#include "tests/auth/auth_fixture.h"

namespace vk::test {
namespace {

const QString kPendingInsert = QStringLiteral("pending_insert");
const QStringList kLedgerTables{QStringLiteral("categories"), QStringLiteral("parties"),
                                QStringLiteral("transactions"), QStringLiteral("notes")};
const QStringList kSyncTimes{QStringLiteral("last_sync_time"), QStringLiteral("last_backup_time"),
                             QStringLiteral("last_restore_time")};
const QStringList kSuccessLines{QStringLiteral("[Sync] Sync completed successfully"),
                                QStringLiteral("[Sync] Pulled transactions"),
                                QStringLiteral("[Sync] Real-time upsert: "),
                                QStringLiteral("[Backup] Full cloud backup finished"),
                                QStringLiteral("[Restore] Restore complete.")};

class AccountSession : public AuthFixture {
protected:
    int localCount(const QString &table) { return int(run(device->db->getAllRowsForUser(table, kUser)).size()); }

    int serverCount(const QString &table, qint64 userId = kUser) const
    {
        int n = 0;
        for (const RowMap &row : server.rows(table))
            n += text(row, "user_id") == QString::number(userId) ? 1 : 0;
        return n;
    }

    // A server account with a party and an entry of it; the device holds the account
    // as a sign-in leaves it.
    void accountWithEntryOnServer()
    {
        serverUser(kEmail, verifierOf(kPin), QStringLiteral("active"), kUser);
        const qint64 party = server.insertRow(QStringLiteral("parties"),
                                              RowMap{{QStringLiteral("uuid"), newUuid()},
                                                     {QStringLiteral("user_id"), kUser},
                                                     {QStringLiteral("name"), QStringLiteral("Karim")},
                                                     {QStringLiteral("updated_at"), QStringLiteral("2026-01-01T00:00:00.000Z")}});
        server.insertRow(QStringLiteral("transactions"),
                         RowMap{{QStringLiteral("uuid"), newUuid()},
                                {QStringLiteral("user_id"), kUser},
                                {QStringLiteral("party_id"), party},
                                {QStringLiteral("trans_datetime"), QStringLiteral("2026-01-01 10:00:00")},
                                {QStringLiteral("credit"), 1},
                                {QStringLiteral("updated_at"), QStringLiteral("2026-01-01T00:00:00.000Z")}});
        device->addUser(kUser, kEmail);
        device->prefs->setInt(QStringLiteral("saved_user_id"), kUser);
    }

    static constexpr qint64 kUser = 43;
};

// Each kind of work waits for the server's answer while the account signs out; when the
// answer comes, nothing of that account is written here and nothing claims success.
TEST_F(AccountSession, LateAnswersAfterASignOutWriteNothing)
{
    const struct {
        const char *name;
        const char *action;
        const char *table;
        std::function<QCoro::Task<void>(Device &, AuthProvider &)> work;
    } cases[] = {
        {"run", "GetConditionRows", "transactions",
         [](Device &d, AuthProvider &) -> QCoro::Task<void> { co_await d.sync->runSync(kUser, {.force = true}); }},
        {"backup", "GetConditionRows", "transactions",
         [](Device &d, AuthProvider &) -> QCoro::Task<void> { co_await d.sync->backupToCloud(kUser); }},
        {"restore", "GetConditionRows", "transactions",
         [](Device &d, AuthProvider &) -> QCoro::Task<void> { co_await d.sync->restoreFromCloud(kUser, kEmail); }},
        {"immediate upsert", "CreateRows", "notes",
         [](Device &d, AuthProvider &) -> QCoro::Task<void> {
             const NoteModel note{.userId = kUser, .title = QStringLiteral("late"), .syncStatus = kPendingInsert};
             const qint64 id = co_await d.db->insertNote(note);
             std::optional<RowMap> row = co_await d.db->getRowById(QStringLiteral("notes"), id);
             RowMap form = *row;
             form.remove(QStringLiteral("sync_status"));
             co_await d.sync->immediateUpsert(form, id, QStringLiteral("notes"), kUser);
         }},
        {"account check", "GetConditionRows", "users",
         [](Device &d, AuthProvider &a) -> QCoro::Task<void> {
             a.setCurrentUser(*co_await d.db->getUserById(kUser));
             co_await a.ensureActiveAccount();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFaults();
        for (const QString &table : kLedgerTables)
            server.clearTable(table);
        server.clearTable(QStringLiteral("users"));
        accountWithEntryOnServer();
        const QString action = QString::fromLatin1(c.action);
        const QString table = QString::fromLatin1(c.table);
        server.addFault(action, table, FakeFault::delayed(800ms).limit(1));
        const int before = server.requestCount(action, table);
        LogCapture log;

        QCoro::Task<void> work = c.work(*device, *auth);
        ASSERT_TRUE(waitFor([&] { return server.requestCount(action, table) > before; }, 5s));
        run(auth->logout());
        run(std::move(work));
        settle();

        for (const QString &t : kLedgerTables)
            EXPECT_EQ(run(device->db->getAllRowsForUser(t, kUser)).size(), 0) << t.toStdString();
        EXPECT_FALSE(run(device->db->getUserById(kUser)).has_value());
        for (const QString &key : kSyncTimes)
            EXPECT_FALSE(device->prefs->contains(key)) << key.toStdString();
        EXPECT_FALSE(device->prefs->contains(QStringLiteral("last_sync_user_id")));
        for (const QString &line : kSuccessLines)
            EXPECT_TRUE(log.startingWith(line).isEmpty()) << line.toStdString();
    }
}

// Signing in on a device that holds nothing of the account: the account's categories
// come from the server, and the eight defaults are made only for an account that has
// none there, once.
TEST_F(AccountSession, SignInOnAWipedDeviceMakesDefaultsOnlyForAnAccountWithoutCategories)
{
    for (const int onServer : {8, 0}) {
        SCOPED_TRACE(onServer);
        server.clearTable(QStringLiteral("categories"));
        server.clearTable(QStringLiteral("users"));
        run(auth->logout());
        serverUser(kEmail, verifierOf(kPin), QStringLiteral("active"), kUser);
        for (int i = 0; i < onServer; ++i)
            server.insertRow(QStringLiteral("categories"),
                             RowMap{{QStringLiteral("uuid"), newUuid()},
                                    {QStringLiteral("user_id"), kUser},
                                    {QStringLiteral("name"), QStringLiteral("Server %1").arg(i)},
                                    {QStringLiteral("updated_at"), QStringLiteral("2026-01-01T00:00:00.000Z")}});

        ASSERT_TRUE(run(auth->login(kEmail, kPin)));
        // What the ledger's load reads at once, before any run has asked the server.
        const QList<CategoryModel> first = run(device->db->getCategories(kUser));
        EXPECT_TRUE(first.isEmpty());
        settle();
        ASSERT_TRUE(run(device->sync->syncPendingChanges(kUser, {.force = true})));

        EXPECT_EQ(run(device->db->getCategories(kUser)).size(), 8);
        EXPECT_EQ(serverCount(QStringLiteral("categories")), 8);
        EXPECT_EQ(run(device->db->countPendingSyncRows(kUser)), 0);
    }
}

// A guest and a newly registered account get the defaults at once.
TEST_F(AccountSession, GuestAndNewAccountGetTheDefaultsAtOnce)
{
    run(auth->continueAsGuest());
    EXPECT_EQ(run(device->db->getCategories(1)).size(), 8);
    run(auth->logout());

    ASSERT_TRUE(run(auth->registerUser(QStringLiteral("New"), QStringLiteral("new@example.com"), kPin, QString(),
                                       QString(), 16, 207)));
    const qint64 id = auth->currentUser()->id.value_or(0);
    EXPECT_EQ(run(device->db->getCategories(id)).size(), 8);
}

// A restore against a server that lost rows of the account puts every row back first,
// then restores the whole copy: one outcome, whichever work came first.
TEST_F(AccountSession, RestoreAfterAServerLossPutsEveryRowBackFirst)
{
    const struct {
        const char *name;
        std::function<void(FakeServer &)> lose;
    } cases[] = {
        {"account and rows", [](FakeServer &s) { s.loseAccount(kUser); }},
        {"one table", [](FakeServer &s) { s.clearTable(QStringLiteral("parties")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &table : kLedgerTables)
            server.clearTable(table);
        server.clearTable(QStringLiteral("users"));
        run(auth->logout());
        serverUser(kEmail, verifierOf(kPin), QStringLiteral("active"), kUser);
        device->addUser(kUser, kEmail);
        for (int i = 0; i < 3; ++i)
            run(device->db->insertNote(
                NoteModel{.userId = kUser, .title = QStringLiteral("note %1").arg(i), .syncStatus = kPendingInsert}));
        run(device->db->insertParty(PartyModel{.userId = kUser, .name = QStringLiteral("Rahim"), .syncStatus = kPendingInsert}));
        ASSERT_TRUE(run(device->sync->syncPendingChanges(kUser, {.force = true})));
        ASSERT_EQ(serverCount(QStringLiteral("notes")), 3);
        c.lose(server);
        LogCapture log;

        const RestoreResult r = run(device->sync->restoreFromCloudResult(kUser, kEmail));
        EXPECT_EQ(r.outcome, RestoreOutcome::restored);
        EXPECT_EQ(localCount(QStringLiteral("notes")), 3);
        EXPECT_EQ(localCount(QStringLiteral("parties")), 1);
        EXPECT_EQ(serverCount(QStringLiteral("notes")), 3);
        EXPECT_EQ(serverCount(QStringLiteral("parties")), 1);
        EXPECT_EQ(server.rows(QStringLiteral("users")).size(), 1);
        EXPECT_TRUE(log.startingWith(QStringLiteral("[Sync] Reconciled ")).isEmpty());
    }
}

// A restore the server's state refuses tells that cause, not a failure of the network.
TEST_F(AccountSession, RestoreRefusedByTheServersStateSaysSo)
{
    serverUser(kEmail, verifierOf(kPin), QStringLiteral("active"), kUser);
    device->addUser(kUser, kEmail);
    const RestoreResult r = run(device->sync->restoreFromCloudResult(kUser, kEmail));
    EXPECT_EQ(r.outcome, RestoreOutcome::serverEmpty);
}

// A server that answers every request (or every write) with a redirect: the run gives
// up after the first table it could not reach and names it, a handful of requests in
// all, where it used to send one or two for every row.
TEST_F(AccountSession, ServerFailingEveryRequestCostsAHandfulOfRequests)
{
    device->addUser(kUser, kEmail);
    run(device->db->getCategories(kUser));
    for (int i = 0; i < 12; ++i) {
        const qint64 party = run(device->db->insertParty(
            PartyModel{.userId = kUser, .name = QStringLiteral("P%1").arg(i), .syncStatus = kPendingInsert}));
        run(device->db->insertTransaction(TransactionModel{.userId = kUser,
                                                           .partyId = party,
                                                           .transDatetime = QStringLiteral("2026-01-01 00:00:00"),
                                                           .credit = 10,
                                                           .syncStatus = kPendingInsert}));
        run(device->db->insertNote(
            NoteModel{.userId = kUser, .title = QStringLiteral("n%1").arg(i), .syncStatus = kPendingInsert}));
    }
    const FakeFault redirect = FakeFault::redirect(302, QStringLiteral("http://127.0.0.1:9/elsewhere"));
    // `limit`: HTTP requests (each exchange is tried twice).
    const struct {
        const char *name;
        QStringList actions;
        const char *table;
        bool integrityCheck;
        int limit;
    } cases[] = {
        {"every request", {QString()}, "users", false, 6},
        {"every write", {QStringLiteral("SyncRows"), QStringLiteral("CreateRows")}, "categories", false, 12},
        {"every request, through the integrity check", {QString()}, "users", true, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFaults();
        for (const QString &action : c.actions)
            server.addFault(action, QString(), redirect);
        server.clearJournal();
        LogCapture log;

        if (c.integrityCheck)
            run(device->sync->checkIntegrityAndSync(kUser));
        else
            EXPECT_EQ(run(device->sync->runSync(kUser, {.force = true})).outcome, SyncOutcome::failed);
        int form = 0;
        for (const JournalEntry &e : server.journal())
            form += e.script == QLatin1String("form") ? 1 : 0;
        EXPECT_LE(form, c.limit);
        EXPECT_EQ(log.startingWith(QStringLiteral("[Sync] Every request for ")),
                  QStringList{QStringLiteral("[Sync] Every request for ") + QString::fromLatin1(c.table) +
                              QStringLiteral(" failed the same way (HTTP error 302); the run stops until the next one.")});
        EXPECT_FALSE(device->prefs->contains(QStringLiteral("last_sync_time")));
        EXPECT_EQ(run(device->db->countPendingSyncRows(kUser)), 44);
    }
}

} // namespace
} // namespace vk::test
