/*
 * Runs the support screen inside the fixture's navigator, with its online check and contact loader
 * replaced by coroutines that return fixed values. A recording launcher stands in for the system's
 * URL handler, so a click can be traced to the exact URL it opens, or to the toast shown instead.
 * Each test goes through open() first, because labels and buttons are only looked up once loading
 * has ended.
 */
#include "app/screens/support/support_screen.h"
#include "platform/url_launcher.h"
#include "tests/shell/screen_fixture.h"

#include <QLabel>
#include <QPushButton>

namespace vk::test {
namespace {

class RecordingLauncher : public UrlLauncher {
public:
    QCoro::Task<bool> canLaunch(QUrl) override { co_return true; }
    QCoro::Task<bool> launch(QUrl url, LaunchMode) override
    {
        opened << url.toString();
        co_return answer;
    }
    QStringList opened;
    bool answer = true;
};

class SupportScreenTest : public ScreenFixture {
public:
    void open(QMap<QString, QString> contacts, bool online)
    {
        SupportSources sources;
        sources.isOnline = [online]() -> QCoro::Task<bool> { co_return online; };
        sources.loadContacts = [contacts]() -> QCoro::Task<QMap<QString, QString>> { co_return contacts; };
        nav().push(new SupportScreen(sources));
        // A fatal assertion leaves only open(), so on a timeout the test is marked failed but its
        // body still runs.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !qobject_cast<SupportScreen *>(nav().top())->isLoading(); }, 3000));
    }
    QString status() const { return find<QLabel>("supportStatus")->text(); }

    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    // Initialised from launcher, so it has to stay declared after it.
    ScopedProvide<UrlLauncher> provided{launcher};
};

TEST_F(SupportScreenTest, ShowsTheConfiguredChannelsOnly)
{
    open({{"suport_email", "help@example.com"}}, true);
    EXPECT_EQ(status(), QStringLiteral("1 channel available"));
    EXPECT_NE(find<QPushButton>("contact_suport_email"), nullptr);
    EXPECT_EQ(find<QPushButton>("contact_suport_phone"), nullptr);
    EXPECT_EQ(test::textsWithIconCodePoints(nav().top()), QStringList());
    click("contact_suport_email");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !launcher->opened.isEmpty(); }, 2000));
    EXPECT_EQ(launcher->opened, QStringList{"mailto:help@example.com"});
}

TEST_F(SupportScreenTest, OfflineOnlyPhoneAndMailOpen)
{
    open({{"suport_phone", "+880 1711"}, {"suport_website", "example.org"}}, false);
    EXPECT_EQ(status(), QStringLiteral("Offline — saved contacts"));
    click("contact_suport_website");
    ASSERT_TRUE(waitForToast(QStringLiteral("No internet connection. Saved contacts are shown.")));
    // Checked after the toast, when the click has been handled, so an empty list means the website
    // was held back.
    EXPECT_TRUE(launcher->opened.isEmpty());
    click("contact_suport_phone");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !launcher->opened.isEmpty(); }, 2000));
    // The space is dropped and the plus kept: "+880 1711" becomes tel:+8801711.
    EXPECT_EQ(launcher->opened, QStringList{"tel:+8801711"});
}

TEST_F(SupportScreenTest, NothingConfiguredAndALinkThatWillNotOpen)
{
    open({}, false);
    EXPECT_EQ(status(), QStringLiteral("Offline — saved contacts"));
    EXPECT_NE(find<QLabel>("supportEmpty"), nullptr);

    nav().pop();
    launcher->answer = false;
    open({{"suport_whatsapp", "+8 0-1"}}, true);
    // The launcher still answers true to canLaunch(), so the toast comes from launch() returning
    // false.
    click("contact_suport_whatsapp");
    ASSERT_TRUE(waitForToast(QStringLiteral("Could not open WhatsApp.")));
}

} // namespace
} // namespace vk::test
