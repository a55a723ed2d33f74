/*
 * Checks that the party dialog saves phone numbers the right way, draws its dial code plus first
 * and adds one party for a double press. The fixture signs in user 5, loads the currencies and
 * pushes an empty page for the dialogs to open over. The tests then work on the dialog's fields
 * and read the outcome back from the ledger in the same scope, so what counts is the party kept
 * there.
 */
#include "app/models/user_model.h"
#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/parties/party_dialog.h"
#include "tests/shell/screen_fixture.h"
#include "tests/support/bidi_order.h"
#include "tests/support/run_task.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace vk::test {
namespace {

class PartyDialogTest : public ScreenFixture {
public:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        UserModel user;
        user.id = 5;
        user.email = QStringLiteral("rahim@example.com");
        scope->auth().setCurrentUser(user);
        // The currencies have to be loaded before a dialog opens: the tests expect the primary one
        // to give the dial code +880.
        runTask(scope->currencies().loadCurrencies());
        page = new QWidget;
        nav().push(page);
    }

    PartyDialog *openDialog(std::optional<PartyModel> party)
    {
        return PartyDialog::openFor(page, scope->auth(), scope->currencies(), scope->ledger(), std::move(party),
                                    PartyDialog::Variant::partyList);
    }

    QWidget *page = nullptr;
};

TEST_F(PartyDialogTest, APhoneWithoutAKnownDialCodeIsKeptUntilEdited)
{
    // The saved texts below are built on +880, so another primary currency stops the test here.
    ASSERT_EQ(scope->currencies().primaryCurrency()->phoneCode, QStringLiteral("+880"));
    const struct {
        const char *stored;
        const char *typed; // none: the number is left as shown
        const char *saved;
    } cases[] = {
        {"01711-000111", nullptr, "01711-000111"},
        {" 0044 20 7946 ", nullptr, " 0044 20 7946 "},
        {"01711-000111", "01711-000999", "+880 01711-000999"},
        {"+8801711000111", nullptr, "+880 1711000111"}, // a known code is written the usual way
    };
    // An untouched number without a known code keeps even its outer blanks. Once 01711-000111 is
    // edited to 01711-000999, the dial code and a space go in front: +880 01711-000999.
    for (const auto &c : cases) {
        PartyModel p;
        p.userId = 5;
        p.name = QStringLiteral("Karim");
        p.currencyId = 16;
        p.phone = QString::fromUtf8(c.stored);
        const qint64 id = runTask(scope->ledger().addParty(p, scope->currencies()));
        PartyModel stored;
        // The dialog gets the party as the ledger holds it, with its id, so that save() changes
        // that party.
        for (const PartyModel &q : scope->ledger().parties())
            if (q.id == id)
                stored = q;
        PartyDialog *dlg = openDialog(stored);
        if (c.typed)
            dlg->numberField()->setText(QString::fromUtf8(c.typed));
        runTask(dlg->save());
        for (const PartyModel &q : scope->ledger().parties())
            if (q.id == id)
                EXPECT_EQ(q.phone.value_or(QString()), QString::fromUtf8(c.saved)) << c.stored;
    }
}

TEST_F(PartyDialogTest, TheDialCodeReadsPlusFirstInEveryLanguage)
{
    for (const char *code : {"ar", "en"}) {
        runTask(AppLang::instance().setLang(QLatin1String(code)));
        PartyDialog *dlg = openDialog(std::nullopt);
        auto *dial = dlg->findChild<QPushButton *>(QStringLiteral("partyDialCode"));
        ASSERT_NE(dial, nullptr);
        // In right-to-left text a leading plus is drawn on the far side of its digits unless the
        // text guards against it, which would read as 880+.
        EXPECT_TRUE(drawnInItsOwnOrder(dial->text(), QStringLiteral("+880"), dial->layoutDirection()))
            << code << ": " << dial->text().toStdString();
        dlg->dismiss();
    }
}

TEST_F(PartyDialogTest, ADoublePressAddsOneParty)
{
    PartyDialog *dlg = openDialog(std::nullopt);
    dlg->nameField()->setText(QStringLiteral("North Store"));
    // Return in the address field starts the save, which must disable the button at once. The
    // second Return and the click then arrive while the dialog is still closing.
    QTest::keyClick(dlg->addressField(), Qt::Key_Return);
    EXPECT_FALSE(dlg->saveButton()->isEnabled());
    QTest::keyClick(dlg->addressField(), Qt::Key_Return);
    dlg->saveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog("partyDialog") == nullptr; }));
    // A second save would end later than the first, so it gets 100 ms to show up before the
    // parties are counted.
    QTest::qWait(100);
    EXPECT_EQ(scope->ledger().parties().size(), 1);
}

} // namespace
} // namespace vk::test
