/*
 * Checks how a saved logo, a business name and a display flag pass between the preference store
 * and the code that uses them, and what appears when the stored value is absent, broken or
 * unreadable. The fixture puts a fake store behind the stores and widgets under test; a test
 * writes raw values into it or makes its reads or writes fail, then runs the load or builds the
 * widget. Widgets read the store as they are built, so the store must be prepared first. The last
 * test stands apart and changes the app logo's static sources, which it has to put back.
 */
#include "app/widgets/app_logo.h"
#include "app/widgets/app_name_store.h"
#include "app/widgets/business_logo.h"
#include "app/widgets/business_name.h"
#include "app/widgets/custom_logo_store.h"
#include "app/widgets/display_flags.h"
#include "platform/platform.h"
#include "tests/support/fake_preferences.h"
#include "tests/support/run_task.h"
#include "tests/widgets/widget_test_support.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vk {
namespace {

class StoresTest : public ::testing::Test {
protected:
    // Declared before provide because provide is initialised from it. Each test gets a new
    // fixture, so stored values and the failure switches don't carry over from one test to the
    // next.
    std::shared_ptr<test::FakePreferenceStore> store = std::make_shared<test::FakePreferenceStore>();
    ScopedProvide<PreferenceStore> provide{store};
};

QByteArray pngBytes()
{
    QImage image(8, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST_F(StoresTest, CustomLogoRoundTripsAsPaddedBase64)
{
    // Base64 turns 3 bytes into 4 characters: "log" gives bG9n, and the 2 bytes left over give byE
    // plus one "=".
    const QByteArray bytes("logo!"); // 5 bytes: needs padding
    test::runTask(CustomLogoStore::saveBytes(bytes));
    EXPECT_EQ(store->getString(QStringLiteral("custom_logo_base64")), QStringLiteral("bG9nbyE="));
    EXPECT_EQ(test::runTask(CustomLogoStore::loadBytes()), bytes);

    test::runTask(CustomLogoStore::clear());
    EXPECT_FALSE(store->contains(QStringLiteral("custom_logo_base64")));
    EXPECT_EQ(test::runTask(CustomLogoStore::loadBytes()), std::nullopt);
}

TEST_F(StoresTest, StoredLogoTextThatIsNotBase64IsNoLogo)
{
    // Decoding is strict. The rows are an empty text, missing padding, an inner space, a foreign
    // character, padding alone, a trailing newline and "=" in the middle. Each gives nullopt
    // instead of a partly decoded logo, and none of them throws.
    for (const char *text : {"", "bG9nbyE", "bG9n byE=", "bG9n!yE=", "====", "bG9nbyE=\n", "b=9nbyE="}) {
        store->setString(QStringLiteral("custom_logo_base64"), QLatin1String(text));
        EXPECT_EQ(test::runTask(CustomLogoStore::loadBytes()), std::nullopt) << '"' << text << '"';
    }
    store->setString(QStringLiteral("custom_logo_base64"), QStringLiteral("YQ=="));
    EXPECT_EQ(test::runTask(CustomLogoStore::loadBytes()), QByteArray("a"));
}

TEST_F(StoresTest, LogoStoreFailuresReachTheCaller)
{
    // A failed read must stay distinct from "no logo": it throws PreferenceError, whereas absent
    // or malformed text gives nullopt.
    store->failReads = true;
    EXPECT_THROW(test::runTask(CustomLogoStore::loadBytes()), PreferenceError);
    store->failWrites = true;
    EXPECT_THROW(test::runTask(CustomLogoStore::saveBytes("x")), PreferenceError);
    EXPECT_THROW(test::runTask(CustomLogoStore::clear()), PreferenceError);
}

TEST_F(StoresTest, BusinessNameIsTrimmedWithTheProductNameAsDefault)
{
    // Absent, empty and blank names all fall back to the default. The last row has a good name in
    // the store but failing reads, so getting the default there shows that loadName swallows the
    // read error, unlike the logo store.
    const struct {
        std::optional<QString> stored;
        bool failing;
        const char *expected;
    } cases[] = {
        {std::nullopt, false, "Varno Kelto"},
        {QString(), false, "Varno Kelto"},
        {QStringLiteral("   \t "), false, "Varno Kelto"},
        {QStringLiteral("  Rahim Traders "), false, "Rahim Traders"},
        {QStringLiteral("Rahim Traders"), true, "Varno Kelto"},
    };
    for (const auto &c : cases) {
        // Reads work again while the row is set up, since the previous row may have left them
        // failing. The switch is set to the row's value just before the load.
        store->failReads = false;
        store->remove(QStringLiteral("custom_app_name"));
        if (c.stored)
            store->setString(QStringLiteral("custom_app_name"), *c.stored);
        store->failReads = c.failing;
        EXPECT_EQ(test::runTask(AppNameStore::loadName()), QLatin1String(c.expected));
        // The text is checked straight after construction with no wait, so the stored name has to
        // be in place by then. The view upper-cases it: "  Rahim Traders " becomes "RAHIM
        // TRADERS".
        BusinessName view;
        EXPECT_EQ(view.text(), QString::fromLatin1(c.expected).toUpper());
        // Plain text keeps a name that contains markup characters from being rendered as rich
        // text.
        EXPECT_EQ(view.textFormat(), Qt::PlainText);
    }
}

TEST_F(StoresTest, DisplayFlagNotifiesAndStoresOnlyRealChanges)
{
    DisplayFlags flags(store.get());
    QSignalSpy changed(&flags, &DisplayFlags::changed);
    test::runTask(flags.load()); // absent: on, as it already is
    EXPECT_TRUE(flags.showSecondarySum());
    EXPECT_EQ(changed.count(), 0);

    // Taken as a baseline so that only the two calls below are counted. The first changes true to
    // false, with one write and one signal; the second finds the flag already false and adds
    // neither.
    const int writesBefore = store->writes;
    test::runTask(flags.setShowSecondarySum(false));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store->getBool(QStringLiteral("show_secondary_sum")), false);
    test::runTask(flags.setShowSecondarySum(false));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store->writes, writesBefore + 1);

    test::runTask(flags.load()); // stored false equals the flag
    EXPECT_EQ(changed.count(), 1);
    // Changes the value behind the flag's back, so the next load finds a real difference and must
    // signal it.
    store->setBool(QStringLiteral("show_secondary_sum"), true);
    test::runTask(flags.load());
    EXPECT_TRUE(flags.showSecondarySum());
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(StoresTest, DisplayFlagSurvivesAFailingStore)
{
    DisplayFlags flags(store.get());
    QSignalSpy changed(&flags, &DisplayFlags::changed);
    store->failWrites = true;
    // The false result reports the failed write. The flag still switches and signals, so the
    // choice holds in memory even though it isn't stored.
    EXPECT_FALSE(test::runTask(flags.setShowSecondarySum(false)));
    EXPECT_FALSE(flags.showSecondarySum());
    EXPECT_EQ(changed.count(), 1);

    // A failed read keeps the current value. Falling back to the default of true would undo the
    // choice made above and raise a second signal.
    store->failReads = true;
    test::runTask(flags.load());
    EXPECT_FALSE(flags.showSecondarySum());
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(StoresTest, BusinessLogoShowsTheStoredPictureElseTheAppLogo)
{
    // The rows fail at different stages: "%%%%" is refused as base64, while "not a picture"
    // decodes to bytes that no image reader accepts. Both end at the app logo.
    const struct {
        const char *name;
        std::optional<QString> stored;
        bool custom;
    } cases[] = {
        {"none stored", std::nullopt, false},
        {"not base64", QStringLiteral("%%%%"), false},
        {"base64 of no picture", QString::fromLatin1(QByteArray("not a picture").toBase64()), false},
        {"a picture", QString::fromLatin1(pngBytes().toBase64()), true},
    };
    for (const auto &c : cases) {
        store->remove(QStringLiteral("custom_logo_base64"));
        if (c.stored)
            store->setString(QStringLiteral("custom_logo_base64"), *c.stored);
        BusinessLogo logo(40);
        // A child of a hidden window reports isVisible() as false, so without show() the fallback
        // rows would fail.
        logo.show();
        EXPECT_EQ(logo.size(), QSize(40, 40)) << c.name;
        EXPECT_EQ(logo.showsCustomLogo(), c.custom) << c.name;
        // The fallback exists in every row and is merely hidden behind a custom logo.
        auto *fallback = logo.findChild<AppLogo *>();
        ASSERT_NE(fallback, nullptr);
        EXPECT_EQ(fallback->isVisible(), !c.custom) << c.name;
        EXPECT_FALSE(fallback->options().shadow);
        EXPECT_EQ(fallback->options().background.alpha(), 0);
        EXPECT_EQ(fallback->options().radius, 12);
    }

    // The last row left a valid picture in the store, so it's the failing read that brings the
    // fallback here. The constructor must not let the store's exception out.
    store->failReads = true;
    BusinessLogo unreadable(40);
    EXPECT_FALSE(unreadable.showsCustomLogo());
}

TEST_F(StoresTest, LargeLogoIsDecodedOnceAtTheBoxSizeAndShared)
{
    QImage large(4000, 3000, QImage::Format_RGB32);
    large.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    large.save(&buffer, "PNG");
    store->setString(QStringLiteral("custom_logo_base64"), QString::fromLatin1(bytes.toBase64()));

    BusinessLogo first(48);
    BusinessLogo second(48);
    ASSERT_TRUE(first.showsCustomLogo());
    ASSERT_TRUE(second.showsCustomLogo());
    // Copies of a QImage share their pixels and cache key, while a separate decode gets a new key.
    // Equal keys therefore prove that both 48 pixel logos use one decoded picture.
    const QImage picture = first.customPicture();
    // The 4:3 picture is fitted into the square box with its shape kept: 48 wide gives 48 * 3 / 4
    // = 36 high.
    EXPECT_EQ(picture.size(), QSize(48, 36));
    EXPECT_EQ(second.customPicture().cacheKey(), picture.cacheKey()) << "decoded twice";

    // Another box size needs its own picture; reusing the 48 by 36 one would give the wrong size
    // here.
    BusinessLogo bigger(96);
    EXPECT_EQ(bigger.customPicture().size(), QSize(96, 72));
}

TEST(AppLogoTest, ShowsTheAssetPictureElseTheWalletSymbol)
{
    AppLogo logo({.size = 96, .radius = 24, .shadow = true, .background = Qt::white});
    EXPECT_FALSE(logo.picture().isNull());
    EXPECT_FALSE(logo.showsWalletSymbol());
    EXPECT_NE(logo.graphicsEffect(), nullptr);

    // No asset and nothing listening where the local server would be.
    AppLogo::setSources({.assetPaths = {QStringLiteral(":/missing/App_Logo.png")},
                         .localServer = QUrl(QStringLiteral("http://127.0.0.1:9/App_Logo.png"))});
    AppLogo fallback({.size = 96});
    // The symbol appears only once the local server request has failed as well, which happens
    // asynchronously, so the event loop has to run while waiting.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fallback.showsWalletSymbol(); }, 5000));
    EXPECT_TRUE(fallback.picture().isNull());
    // The sources are static and would reach later tests. Empty sources bring the built-in asset
    // back, as the next check confirms.
    AppLogo::setSources({});
    EXPECT_FALSE(AppLogo::assetPicture().isNull());
}

} // namespace
} // namespace vk
