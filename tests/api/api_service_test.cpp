#include "tests/api/api_fixture.h"
#include "tests/support/log_capture.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vk::test {
namespace {

QJsonObject partiesQuery()
{
    return QJsonObject{{QStringLiteral("tableName"), QStringLiteral("parties")},
                       {QStringLiteral("columns"), QStringLiteral("*")}};
}

RowMap party(const QString &uuid, const QString &name)
{
    return RowMap{{QStringLiteral("uuid"), uuid}, {QStringLiteral("user_id"), 7}, {QStringLiteral("name"), name}};
}

// ---------------------------------------------------------------- attempts and retries

struct RetryCase {
    const char *name;
    std::vector<FakeFault> faults; // each used once, in order
    std::optional<QString> failed; // none: the second attempt is answered
    bool failedIsPrefix;
    int configFetches;
    std::chrono::milliseconds pause; // after a transport error
    qint64 minGapMs; // between the two attempts' arrivals
    qint64 maxGapMs;
};

void PrintTo(const RetryCase &c, std::ostream *os)
{
    *os << c.name;
}

class ApiRetry : public ApiFixture, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(ApiRetry, SecondAttemptFollowsTheRule)
{
    const RetryCase &c = GetParam();
    for (FakeFault f : c.faults)
        server.addFault(QStringLiteral("GetAllRows"), {}, f.limit(1));

    ApiTimings timings = fastTimings();
    timings.retryPause = c.pause;
    auto client = std::make_shared<ApiClient>(ApiClientOptions{
        .preferences = prefs, .deployment = server.deploymentSettings(), .timings = timings, .remoteConfig = config});
    clients.push_back(client);
    const ApiReply reply = run(client->request(partiesQuery(), QStringLiteral("GetAllRows")));

    if (c.failed) {
        EXPECT_FALSE(reply.hasResponse());
        if (c.failedIsPrefix) {
            EXPECT_TRUE(reply.failedText().startsWith(*c.failed)) << reply.failedText().toStdString();
        } else {
            EXPECT_EQ(reply.failedText(), *c.failed);
        }
    } else {
        EXPECT_TRUE(reply.hasResponse()) << (reply.toText()).toStdString();
    }
    const auto attempts = server.journal(QStringLiteral("GetAllRows"));
    ASSERT_EQ(attempts.size(), 2);
    const qint64 gap = gapMs(attempts[0], attempts[1]);
    EXPECT_GE(gap, c.minGapMs);
    EXPECT_LT(gap, c.maxGapMs);

    if (c.configFetches > 0) {
        EXPECT_TRUE(waitFor([&] { return server.requestCount(QStringLiteral("config")) >= c.configFetches; }));
    }
    spin(150ms);
    EXPECT_EQ(server.requestCount(QStringLiteral("config")), c.configFetches);
}

// The limit is 700 ms. A time-out's second attempt arrives limit + pause after the
// first (less the first connection's set-up), and well before the 8 s a client that
// waited out the delay would take; a non-200 one at once, well inside a long pause.
// The upper bounds sit far from what they tell apart, so a loaded machine passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApiRetry,
    ::testing::Values(
        RetryCase{"TwoStatus500", {FakeFault::httpStatus(500), FakeFault::httpStatus(500)}, "HTTP error 500",
                  false, 0, 5000ms, 0, 2500},
        RetryCase{"Status500ThenAnswer", {FakeFault::httpStatus(500)}, std::nullopt, false, 0, 5000ms, 0, 2500},
        RetryCase{"TwoTimeouts", {FakeFault::delayed(8000ms), FakeFault::delayed(8000ms)},
                  "Request timed out after 700 ms", false, 1, 300ms, 900, 6000},
        RetryCase{"HtmlBodyTwice", {FakeFault::notJson(), FakeFault::notJson()}, "Reply is not JSON", true, 1,
                  300ms, 200, 3000},
        RetryCase{"HtmlBodyThenAnswer", {FakeFault::notJson()}, std::nullopt, false, 0, 300ms, 200, 3000},
        RetryCase{"DroppedTwice", {FakeFault::dropped(), FakeFault::dropped()}, "", true, 1, 300ms, 200, 3000}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ApiFixture, BrokenAddressRecoversThroughTheForcedConfigurationFetch)
{
    DeploymentSettings broken = server.deploymentSettings();
    broken.serverEndpoint = QStringLiteral("not an address");
    auto client = makeClient(broken);

    const ApiReply first = run(client->request(partiesQuery(), QStringLiteral("GetAllRows")));
    EXPECT_EQ(first.failedText(), QStringLiteral("Invalid server address: not an address"));
    ASSERT_TRUE(waitFor([&] { return prefs->contains(QStringLiteral("remote_server_url")); }));

    const ApiReply second = run(client->request(partiesQuery(), QStringLiteral("GetAllRows")));
    EXPECT_TRUE(second.hasResponse()) << (second.toText()).toStdString();
    EXPECT_EQ(server.requestCount(QStringLiteral("GetAllRows")), 1);
}

// ---------------------------------------------------------------- the wire form

TEST_F(ApiFixture, FormFieldsTravelInOrderAndArriveIntact)
{
    const QString name = QStringLiteral("মা & Sons = 100% ü");
    ASSERT_TRUE(run(api->insertOrUpdateRow(
        RowMap{{QStringLiteral("uuid"), QStringLiteral("u-1")},
               {QStringLiteral("user_id"), 7},
               {QStringLiteral("name"), name},
               {QStringLiteral("phone"), QStringLiteral("+880 1711")}},
        QStringLiteral("parties"))));

    const auto sent = server.journal(QStringLiteral("CreateRows"));
    ASSERT_EQ(sent.size(), 1);
    QStringList names;
    for (const QByteArray &pair : sent[0].rawBody.split('&'))
        names.append(QString::fromLatin1(pair.left(pair.indexOf('='))));
    EXPECT_EQ(names, (QStringList{"api", "version", "type", "json"}));
    EXPECT_EQ(sent[0].apiKey, server.apiKey());
    EXPECT_EQ(sent[0].version, QStringLiteral("1.8"));
    // Numbers travel as their text.
    EXPECT_EQ(sent[0].request.value("values").toArray().at(1), QJsonValue(QStringLiteral("7")));

    const auto rows = server.rows(QStringLiteral("parties"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("phone"), RowValue(QStringLiteral("+880 1711")));
    EXPECT_EQ(rows[0].value("name"), RowValue(name));
    EXPECT_EQ(rows[0].value("id"), RowValue(100001));
}

// The fake writes its row answers itself: they must be the text QJsonDocument writes,
// and every text must come back as it went.
TEST_F(ApiFixture, RowAnswersAreWrittenAsQtWritesThemAndTextsComeBackIntact)
{
    const QString names[] = {QStringLiteral("a\"b\\c/d"), QStringLiteral("tab\there\nline\r\b\f"),
                             QString::fromUtf8("\x01\x1f\x7f ম € 😀"), QString()};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(run(api->insertOrUpdateRow(party(QStringLiteral("u-%1").arg(i), names[i]), QStringLiteral("parties"))));
    const RowList rows = run(api->getAllRows(QStringLiteral("parties")));
    ASSERT_EQ(rows.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rows[i].value(QStringLiteral("name")), RowValue(names[i])) << i;
    const QByteArray written = server.journal(QStringLiteral("GetAllRows")).last().reply;
    EXPECT_EQ(written, QJsonDocument::fromJson(written).toJson(QJsonDocument::Compact));
}

TEST_F(ApiFixture, QuotesAreDoubledExactlyOnceInEveryAction)
{
    const QString oneil = QStringLiteral("O'Neil");
    const QString doubled = QStringLiteral("O''Neil");

    ASSERT_TRUE(run(api->insertOrUpdateRow(party(QStringLiteral("u-1"), oneil), QStringLiteral("parties"))));
    EXPECT_EQ(server.journal("CreateRows").last().request.value("values").toArray().at(2).toString(), doubled);

    const auto synced = run(api->syncRows({party(QStringLiteral("u-2"), oneil)}, QStringLiteral("parties")));
    ASSERT_TRUE(synced);
    EXPECT_EQ(*synced, (QSet<QString>{"u-2"}));
    EXPECT_EQ(server.journal("SyncRows").last().request.value("rows").toArray().at(0).toObject().value("name"),
              QJsonValue(doubled));

    // The server matched the un-doubled value, so both rows come back.
    const RowList found = run(api->getConditionRows(
        {RowCondition{.columnName = QStringLiteral("name"), .columnValue = oneil}}, QStringLiteral("parties")));
    EXPECT_EQ(found.size(), 2);
    EXPECT_EQ(server.journal("GetConditionRows").last().request.value("conditions").toArray().at(0)
                  .toObject().value("columnValue"),
              QJsonValue(doubled));
    for (const RowMap &row : server.rows(QStringLiteral("parties")))
        EXPECT_EQ(row.value("name"), RowValue(oneil));

    EXPECT_FALSE(run(api->getUserByEmail(QStringLiteral("o'neil@example.com"))));
    EXPECT_EQ(server.journal("GetConditionRows").last().request.value("conditions").toArray().at(0)
                  .toObject().value("columnValue"),
              QJsonValue(QStringLiteral("o''neil@example.com")));

    EXPECT_TRUE(run(api->deleteRow(QStringLiteral("name"), oneil, QStringLiteral("parties"))));
    EXPECT_EQ(server.journal("DeleteRows").last().request.value("columnValue"), QJsonValue(doubled));
    EXPECT_TRUE(server.rows(QStringLiteral("parties")).isEmpty());
}

// ---------------------------------------------------------------- single-row upsert

struct StripCase {
    const char *name;
    QStringList serverLacks;
    std::optional<QString> failedText; // a fault answered to every CreateRows
    RowMap row;
    bool stored;
    int requests;
    int lackLines;
    bool failureLine;
};

void PrintTo(const StripCase &c, std::ostream *os)
{
    *os << c.name;
}

class ApiColumnStrip : public ApiFixture, public ::testing::WithParamInterface<StripCase> {};

TEST_P(ApiColumnStrip, DropsOnlyColumnsTheServerNames)
{
    const StripCase &c = GetParam();
    QStringList columns = server.tableColumns(QStringLiteral("parties"));
    for (const QString &lack : c.serverLacks)
        columns.removeAll(lack);
    server.setTableColumns(QStringLiteral("parties"), columns);
    if (c.failedText)
        server.addFault(QStringLiteral("CreateRows"), {}, FakeFault::failed(*c.failedText));

    LogCapture log;
    EXPECT_EQ(run(api->insertOrUpdateRow(c.row, QStringLiteral("parties"))), c.stored);
    EXPECT_EQ(server.requestCount(QStringLiteral("CreateRows")), c.requests);
    EXPECT_EQ(log.startingWith(QStringLiteral("[ApiService] parties lacks column ")).size(), c.lackLines);
    EXPECT_EQ(log.startingWith(QStringLiteral("[ApiService] insertOrUpdateRow failed for parties: ")).size(),
              c.failureLine ? 1 : 0);
}

RowMap fullParty()
{
    return RowMap{{"uuid", "u-9"},          {"user_id", 7},
                  {"name", "Karim"},        {"currency_id", 16},
                  {"phone", "+880 1711"},   {"address", "Dhaka"},
                  {"created_at", "2024-05-01 10:00:00.000"},
                  {"updated_at", "2024-05-01T04:00:00.000Z"},
                  {"device_id", "dev-1"}};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApiColumnStrip,
    ::testing::Values(
        StripCase{"TwoUnknownColumns", {"address", "device_id"}, std::nullopt, fullParty(), true, 3, 2, false},
        StripCase{"FiveUnknownColumns",
                  {"phone", "address", "created_at", "updated_at", "device_id"},
                  std::nullopt, fullParty(), false, 5, 5, false},
        StripCase{"UnknownColumnNotInRow", {}, "Unknown column 'nickname' in 'field list'", fullParty(), false, 1,
                  0, true},
        StripCase{"AlreadyExists", {}, "Duplicate: row already exists", fullParty(), true, 1, 0, false},
        StripCase{"AllValuesNull", {}, std::nullopt, RowMap{{"uuid", nullptr}, {"name", nullptr}}, false, 0, 0,
                  false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ApiFixture, StrippedRowIsStoredWithTheColumnsTheServerHas)
{
    QStringList columns = server.tableColumns(QStringLiteral("parties"));
    columns.removeAll(QStringLiteral("address"));
    server.setTableColumns(QStringLiteral("parties"), columns);
    ASSERT_TRUE(run(api->insertOrUpdateRow(fullParty(), QStringLiteral("parties"))));
    const auto rows = server.rows(QStringLiteral("parties"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("phone"), RowValue("+880 1711"));
    EXPECT_TRUE(rows[0].value("address").isNull());
}

TEST_F(ApiFixture, FailureLineHidesSecrets)
{
    const QString verifier = QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA");
    const QString smtp = QStringLiteral("smtp://mailer:pa'ss@mail.example");
    LogCapture log;

    server.addFault(QStringLiteral("CreateRows"), QStringLiteral("users"),
                    FakeFault::failed(QStringLiteral("Duplicate entry '") + verifier + QStringLiteral("' key ")
                                      + server.apiKey()));
    EXPECT_FALSE(run(api->createOrUpdateUser(
        RowMap{{"uuid", "u-1"}, {"email", "a@example.com"}, {"password", verifier}})));

    server.addFault(QStringLiteral("CreateRows"), QStringLiteral("app_settings"),
                    FakeFault::failed(QStringLiteral("Data too long near 'smtp://mailer:pa''ss@mail.example'")));
    EXPECT_FALSE(run(api->insertOrUpdateRow(RowMap{{"setting_key", "email_smtp"}, {"setting_value", smtp}},
                                            QStringLiteral("app_settings"))));

    const QStringList lines = log.startingWith(QStringLiteral("[ApiService] insertOrUpdateRow failed for "));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[ApiService] insertOrUpdateRow failed for users: ")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("[redacted]"))) << (lines[0]).toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("[redacted]"))) << (lines[1]).toStdString();
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(verifier)) << (line).toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("pa''ss")) || line.contains(QStringLiteral("pa'ss"))) << (line).toStdString();
        EXPECT_FALSE(line.contains(server.apiKey())) << (line).toStdString();
    }
}

// ---------------------------------------------------------------- batches, queries, deletes

TEST_F(ApiFixture, SyncRowsAnswersTheStoredIdentifiers)
{
    LogCapture log;
    EXPECT_EQ(run(api->syncRows({}, QStringLiteral("parties"))), QSet<QString>{});
    EXPECT_EQ(server.requestCount(), 0);

    // The row without a uuid is refused by the server; the smaller set comes back.
    RowMap noUuid = party(QString(), QStringLiteral("Rahim"));
    noUuid.remove(QStringLiteral("uuid"));
    const auto partial =
        run(api->syncRows({party(QStringLiteral("u-1"), QStringLiteral("Karim")), noUuid}, QStringLiteral("parties")));
    ASSERT_TRUE(partial);
    EXPECT_EQ(*partial, (QSet<QString>{"u-1"}));
    EXPECT_EQ(log.startingWith(QStringLiteral("[ApiService] SyncRows parties partial: 1 failed: [")).size(), 1);

    server.addFault(QStringLiteral("SyncRows"), {}, FakeFault::failed(QStringLiteral("Lock wait timeout")));
    EXPECT_FALSE(run(api->syncRows({party(QStringLiteral("u-2"), QStringLiteral("Karim"))}, QStringLiteral("parties"))));
    server.clearFaults();
    server.addFault(QStringLiteral("SyncRows"), {},
                    FakeFault::httpStatus(200, R"({"response":{"synced":"u-3"}})", "application/json"));
    EXPECT_FALSE(run(api->syncRows({party(QStringLiteral("u-3"), QStringLiteral("Karim"))}, QStringLiteral("parties"))));
}

struct QueryCase {
    const char *name;
    std::optional<FakeFault> fault;
    bool answered;
    int rows;
};

void PrintTo(const QueryCase &c, std::ostream *os)
{
    *os << c.name;
}

class ApiQuery : public ApiFixture, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(ApiQuery, NoAnswerIsToldFromNoRows)
{
    const QueryCase &c = GetParam();
    server.insertRow(QStringLiteral("categories"), RowMap{{"uuid", "c-1"}, {"user_id", 7}, {"name", "Food"}});
    server.insertRow(QStringLiteral("categories"), RowMap{{"uuid", "c-2"}, {"user_id", 8}, {"name", "Rent"}});
    if (c.fault)
        server.addFault(QStringLiteral("GetConditionRows"), {}, *c.fault);
    const QList<RowCondition> mine{RowCondition{.columnName = QStringLiteral("user_id"), .columnValue = 7}};

    const RowsReply reply = run(api->queryConditionRows(mine, QStringLiteral("categories")));
    EXPECT_EQ(reply.answered(), c.answered);
    EXPECT_EQ(reply.answered(), reply.error.isEmpty()) << (reply.error).toStdString();
    if (reply.answered()) {
        EXPECT_EQ(reply.rows->size(), c.rows);
    }
    EXPECT_EQ(run(api->getConditionRows(mine, QStringLiteral("categories"))).size(), c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApiQuery,
    ::testing::Values(
        QueryCase{"Rows", std::nullopt, true, 1},
        QueryCase{"EmptyList", FakeFault::httpStatus(200, R"({"response":[]})", "application/json"), true, 0},
        QueryCase{"FailedText", FakeFault::failed("Table 'categories' is locked"), false, 0},
        QueryCase{"ResponseNotAList", FakeFault::httpStatus(200, R"({"response":{"id":1}})", "application/json"),
                  false, 0},
        QueryCase{"ListOfNonObjects", FakeFault::httpStatus(200, R"({"response":[1,2]})", "application/json"),
                  false, 0},
        QueryCase{"TopLevelList", FakeFault::httpStatus(200, R"([{"id":1}])", "application/json"), false, 0},
        QueryCase{"Http500", FakeFault::httpStatus(500), false, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ApiFixture, QueriesSendOrderOnlyWhenGiven)
{
    for (const char *name : {"b", "a", "c"})
        server.insertRow(QStringLiteral("notes"), RowMap{{"uuid", name}, {"user_id", 7}, {"title", name}});
    const QList<RowCondition> mine{RowCondition{.columnName = QStringLiteral("user_id"), .columnValue = 7}};

    const RowList ordered = run(api->getConditionRows(
        mine, QStringLiteral("notes"), QList<OrderBy>{OrderBy{.columnName = QStringLiteral("title")}}));
    ASSERT_EQ(ordered.size(), 3);
    EXPECT_EQ(ordered[0].value("title"), RowValue("a"));
    EXPECT_EQ(server.journal().last().request.value("orderBy"),
              QJsonValue(QJsonArray{QJsonObject{{"columnName", "title"}, {"condition", "ASC"}}}));

    run(api->getConditionRows(mine, QStringLiteral("notes")));
    EXPECT_FALSE(server.journal().last().request.contains(QStringLiteral("orderBy")));

    const RowList all = run(api->getAllRows(QStringLiteral("notes")));
    EXPECT_EQ(all.size(), 3);
    EXPECT_EQ(server.journal().last().request.value("columns"), QJsonValue("*"));
}

TEST_F(ApiFixture, GetUserByEmailAnswersTheFirstRow)
{
    server.insertRow(QStringLiteral("users"), RowMap{{"uuid", "u-1"}, {"email", "karim@example.com"}, {"name", "Karim"}});
    const auto user = run(api->getUserByEmail(QStringLiteral("karim@example.com")));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->value("name"), RowValue("Karim"));
    EXPECT_EQ(user->value("id"), RowValue("100001"));

    server.addFault(QStringLiteral("GetConditionRows"), {}, FakeFault::httpStatus(500));
    EXPECT_FALSE(run(api->getUserByEmail(QStringLiteral("karim@example.com"))));
}

TEST_F(ApiFixture, DeleteRowIsTrueOnlyForAResponse)
{
    server.insertRow(QStringLiteral("notes"), RowMap{{"uuid", "n-1"}, {"user_id", 7}});
    EXPECT_TRUE(run(api->deleteRow(QStringLiteral("uuid"), QStringLiteral("n-1"), QStringLiteral("notes"))));
    EXPECT_TRUE(server.rows(QStringLiteral("notes")).isEmpty());
    // No row matched is still an answer.
    EXPECT_TRUE(run(api->deleteRow(QStringLiteral("uuid"), QStringLiteral("n-1"), QStringLiteral("notes"))));

    server.addFault(QStringLiteral("DeleteRows"), {}, FakeFault::failed(QStringLiteral("Cannot delete")));
    EXPECT_FALSE(run(api->deleteRow(QStringLiteral("uuid"), QStringLiteral("n-2"), QStringLiteral("notes"))));
}

// ---------------------------------------------------------------- backup script

struct BackupCase {
    const char *name;
    std::optional<FakeFault> fault;
    QString status;
    QString message; // prefix
};

void PrintTo(const BackupCase &c, std::ostream *os)
{
    *os << c.name;
}

class ApiBackup : public ApiFixture, public ::testing::WithParamInterface<BackupCase> {};

TEST_P(ApiBackup, AnswersAStatusAndMessage)
{
    const BackupCase &c = GetParam();
    if (c.fault)
        server.addFault(QStringLiteral("backup"), {}, *c.fault);
    const QJsonObject result = run(api->serverFullBackup(QStringLiteral("o'neil+boss@example.com")));
    EXPECT_EQ(result.value("status").toString(), c.status);
    EXPECT_TRUE(result.value("message").toString().startsWith(c.message)) << (result.value("message").toString()).toStdString();

    const auto sent = server.journal(QStringLiteral("backup"));
    ASSERT_EQ(sent.size(), 1); // never retried
    EXPECT_EQ(sent[0].path, QStringLiteral("/varnokelto/server/db_backup.php"));
    EXPECT_EQ(sent[0].form.value("api"), server.apiKey());
    EXPECT_EQ(sent[0].form.value("admin_email"), QStringLiteral("o'neil+boss@example.com"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApiBackup,
    ::testing::Values(
        BackupCase{"Success", std::nullopt, "success", "Backup created successfully"},
        BackupCase{"Status500WithMessage",
                   FakeFault::httpStatus(500, R"({"status":"error","message":"Disk full"})", "application/json"),
                   "error", "Disk full"},
        BackupCase{"Status500WithoutMessage", FakeFault::httpStatus(500, R"({"status":"error"})", "application/json"),
                   "error", "Server backup failed (HTTP 500)."},
        BackupCase{"Status502Html", FakeFault::httpStatus(502), "error", "Server backup failed (HTTP 502)."},
        BackupCase{"Status200Html", FakeFault::notJson(), "error", "Unexpected server response."},
        BackupCase{"ScriptSaysError",
                   FakeFault::httpStatus(200, R"({"status":"error","message":"No tables"})", "application/json"),
                   "error", "No tables"},
        BackupCase{"Dropped", FakeFault::dropped(), "error", "Server backup failed: "},
        BackupCase{"TimedOut", FakeFault::delayed(2500ms), "error",
                   "Server backup failed: Request timed out after 800 ms"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ApiFixture, SuccessfulBackupIsReturnedUnchanged)
{
    const QJsonObject result = run(api->serverFullBackup(QStringLiteral("boss@example.com")));
    EXPECT_EQ(result.value("status"), QJsonValue("success"));
    EXPECT_TRUE(result.contains(QStringLiteral("tables")));
    EXPECT_TRUE(result.contains(QStringLiteral("rows")));
    EXPECT_TRUE(result.value("fileName").toString().endsWith(QStringLiteral(".sql")));
}

// ---------------------------------------------------------------- address and key

TEST_F(ApiFixture, FirstStoredAddressAndKeyAreKeptForTheClient)
{
    FakeServer moved(FakeServerOptions{.apiKey = QStringLiteral("11111111-2222-4333-8444-555555555555")});

    // Nothing stored: the deployment's endpoint and key, and the store is read again.
    EXPECT_EQ(api->getUrl(), server.formApiUrl());
    EXPECT_EQ(api->getApiKey(), server.apiKey());
    run(api->getAllRows(QStringLiteral("parties")));
    EXPECT_EQ(server.requestCount(), 1);

    prefs->setString(QStringLiteral("remote_server_url"), QStringLiteral("  ") + moved.formApiUrl() + QStringLiteral(" "));
    prefs->setString(QStringLiteral("remote_server_api"), QStringLiteral(" ") + moved.apiKey());
    run(api->getAllRows(QStringLiteral("parties")));
    ASSERT_EQ(moved.requestCount(), 1);
    EXPECT_EQ(moved.journal()[0].apiKey, moved.apiKey());

    // A later configuration does not move a running client...
    prefs->setString(QStringLiteral("remote_server_url"), server.formApiUrl());
    prefs->setString(QStringLiteral("remote_server_api"), server.apiKey());
    EXPECT_EQ(api->getUrl(), moved.formApiUrl());
    EXPECT_EQ(api->getApiKey(), moved.apiKey());

    // ...but a new one (the next start of the program) uses it.
    auto next = makeClient();
    EXPECT_EQ(next->getUrl(), server.formApiUrl());
    EXPECT_EQ(next->getApiKey(), server.apiKey());

    // An unreadable store counts as nothing stored.
    prefs->failReads = true;
    DeploymentSettings defaults = server.deploymentSettings();
    defaults.serverEndpoint = QStringLiteral("https://default.example/varnokelto/server/server.php");
    EXPECT_EQ(makeClient(defaults)->getUrl(), defaults.serverEndpoint);
}

TEST_F(ApiFixture, StaticOperationsUseTheProcessClient)
{
    ScopedApiClient scoped(api);
    EXPECT_EQ(&ApiService::client(), api.get());
    EXPECT_EQ(ApiService::_escapeSql(RowValue(QStringLiteral("it's"))), QStringLiteral("it''s"));
    EXPECT_EQ(ApiService::_escapeSql(RowValue(12)), QStringLiteral("12"));
    EXPECT_TRUE(run(ApiService::insertOrUpdateRow(party(QStringLiteral("u-1"), QStringLiteral("A")),
                                                  QStringLiteral("parties"))));
    EXPECT_EQ(run(ApiService::getAllRows(QStringLiteral("parties"))).size(), 1);
}

} // namespace
} // namespace vk::test
