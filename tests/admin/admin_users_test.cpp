#include "app/screens/admin/admin_user_dialog.h"
#include "app/screens/admin/admin_users_screen.h"
#include "tests/admin/admin_fixture.h"
#include "tests/support/drawn_text.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include "app/widgets/elided_label.h"

namespace vk::test {
namespace {

const QString kVerifier = QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNo");

class AdminUsersTest : public AdminFixture {
public:
    qint64 addUser(const QString &name, const QString &email, RowMap extra = {})
    {
        RowMap row{{QStringLiteral("email"), email}, {QStringLiteral("password"), kVerifier}};
        if (!name.isNull())
            row.set(QStringLiteral("name"), name);
        for (const auto &[k, v] : extra)
            row.set(k, v);
        return server.insertRow(QStringLiteral("users"), row);
    }
    AdminUsersScreen *open()
    {
        auto *screen = new AdminUsersScreen(*scope);
        nav().push(screen);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->isLoading(); }, 5000));
        return screen;
    }
    QListView *list() const { return find<QListView>("usersList"); }
    QStringList shownNames() const
    {
        QStringList out;
        for (int i = 0; i < list()->model()->rowCount(); ++i)
            out << list()->model()->index(i, 0).data(AdminUserListModel::nameRole).toString();
        return out;
    }
    // The delete confirmation, once it is open.
    OverlayDialog *confirmation() const
    {
        OverlayDialog *found = nullptr;
        (void)QTest::qWaitFor([&] {
            for (OverlayDialog *o : view->findChildren<OverlayDialog *>())
                if (o->objectName() != QLatin1String("adminUserDialog") && o->isOpen() && !o->isFinished())
                    found = o;
            return found != nullptr;
        }, 3000);
        return found;
    }
    OverlayDialog *openRow(int row)
    {
        const QModelIndex index = list()->model()->index(row, 0);
        list()->scrollTo(index);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualRect(index).center());
        EXPECT_TRUE(waitForDialog("adminUserDialog"));
        return dialog("adminUserDialog");
    }
};

TEST_F(AdminUsersTest, SearchMatchesNameEmailOrMobileInAnyCase)
{
    addUser("Zed Alison", "z@example.com");
    addUser("bob", "BALIK@example.com");
    addUser("Carol", "c@example.com", {{QStringLiteral("mobile"), QStringLiteral("0171 ali")}});
    addUser("Dan", "d@example.com");
    addUser({}, "nameless@example.com");
    auto *screen = open();
    EXPECT_EQ(shownNames(), (QStringList{"Unknown", "bob", "Carol", "Dan", "Zed Alison"}));
    for (const RowMap &row : screen->users())
        EXPECT_FALSE(row.contains(QStringLiteral("password")));
    typeInto("usersSearch", QStringLiteral("  ALI "));
    EXPECT_EQ(shownNames(), (QStringList{"bob", "Carol", "Zed Alison"}));
    EXPECT_EQ(find<QLabel>("usersCount")->text(), QStringLiteral("3"));
    typeInto("usersSearch", QStringLiteral("nobody"));
    EXPECT_EQ(find<QLabel>("usersEmpty")->text(), QStringLiteral("No users found."));
}

TEST_F(AdminUsersTest, BadgesFollowStatusAndRole)
{
    addUser("a", "a@example.com", {{QStringLiteral("role"), QStringLiteral("Admin")}});
    addUser("b", "b@example.com", {{QStringLiteral("status"), QStringLiteral("Active")}});
    addUser("c", "c@example.com");
    addUser("", "d@example.com");
    open();
    const auto at = [&](int row, int role) { return list()->model()->index(row, 0).data(role); };
    // Sorted: "" first.
    EXPECT_EQ(at(0, AdminUserListModel::avatarRole).toString(), QStringLiteral("U"));
    EXPECT_EQ(at(1, AdminUserListModel::badgeRole).toString(), QStringLiteral("Admin"));
    EXPECT_EQ(at(1, AdminUserListModel::badgeColorRole).value<QColor>(), QColor(0xEF4444));
    EXPECT_EQ(at(2, AdminUserListModel::badgeRole).toString(), QStringLiteral("Inactive"));
    EXPECT_EQ(at(3, AdminUserListModel::badgeRole).toString(), QStringLiteral("User"));
    EXPECT_EQ(at(3, AdminUserListModel::badgeColorRole).value<QColor>(), QColor(0x6366F1));
}

// In Arabic a row reads from its avatar on the right: name, role and e-mail beside it,
// the chevron at the left end pointing that way.
TEST_F(AdminUsersTest, ArabicRowsReadFromTheAvatar)
{
    addUser("Karim", "karim@example.com", {{QStringLiteral("mobile"), QStringLiteral("+8801711000012")}});
    runTask(scope->lang().setLang(QStringLiteral("ar")));
    view->resize(1280, 720);
    open();
    QTest::qWait(20);
    ASSERT_EQ(list()->layoutDirection(), Qt::RightToLeft);
    TextRecorder drawn(list()->viewport()->size());
    drawn.record(list()->viewport());
    const QRect row = list()->visualRect(list()->model()->index(0, 0));
    const QRectF avatar = drawn.boxOf(QStringLiteral("K"), true);
    const QRectF name = drawn.boxOf(QStringLiteral("Karim"));
    // The second line's end next to the avatar.
    const QRectF email = drawn.boxOf(QStringLiteral("8801711000012"));
    ASSERT_FALSE(avatar.isNull());
    ASSERT_FALSE(name.isNull());
    ASSERT_FALSE(email.isNull());
    EXPECT_GT(avatar.left(), row.center().x());
    for (const QRectF &text : {name, email}) {
        EXPECT_LT(text.right(), avatar.left());
        EXPECT_LT(avatar.left() - text.right(), 40) << "text ends at " << text.right() << ", avatar at " << avatar.left();
    }
    EXPECT_EQ(drawn.visualText(email.top(), email.bottom()), QStringLiteral("karim@example.com • +8801711000012"));
    const QRectF chevron = drawn.boxOf(QStringLiteral("‹")).united(drawn.boxOf(QStringLiteral("›")));
    ASSERT_FALSE(chevron.isNull());
    EXPECT_LT(chevron.right(), row.left() + 60);
    EXPECT_EQ(drawn.visualText(chevron.top(), chevron.bottom()).left(1), QStringLiteral("‹"));
}

TEST_F(AdminUsersTest, EditKeepsUnknownRoleAndStatusAndSendsOnlyChanges)
{
    const qint64 id = addUser("Ann", "ann@example.com",
                              {{QStringLiteral("role"), QStringLiteral("Admin")},
                               {QStringLiteral("status"), QStringLiteral("banned")},
                               {QStringLiteral("device_token"), QStringLiteral("tok-ann")}});
    open();
    OverlayDialog *d = openRow(0);
    auto *role = d->findChild<QComboBox *>(QStringLiteral("userRole"));
    auto *status = d->findChild<QComboBox *>(QStringLiteral("userStatus"));
    EXPECT_EQ(role->currentText(), QStringLiteral("Admin"));
    EXPECT_EQ(status->currentText(), QStringLiteral("banned"));
    EXPECT_EQ(role->count(), 4);

    d->findChild<QLineEdit *>(QStringLiteral("userName"))->setText(QStringLiteral("  "));
    click("userSave", d);
    EXPECT_TRUE(waitForToast(QStringLiteral("Please enter full name")));
    ASSERT_TRUE(dialog("adminUserDialog"));

    d->findChild<QLineEdit *>(QStringLiteral("userName"))->setText(QStringLiteral(" Ann Lee "));
    click("userSave", d);
    ASSERT_TRUE(waitForToast(QStringLiteral("User updated.")));
    const QList<QMap<QString, QString>> expected{{{"id", QString::number(id)}, {"name", "Ann Lee"}}};
    EXPECT_EQ(writes("users"), expected);
    const RowMap stored = server.rows(QStringLiteral("users")).first();
    EXPECT_EQ(stored.value(QStringLiteral("role")), RowValue(QStringLiteral("Admin")));
    EXPECT_EQ(stored.value(QStringLiteral("status")), RowValue(QStringLiteral("banned")));

    // Picking an offered entry sends it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !find<AdminUsersScreen>("adminUsersScreen")->isLoading(); }, 5000));
    server.clearJournal();
    d = openRow(0);
    d->findChild<QComboBox *>(QStringLiteral("userStatus"))->setCurrentText(QStringLiteral("active"));
    click("userSave", d);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !writes("users").isEmpty(); }, 5000));
    EXPECT_EQ(writes("users"), (QList<QMap<QString, QString>>{{{"id", QString::number(id)}, {"status", "active"}}}));
}

TEST_F(AdminUsersTest, TokenCopiesAndNoVerifierIsSeen)
{
    recordToasts();
    addUser("Tia", "tia@example.com", {{QStringLiteral("device_token"), QStringLiteral("tok-tia-123")}});
    addUser("Uma", "uma@example.com");
    open();
    OverlayDialog *d = openRow(0);
    click("userToken", d);
    EXPECT_TRUE(waitForToast(QStringLiteral("Token copied to clipboard")));
    d->dismiss();
    d = openRow(1);
    EXPECT_EQ(d->findChild<QWidget *>(QStringLiteral("userToken")), nullptr);
    for (QLabel *label : view->findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains(kVerifier));
    d->dismiss();
    expectNoSecrets({kVerifier});
}

TEST_F(AdminUsersTest, DeleteStopsAtTheFirstFailureAndSaysWhatWasRemoved)
{
    struct Case {
        QString failingTable; // empty: nothing fails
        QStringList sent;
        QString toast;
    };
    const QList<Case> cases{
        {"notes", {"transactions", "notes"}, "Deleting stopped at notes. Removed: transactions."},
        {"transactions", {"transactions"}, "Deleting stopped at transactions. Removed: nothing."},
        {"users", {"transactions", "notes", "parties", "categories", "users"},
         "Deleting stopped at users. Removed: transactions, notes, parties, categories."},
        {"", {"transactions", "notes", "parties", "categories", "users"}, "User deleted."},
    };
    for (const Case &c : cases) {
        server.clearTable(QStringLiteral("users"));
        server.clearJournal();
        server.clearFaults();
        addUser("Vic", "vic@example.com");
        if (!c.failingTable.isEmpty())
            server.addFault(QStringLiteral("DeleteRows"), c.failingTable, FakeFault::failed(QStringLiteral("Delete refused")));
        auto *screen = open();
        OverlayDialog *d = openRow(0);
        click("userDelete", d);
        OverlayDialog *confirm = confirmation();
        ASSERT_NE(confirm, nullptr);
        bool named = false;
        for (ElidedLabel *l : confirm->findChildren<ElidedLabel *>())
            named = named || l->text().contains(QStringLiteral("vic@example.com"));
        EXPECT_TRUE(named);
        QAbstractButton *yes = nullptr;
        for (QAbstractButton *b : confirm->findChildren<QAbstractButton *>())
            if (b->text() == QStringLiteral("Delete"))
                yes = b;
        ASSERT_NE(yes, nullptr);
        yes->click();
        ASSERT_TRUE(waitForToast(c.toast)) << c.toast.toStdString() << " got " << toast().toStdString();
        QStringList sent;
        for (const JournalEntry &e : server.journal(QStringLiteral("DeleteRows")))
            sent << e.table;
        EXPECT_EQ(sent, c.sent) << c.failingTable.toStdString();
        nav().remove(screen);
        flushDeletes();
    }
}

TEST_F(AdminUsersTest, CancelledDeleteSendsNothing)
{
    addUser("Wes", "wes@example.com");
    open();
    OverlayDialog *d = openRow(0);
    click("userDelete", d);
    OverlayDialog *confirm = confirmation();
    ASSERT_NE(confirm, nullptr);
    confirm->dismiss();
    QTest::qWait(50);
    EXPECT_EQ(server.requestCount(QStringLiteral("DeleteRows")), 0);
}

TEST_F(AdminUsersTest, AnUnansweredReadIsNotAnEmptyList)
{
    server.addFault(QStringLiteral("GetAllRows"), QStringLiteral("users"), FakeFault::httpStatus(500));
    open();
    EXPECT_TRUE(waitForToast(QStringLiteral("Failed to load users.")));
    EXPECT_EQ(find<QLabel>("usersEmpty")->text(), QStringLiteral("Failed to load users."));
}

} // namespace
} // namespace vk::test

namespace vk::test {
namespace {

TEST_F(AdminUsersTest, ALongNameInTheUserDialogWrapsAtWordsAndIsCut)
{
    view->resize(420, 780);
    const QString full = QStringLiteral("Mohammad Abdur Rahman Chowdhury Siddiqui Bhuiyan Talukder Khan");
    RowMap row{{QStringLiteral("id"), 7}, {QStringLiteral("name"), full},
               {QStringLiteral("email"), QStringLiteral("mohammad.abdur.rahman.chowdhury@example-wholesale-traders.com")}};
    auto *dialog = new AdminUserDialog(view.get(), row);
    dialog->open();
    QCoreApplication::processEvents();
    auto *name = view->findChild<ElidedLabel *>(QStringLiteral("userDialogName"));
    ASSERT_NE(name, nullptr) << "the title is a label that clips";
    const QStringList lines = name->displayedLines();
    ASSERT_EQ(lines.size(), 2);
    const QString first = lines.constFirst().trimmed();
    EXPECT_TRUE(full.startsWith(first) && full.at(first.size()) == u' ') << "cut mid-word: " << first.toStdString();
    EXPECT_TRUE(lines.constLast().endsWith(u'…'));
    auto *email = view->findChild<ElidedLabel *>(QStringLiteral("userDialogEmail"));
    ASSERT_NE(email, nullptr);
    EXPECT_TRUE(email->isElided());
    dialog->dismiss();
}

} // namespace
} // namespace vk::test
