/*
 * Checks the payment reminder card and the dialog that sends it, with the clock, link launching,
 * sharing and clipboard under the tests' control. The first fixture pins the time and builds a
 * card on a pushed page, so that wording, colours and the captured picture can be compared
 * exactly. The second opens the dialog over a page of its own; its tests press buttons and then
 * read what reached the launcher, the share service, the clipboard and the toast. The message
 * language is static state that outlives a test, so the fixture sets it back to English each time.
 * It is separate from the interface language, and tests change one to show that the other stays
 * put.
 */
#include "app/models/placeholder_currency.h"
#include "app/models/user_model.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/dashboard/dashboard_screen.h"
#include "app/screens/parties/payment_reminder_card.h"
#include "app/screens/parties/payment_reminder_dialog.h"
#include "app/screens/shared/share_handover.h"
#include "app/theme/app_colors.h"
#include "app/utils/message_lang.h"
#include "platform/fakes/fake_platform.h"
#include "platform/platform.h"
#include "tests/shell/screen_fixture.h"
#include "tests/statements/share_test_folders.h"
#include "tests/support/drawn_text.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QRegularExpression>
#include <QToolButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace vk::test {
namespace {

using namespace std::chrono_literals;

// The id has to match the currencyId that partyOf() sets. The phone code is what the chat test
// expects in front of a local number: "0123-456" becomes 880123456.
CurrencyModel taka()
{
    CurrencyModel c = placeholderCurrency(16, QStringLiteral("BDT"), QStringLiteral("Taka"), QStringLiteral("৳"));
    c.phoneCode = QStringLiteral("+880");
    return c;
}

// Debit above credit means the party owes the user (receivable); credit above debit means the user
// owes the party (payable). The fixed id 42 shows up again in the picture's file name,
// reminder_42.png. Without a phone argument the party has no number at all.
PartyModel partyOf(const QString &name, double credit, double debit, std::optional<QString> phone = std::nullopt)
{
    PartyModel p;
    p.id = 42;
    p.name = name;
    p.currencyId = 16;
    p.totalCredit = credit;
    p.totalDebit = debit;
    p.phone = std::move(phone);
    return p;
}

class PaymentReminderTest : public ScreenFixture {
public:
    void TearDown() override
    {
        // Must finish before the base fixture is torn down; a language left behind would change
        // the sentences that the next test expects.
        runTask(MessageLang::setLang(QStringLiteral("en")));
        ScreenFixture::TearDown();
    }

    // Puts a card for the party on a new page and shows it. The page is the card's parent and sits
    // on the navigator, so a test may call this repeatedly and needs no clean-up of its own.
    TransactionReminderWidget *card(PartyModel party, std::optional<QString> userName = QStringLiteral("Rahim"))
    {
        UserModel user;
        user.id = 5;
        user.name = std::move(userName);
        auto *page = new QWidget;
        nav().push(page);
        auto *w = new TransactionReminderWidget(std::move(party), user, taka(), page);
        w->show();
        return w;
    }

    // The clock takes microseconds since the epoch, hence milliseconds times 1000, and a zone
    // offset in seconds. 15:05 UTC plus six hours is 21:05, which the card prints as "09:05 PM".
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(
        QDateTime(QDate(2026, 3, 10), QTime(15, 5), Qt::UTC).toMSecsSinceEpoch() * 1000, 6 * 3600);
    // Declared after the clock because members are initialised in order and the guard needs a
    // finished pointer.
    ScopedProvide<Clock> clockGuard{clock};
};

TEST_F(PaymentReminderTest, CardShowsTheBalanceInItsStatusAndColours)
{
    // In the second row 0.10 + 0.20 is slightly more than 0.30 in binary floating point, so a
    // plain comparison would find a tiny debt; the card has to call it settled, in the receivable
    // colour. That row also shows "P" as the initial of an empty name, and the third that a small
    // letter is raised. The amount joins symbol and number with a no-break space, the sentence
    // with an ordinary one.
    const struct {
        const char *name;
        double credit, debit;
        const char *initial, *status, *amount, *sentence;
        QRgb colour;
    } cases[] = {
        {"North Store", 0, 1250, "N", "RECEIVABLE", "৳\u00a01250.00", "I am yet to receive ৳ 1250.00 from you,",
         AppColors::receivable},
        {"", 0.30, 0.10 + 0.20, "P", "SETTLED", "৳\u00a00.00", "Our account is settled up to this point.",
         AppColors::receivable},
        {"karim", 250, 0, "K", "PAYABLE", "৳\u00a0250.00", "I owe you ৳ 250.00,", AppColors::payable},
    };
    for (const auto &c : cases) {
        TransactionReminderWidget *w = card(partyOf(QString::fromUtf8(c.name), c.credit, c.debit));
        EXPECT_EQ(w->initial(), QString::fromUtf8(c.initial));
        EXPECT_EQ(w->statusText(), QString::fromUtf8(c.status));
        EXPECT_EQ(w->amountText(), QString::fromUtf8(c.amount));
        EXPECT_EQ(w->sentence(), QString::fromUtf8(c.sentence));
        EXPECT_EQ(w->mainColor(), AppColors::color(c.colour)) << c.name;
        EXPECT_EQ(w->title(), QStringLiteral("RAHIM"));
        EXPECT_EQ(w->dateLine(), QStringLiteral("10 Mar 2026 • 09:05 PM"));
    }
    // QString() here is a present but null name, not an absent one; the title then falls back to
    // the app's own.
    EXPECT_EQ(card(partyOf(QStringLiteral("A"), 0, 1), QString())->title(), QStringLiteral("VARNO KELTO"));

    // The sentence follows the message language; the rest stays in the interface language.
    runTask(MessageLang::setLang(QStringLiteral("hi")));
    // A new card is built after the language change, so its sentence is made in Hindi while the
    // status word stays English.
    TransactionReminderWidget *w = card(partyOf(QStringLiteral("North Store"), 0, 1250));
    EXPECT_EQ(w->sentence(), QStringLiteral("मुझे आपसे ৳ 1250.00 प्राप्त करना बाकी है,"));
    EXPECT_EQ(w->statusText(), QStringLiteral("RECEIVABLE"));
}

// In Arabic a Latin name keeps its "…" and its trailing mark at its own end.
TEST_F(PaymentReminderTest, ALatinNameKeepsItsEndsInArabic)
{
    runTask(scope->lang().setLang(QStringLiteral("ar")));
    const QString longName = QStringLiteral("Rahim Traders International Wholesale Limited Company ✔");
    TransactionReminderWidget *w = card(partyOf(longName, 0, 1250), QStringLiteral("Karim Store ✔"));
    // Runs the event loop briefly so that pending layout work is done before the card is recorded.
    QTest::qWait(20);
    ASSERT_EQ(w->layoutDirection(), Qt::RightToLeft);
    TextRecorder drawn(w->size());
    drawn.record(w);
    // Finds where a word was drawn and returns everything drawn in the same horizontal band, in
    // the order the eye meets it from left to right. A word that was not drawn gives an empty
    // string, which fails the checks below.
    const auto lineWith = [&](const QString &word) {
        const QRectF box = drawn.boxOf(word);
        return box.isNull() ? QString() : drawn.visualText(box.top(), box.bottom()).trimmed();
    };
    // The party's line (its initial's tile stands at its right), the header's (the logo
    // at its left).
    const QString party = lineWith(QStringLiteral("Rahim"));
    EXPECT_TRUE(party.startsWith(QStringLiteral("Rahim Traders"))) << party.toStdString();
    // The elision mark must follow the shortened name on its right, with only the tile's "R" after
    // it. Were the name laid out right to left, the mark would land in front of "Rahim". Either
    // the single "…" character or three dots will do, as fonts differ.
    EXPECT_TRUE(party.contains(QRegularExpression(QStringLiteral("^Rahim Traders [^.…]*(…|\\.\\.\\.)\\s*R$")))) << party.toStdString();
    EXPECT_TRUE(lineWith(QStringLiteral("KARIM")).endsWith(QStringLiteral("KARIM STORE ✔")))
        << lineWith(QStringLiteral("KARIM")).toStdString();
}

TEST_F(PaymentReminderTest, CaptureIsTheCardAtRatioThree)
{
    // The picture is three times the card's logical size: 1050 pixels are 350 units across. The
    // sample points below are picture pixels too, so (30, 90) is the point (10, 30) on the card.
    TransactionReminderWidget *w = card(partyOf(QStringLiteral("North Store"), 0, 1250, QStringLiteral("0123-456")));
    const QImage image = w->capture(3);
    EXPECT_EQ(image.width(), 1050);
    EXPECT_EQ(image.height(), w->cardRect().height() * 3);
    // Rounded corners stay clear; the header's gradient starts at the top.
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
    // Being a gradient, the colour is compared with a tolerance: red may lie from 88 to 110 around
    // 0x63 (99).
    const QColor header = image.pixelColor(30, 90);
    EXPECT_LT(std::abs(header.red() - 0x63), 12);
    EXPECT_LT(std::abs(header.blue() - 0xF1), 12);
    // The card is white beside the balance box.
    EXPECT_EQ(image.pixelColor(15, 570), QColor(Qt::white));
}


// Answers each link by a rule of the test and keeps every launch.
class RuleLauncher : public UrlLauncher {
public:
    QCoro::Task<bool> canLaunch(QUrl url) override { co_return accept(url); }
    // The URL is recorded before the rule is asked, so refused launches are in the list as well.
    // canLaunch() leaves no trace, which lets the tests read the list as the links really tried,
    // in order.
    QCoro::Task<bool> launch(QUrl url, LaunchMode) override
    {
        launches.append(url);
        co_return accept(url);
    }
    std::function<bool(const QUrl &)> accept = [](const QUrl &) { return true; };
    QList<QUrl> launches;
};

// Adds the dialog and its surroundings to the card fixture, keeping that fixture's clock and
// language reset.
class PaymentReminderDialogTest : public PaymentReminderTest {
public:
    // The opener is kept so that tests can check which page is on top once the dialog has gone.
    // The short capture delay keeps each test quick.
    PaymentReminderDialog *open(PartyModel party)
    {
        opener = new QWidget;
        opener->setObjectName(QStringLiteral("openerPage"));
        nav().push(opener);
        UserModel user;
        user.id = 5;
        user.name = QStringLiteral("Rahim");
        return ReminderHelper::showReminderDialog(opener, taka(), std::move(party), user, {.captureDelay = 10ms});
    }
    // Processes events for up to five seconds until no such dialog is found, since sending runs
    // asynchronously after the button press. Callers assert on it before reading any result.
    bool closed() const
    {
        return QTest::qWaitFor([this] { return dialog("paymentReminderDialog") == nullptr; }, 5000);
    }
    // With empty digits this is the start of the picker link, which names no number and leaves the
    // choice of chat to the user.
    QString chat(const QString &digits) const
    {
        return QStringLiteral("https://chat.example/") + digits + QStringLiteral("?text=");
    }

    ShareTestFolders folders;
    ScopedChatHost chatHost;
    FakePlatform platform;
    std::shared_ptr<RuleLauncher> launcher = std::make_shared<RuleLauncher>();
    // Follows the launcher in declaration order, because it is built from that pointer.
    ScopedProvide<UrlLauncher> launcherGuard{launcher};
    QWidget *opener = nullptr;
};

// The whole text sent along with the picture, for a party that owes 1250 and an English message
// language. Share and chat must both produce exactly this.
const QString kMessage = QStringLiteral(
    "*Varno Kelto - Payment Reminder*\nParty: North Store\n\nI am yet to receive ৳ 1250.00 from you,");

TEST_F(PaymentReminderDialogTest, ShareHandsOverThePictureAndTheMessageOnce)
{
    PaymentReminderDialog *d = open(partyOf(QStringLiteral("North Store"), 0, 1250));
    EXPECT_EQ(d->card()->sentence(), QStringLiteral("I am yet to receive ৳ 1250.00 from you,"));
    // Enter on the dialog presses the focused share button; the second press is ignored.
    QTest::keyClick(d, Qt::Key_Return);
    // Comes right after the key press, while the first hand-over is still under way. A single
    // request below proves that the second press had no effect.
    find<QToolButton>("reminderShare")->click();
    ASSERT_TRUE(closed());
    ASSERT_EQ(platform.share->requests.size(), 1);
    const ShareRequest &r = platform.share->requests.first();
    EXPECT_EQ(r.text, kMessage);
    ASSERT_EQ(r.files.size(), 1);
    EXPECT_EQ(QFileInfo(r.files[0].path).fileName(), QStringLiteral("reminder_42.png"));
    EXPECT_EQ(QFileInfo(r.files[0].path).absolutePath(), folders.shareFolder());
    EXPECT_EQ(r.files[0].mimeType, QStringLiteral("image/png"));
    // Reads the file itself, so a wrong format behind a .png name would show. The width is again
    // 350 units at ratio three.
    QImageReader png(r.files[0].path);
    EXPECT_EQ(png.format(), QByteArray("png"));
    EXPECT_EQ(png.size().width(), 1050);
}

// Each row gives a phone, a rule for links and the outcome. A local number loses its leading zero
// and punctuation and gains 880; a number starting with + keeps its own country code. The third
// rule refuses https links except those with the bare path "/", so the number fails and the picker
// opens. The fourth refuses both links, leaving the share service. Without a phone no chat is
// tried.
TEST_F(PaymentReminderDialogTest, ChatGoesToTheNumberThenThePickerThenTheShareService)
{
    const struct {
        const char *phone;
        std::function<bool(const QUrl &)> accept;
        QStringList chats; // the chat links tried, in order
        bool shared;
        bool toldToAttach;
    } cases[] = {
        {"0123-456", [](const QUrl &) { return true; }, {"880123456"}, false, true},
        {"+44 123 456", [](const QUrl &) { return true; }, {"44123456"}, false, true},
        {"0123-456", [](const QUrl &u) { return u.scheme() != u"https" || u.path() == u"/"; },
         {"880123456", ""}, false, true},
        {"0123-456", [](const QUrl &u) { return u.scheme() != u"https"; }, {"880123456", ""}, true, false},
        {"", [](const QUrl &) { return true; }, {}, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.phone);
        // The rows share one fixture, so whatever the previous one left in the fakes or on screen
        // has to go first.
        view->toastHost()->hideCurrent();
        platform.share->requests.clear();
        launcher->launches.clear();
        launcher->accept = c.accept;
        platform.clipboard->files.clear();
        LogCapture log;
        const QString phone = QString::fromUtf8(c.phone);
        PaymentReminderDialog *d =
            open(partyOf(QStringLiteral("North Store"), 0, 1250, phone.isEmpty() ? std::nullopt : std::optional(phone)));
        click("reminderChat", d);
        ASSERT_TRUE(closed());
        QStringList chats;
        // The launcher also receives the folder's file URL, so only https links count as chats.
        // The path without its slash is the number, or empty for the picker.
        for (const QUrl &u : launcher->launches)
            if (u.scheme() == u"https") {
                EXPECT_TRUE(u.toString(QUrl::FullyEncoded).startsWith(chat(u.path().mid(1))));
                EXPECT_EQ(QUrlQuery(u).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded), kMessage);
                chats << u.path().mid(1);
            }
        EXPECT_EQ(chats, c.chats);
        EXPECT_EQ(platform.share->requests.size(), c.shared ? 1 : 0);
        if (c.shared)
            EXPECT_EQ(platform.share->requests.first().text, kMessage);
        // The folder must be the last launch, after the chat link that succeeded.
        if (c.toldToAttach) {
            // The card's folder was shown and the card put on the clipboard.
            EXPECT_EQ(launcher->launches.last(), QUrl::fromLocalFile(folders.shareFolder()));
            EXPECT_EQ(platform.clipboard->files,
                      QStringList{QDir(folders.shareFolder()).filePath(QStringLiteral("reminder_42.png"))});
            EXPECT_EQ(toast(), QStringLiteral("Chat opened. Attach reminder_42.png: it is on the clipboard and in the "
                                              "folder that opened."));
        } else {
            EXPECT_TRUE(platform.clipboard->files.isEmpty());
            EXPECT_EQ(toast(), QString());
        }
        // Two links tried means the number was refused and the picker was next, and only then may
        // the log say so.
        EXPECT_EQ(log.contains(QStringLiteral("[Reminder] Direct chat failed for 880123456 — opening chat picker.")),
                  c.chats.size() == 2);
    }
}

TEST_F(PaymentReminderDialogTest, AFailedHandOverKeepsTheDialogAndSaysWhy)
{
    // The share fake answers with a failure, and its message must reach both the toast and the
    // log. The dialog must stay open and idle so the user can press again.
    platform.share->outcome = {.status = ShareStatus::Failed, .message = QStringLiteral("no share program")};
    LogCapture log;
    PaymentReminderDialog *d = open(partyOf(QStringLiteral("North Store"), 0, 1250));
    click("reminderShare");
    ASSERT_TRUE(waitForToast(QStringLiteral("Could not create the picture: no share program")));
    EXPECT_TRUE(log.contains(QStringLiteral("Error capturing reminder: no share program")));
    EXPECT_EQ(dialog("paymentReminderDialog"), d);
    EXPECT_FALSE(d->isBusy());

    // No folder to write the picture to: nothing is offered to anyone.
    folders.blockShareFolder();
    // Cleared so that the earlier failed request is not mistaken for a new one.
    platform.share->requests.clear();
    click("reminderShare");
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast().startsWith(QStringLiteral("Could not create the picture: ")); }));
    EXPECT_TRUE(platform.share->requests.isEmpty());
    EXPECT_EQ(dialog("paymentReminderDialog"), d);
}

TEST_F(PaymentReminderDialogTest, LanguageButtonCyclesAndStores)
{
    PaymentReminderDialog *d = open(partyOf(QStringLiteral("North Store"), 0, 1250));
    const struct {
        const char *code, *caption;
    } steps[] = {{"bn", "বাং"}, {"hi", "हिं"}, {"ar", "عر"}, {"en", "EN"}};
    EXPECT_EQ(find<QLabel>("reminderLanguageCaption")->text(), QStringLiteral("EN"));
    // Four presses go once round the languages and back to English. The cached code, caption and
    // sentence must change within the click, while the stored preference is written later and is
    // therefore waited for.
    for (const auto &s : steps) {
        click("reminderLanguage");
        EXPECT_EQ(MessageLang::_cached, QString::fromUtf8(s.code));
        EXPECT_EQ(find<QLabel>("reminderLanguageCaption")->text(), QString::fromUtf8(s.caption));
        EXPECT_EQ(d->card()->sentence(), MessageLang::balanceLine(QStringLiteral("৳ 1250.00"), 1250));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return device->prefs->value(QStringLiteral("payment_msg_lang")).value_or(QVariant()).toString()
                   == QString::fromUtf8(s.code);
        }));
    }
    // The interface language changes the captions and the card's own words, not the sentence.
    runTask(AppLang::instance().setLang(QStringLiteral("bn")));
    EXPECT_EQ(find<QLabel>("reminderShareCaption")->text(), QStringLiteral("শেয়ার"));
    EXPECT_EQ(d->card()->statusText(), QStringLiteral("পাওনা"));
    EXPECT_EQ(d->card()->sentence(), QStringLiteral("I am yet to receive ৳ 1250.00 from you,"));
    // An unknown code is shown as English, and the next press leads to English too.
    EXPECT_EQ(PaymentReminderDialog::nextLanguage(QStringLiteral("fr")), QStringLiteral("en"));
    EXPECT_EQ(PaymentReminderDialog::languageCaption(QStringLiteral("fr")), QStringLiteral("EN"));
}

TEST_F(PaymentReminderDialogTest, SetTimeOpensTheSchedulerOverTheOpener)
{
    // The scheduler takes its amount's symbol from the currency provider, so the list is loaded
    // first.
    runTask(scope->currencies().loadCurrencies());
    open(partyOf(QStringLiteral("North Store"), 0, 1250));
    click("reminderSetTime");
    ASSERT_TRUE(waitForDialog("reminderSchedulerDialog"));
    // The reminder dialog must give way to the scheduler rather than lie beneath it, with the
    // opener still the top page.
    EXPECT_EQ(dialog("paymentReminderDialog"), nullptr);
    EXPECT_EQ(topName(), QStringLiteral("openerPage"));
    click("reminderSchedulerConfirm");
    // The scheduler's closing toast shows on the opener's window.
    EXPECT_TRUE(waitForToast(QStringLiteral("Reminders need Android or iOS.")));
}

TEST_F(PaymentReminderDialogTest, TheDashboardOpensBothAsDialogs)
{
    UserModel user;
    user.id = 5;
    user.name = QStringLiteral("Rahim");
    scope->auth().setCurrentUser(user);
    runTask(scope->currencies().loadCurrencies());
    auto *dashboard = new DashboardScreen(*scope, {});
    nav().replaceAll(dashboard);
    // Null is the expected answer for the two reminder kinds: they open a dialog and push no page,
    // so the dashboard stays on top. The detail kind further down does return its page.
    EXPECT_EQ(dashboard->openPartyPage(DashboardPartyPage::reminder, partyOf(QStringLiteral("North Store"), 0, 1)),
              nullptr);
    ASSERT_TRUE(waitForDialog("paymentReminderDialog"));
    EXPECT_EQ(nav().top(), dashboard);
    dialog("paymentReminderDialog")->dismiss();
    EXPECT_EQ(dashboard->openPartyPage(DashboardPartyPage::scheduleReminder, partyOf(QStringLiteral("North Store"), 0, 1)),
              nullptr);
    ASSERT_TRUE(waitForDialog("reminderSchedulerDialog"));
    EXPECT_EQ(nav().top(), dashboard);
    dialog("reminderSchedulerDialog")->dismiss();

    // The party page's bell opens the same dialog over that page.
    PartyModel p = partyOf(QStringLiteral("North Store"), 0, 0);
    // The id from partyOf() is dropped before adding and replaced by the one the ledger returns.
    // The owner id matches the signed-in user.
    p.id.reset();
    p.userId = 5;
    p.id = runTask(scope->ledger().addParty(p, scope->currencies()));
    QWidget *page = dashboard->openPartyPage(DashboardPartyPage::detail, scope->ledger().parties().first());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitForTop("partyDetailScreen"));
    click("partyReminderButton");
    ASSERT_TRUE(waitForDialog("paymentReminderDialog"));
    EXPECT_EQ(nav().top(), page);
}

} // namespace
} // namespace vk::test
