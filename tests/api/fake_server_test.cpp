#include "tests/api/api_fixture.h"

#include <QJsonArray>

namespace vk::test {
namespace {

QJsonObject allRowsOf(const QString &table)
{
    return QJsonObject{{"tableName", table}, {"columns", "*"}};
}

// What later tests rely on: server ids, upsert keys and the failures a real server gives.
TEST_F(ApiFixture, FakeStoresLikeTheServer)
{
    const QString users = QStringLiteral("users");
    ASSERT_TRUE(run(api->createOrUpdateUser(RowMap{{"id", 7}, {"uuid", "u-7"}, {"email", "a@example.com"}})));
    ASSERT_TRUE(run(api->createOrUpdateUser(RowMap{{"uuid", "u-8"}, {"email", "b@example.com"}})));
    // Upsert by uuid keeps the server's id; an unknown id is inserted as given.
    ASSERT_TRUE(run(api->createOrUpdateUser(RowMap{{"id", 42}, {"uuid", "u-7"}, {"name", "Karim"}})));
    auto rows = server.rows(users);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value("id"), RowValue(7));
    EXPECT_EQ(rows[0].value("name"), RowValue("Karim"));
    EXPECT_EQ(rows[1].value("id"), RowValue(100001));

    // E-mail addresses are unique without regard to case.
    const ApiReply duplicate = run(api->request(
        QJsonObject{{"tableName", users},
                    {"columns", QJsonArray{"uuid", "email"}},
                    {"values", QJsonArray{"u-9", "A@Example.com"}},
                    {"update", true}},
        QStringLiteral("CreateRows")));
    EXPECT_EQ(duplicate.failedText(), QStringLiteral("Duplicate entry 'A@Example.com' for key 'email'"));
    EXPECT_TRUE(run(api->getUserByEmail(QStringLiteral("A@EXAMPLE.COM"))));

    // Settings rows are upserted by their key.
    const QString settings = QStringLiteral("app_settings");
    ASSERT_TRUE(run(api->insertOrUpdateRow(RowMap{{"setting_key", "app_status"}, {"setting_value", "active"}}, settings)));
    ASSERT_TRUE(run(api->insertOrUpdateRow(RowMap{{"setting_key", "app_status"}, {"setting_value", "off"}}, settings)));
    rows = server.rows(settings);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("setting_value"), RowValue("off"));

    // A quote that was not doubled breaks the statement, as it would on the server.
    const ApiReply unescaped = run(api->request(
        QJsonObject{{"tableName", "parties"},
                    {"conditions", QJsonArray{QJsonObject{{"columnName", "name"}, {"condition", "="},
                                                          {"columnValue", "O'Neil"}}}}},
        QStringLiteral("GetConditionRows")));
    EXPECT_TRUE(unescaped.failedText().startsWith(QStringLiteral("You have an error in your SQL syntax")));

    const ApiReply unknown = run(api->request(allRowsOf(QStringLiteral("ledger")), QStringLiteral("GetAllRows")));
    EXPECT_EQ(unknown.failedText(), QStringLiteral("Table 'ledger' doesn't exist"));

    // A wrong key is refused, and the journal keeps what was sent.
    DeploymentSettings wrongKey = server.deploymentSettings();
    wrongKey.apiKey = QStringLiteral("wrong");
    const ApiReply refused =
        run(makeClient(wrongKey)->request(allRowsOf(QStringLiteral("parties")), QStringLiteral("GetAllRows")));
    EXPECT_EQ(refused.failedText(), QStringLiteral("Invalid API key."));
    EXPECT_EQ(server.journal().last().apiKey, QStringLiteral("wrong"));
}

} // namespace
} // namespace vk::test
