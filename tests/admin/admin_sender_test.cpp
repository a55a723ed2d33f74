#include "app/screens/admin/admin_notification_sender_screen.h"
#include "tests/admin/admin_fixture.h"
#include "tests/support/drawn_text.h"

#include <QCheckBox>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

#include "app/widgets/elided_label.h"

namespace vk::test {
namespace {

class AdminSenderTest : public AdminFixture {
public:
    void addUser(const QString &name, const QString &email, const std::optional<QString> &token)
    {
        RowMap row{{QStringLiteral("name"), name}, {QStringLiteral("email"), email},
                   {QStringLiteral("password"), QStringLiteral("$argon2id$v=19$secret-verifier")}};
        if (token)
            row.set(QStringLiteral("device_token"), *token);
        server.insertRow(QStringLiteral("users"), row);
    }
    AdminNotificationSenderScreen *open()
    {
        auto *screen = new AdminNotificationSenderScreen(*scope, serviceAccountDocument(), options());
        nav().push(screen);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->isLoadingUsers(); }, 5000));
        return screen;
    }
    void compose(const QString &title, const QString &body)
    {
        find<QLineEdit>("senderTitle")->setText(title);
        find<QPlainTextEdit>("senderBody")->setPlainText(body);
    }
    // The target of every message the push fake received.
    QStringList targets() const
    {
        QStringList out;
        for (const SeenRequest &r : push.sendRequests()) {
            const QJsonObject message = QJsonDocument::fromJson(r.body).object().value("message").toObject();
            out << (message.contains("token") ? message.value("token").toString()
                                              : QStringLiteral("topic:") + message.value("topic").toString());
        }
        return out;
    }
};

TEST_F(AdminSenderTest, ListsOnlyUsersWithATokenAndSendsOncePerToken)
{
    recordToasts();
    addUser("bea", "bea@example.com", QStringLiteral("tok-shared"));
    addUser("Al", "al@example.com", QStringLiteral("tok-al"));
    addUser("Cy", "cy@example.com", QStringLiteral("tok-shared"));
    addUser("Dee", "dee@example.com", QStringLiteral("null"));
    addUser("Eve", "eve@example.com", std::nullopt);
    auto *screen = open();
    ASSERT_EQ(screen->allUsers().size(), 3);
    for (const RowMap &row : screen->allUsers())
        EXPECT_FALSE(row.contains(QStringLiteral("password")));

    compose(QStringLiteral("Dues"), QStringLiteral("Please pay"));
    find<QCheckBox>("senderBroadcast")->setChecked(false);
    EXPECT_FALSE(find<QWidget>("senderSend")->isEnabled());
    // Select All also takes users the search hides.
    typeInto("senderSearch", QStringLiteral("AL"));
    EXPECT_EQ(find<QListWidget>("senderUsers")->count(), 1);
    click("senderSelectAll");
    EXPECT_EQ(screen->selected().size(), 3);
    click("senderSend");
    ASSERT_TRUE(waitForToast(QStringLiteral("Successfully sent to 2 target(s).")));
    EXPECT_EQ(targets(), (QStringList{"tok-al", "tok-shared"}));
    EXPECT_TRUE(screen->selected().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isLoadingUsers(); }, 5000));
    EXPECT_EQ(find<QListWidget>("senderUsers")->count(), 3); // reloaded unfiltered
    expectNoSecrets({QStringLiteral("secret-verifier"), QString::fromLatin1(FakePushEndpoints::kAccessToken)});
}

// The fixed English texts read as written in an Arabic window, their dots at the end.
TEST_F(AdminSenderTest, EnglishTextsKeepTheirOrderInArabic)
{
    runTask(scope->lang().setLang(QStringLiteral("ar")));
    open();
    QTest::qWait(20);
    auto *body = find<QPlainTextEdit>("senderBody");
    ASSERT_EQ(body->layoutDirection(), Qt::RightToLeft);
    TextRecorder drawn(body->viewport()->size());
    drawn.record(body->viewport());
    EXPECT_EQ(drawn.visualText(), QStringLiteral("Enter your notification message here..."));
    find<QAbstractButton>("senderBroadcast")->click();
    QTest::qWait(20);
    auto *send = find<QWidget>("senderSend");
    ASSERT_NE(send, nullptr);
    TextRecorder button(send->size());
    button.record(send);
    EXPECT_TRUE(button.visualText().contains(QStringLiteral("Send to Selected (0)"))) << button.visualText().toStdString();
}

TEST_F(AdminSenderTest, BroadcastReportsSentWithoutACount)
{
    recordToasts();
    open(); // nobody has a token
    compose(QStringLiteral("Hello"), QStringLiteral("Everyone"));
    click("senderSend");
    ASSERT_TRUE(waitForToast(QStringLiteral("Notification sent to all users.")));
    EXPECT_EQ(targets(), QStringList{"topic:all_users"});
    expectNoSecrets({QString::fromLatin1(FakePushEndpoints::kAccessToken)});
}

TEST_F(AdminSenderTest, FormChecksAndAFailingSend)
{
    addUser("Al", "al@example.com", QStringLiteral("tok-al"));
    addUser("Bo", "bo@example.com", QStringLiteral("tok-bo"));
    auto *screen = open();
    compose(QStringLiteral("   "), QStringLiteral("Body"));
    click("senderSend");
    EXPECT_TRUE(waitForToast(QStringLiteral("Please enter title and body.")));
    compose(QStringLiteral("T"), QStringLiteral("Body"));
    find<QCheckBox>("senderBroadcast")->setChecked(false);
    click("senderSendIcon");
    EXPECT_TRUE(waitForToast(QStringLiteral("Please select at least one user.")));
    EXPECT_TRUE(push.sendRequests().isEmpty());

    push.setSendReply(ScriptedReply::json(404, R"({"error":{"message":"Requested entity was not found."}})"));
    click("senderSelectAll");
    click("senderSend");
    ASSERT_TRUE(waitForDialog("sendFailedDialog"));
    bool shown = false;
    for (ElidedLabel *l : dialog("sendFailedDialog")->findChildren<ElidedLabel *>())
        shown = shown || l->text() == QStringLiteral("Failed: Requested entity was not found.");
    EXPECT_TRUE(shown);
    EXPECT_EQ(push.sendRequests().size(), 2); // the second token is still tried
    EXPECT_EQ(screen->selected().size(), 2);  // nothing went out: the choice stays
    click("sendFailedOk", dialog("sendFailedDialog"));
}

} // namespace
} // namespace vk::test
