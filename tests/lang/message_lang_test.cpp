/*
 * Checks the payment texts, labels and text direction for four languages, and how the chosen
 * language is loaded and stored. The current language is one static value, `MessageLang::_cached`,
 * which most calls read when no code is passed. The tests set it directly, or through `load` and
 * `setLang` with a fake preference store, and then compare complete strings. A code outside the
 * four gives English texts.
 */
#include "app/utils/message_lang.h"
#include "tests/support/fake_preferences.h"
#include "tests/support/run_task.h"

#include "tests/lang/qstring_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vk;
using vk::test::FakePreferenceStore;
using vk::test::runTask;

namespace {

// `_cached` is static and outlives a test, so it is put back to English both before and after each
// one. Otherwise a result could depend on which test ran earlier.
struct MessageLangTest : ::testing::Test {
    void SetUp() override { MessageLang::_cached = QStringLiteral("en"); }
    void TearDown() override { MessageLang::_cached = QStringLiteral("en"); }
    FakePreferenceStore store;
};

} // namespace

TEST_F(MessageLangTest, BalanceLineInEveryLanguageAndSign)
{
    // The amount arrives already formatted and is inserted as it stands. The number passed beside
    // it only picks the sentence, so a balance of 0.004 still prints ৳ 250.00.
    const QString amt = QStringLiteral("৳ 250.00");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *lang;
        double balance;
        QString expected;
    };
    // A balance above zero means money to receive, one below zero means money owed, and the rest
    // means settled. NaN is neither above nor below zero, and -0.0 equals 0.0, so both count as
    // settled. There is no rounding first: 0.004 is still money to receive. Codes are
    // case-sensitive, so "AR" gives English just as "fr" does.
    const Case cases[] = {
        {"en", 250, "I am yet to receive ৳ 250.00 from you,"},
        {"en", -250, "I owe you ৳ 250.00,"},
        {"en", 0.0, "Our account is settled up to this point."},
        {"en", -0.0, "Our account is settled up to this point."},
        {"en", nan, "Our account is settled up to this point."},
        {"en", 0.004, "I am yet to receive ৳ 250.00 from you,"},
        {"bn", 250, "আপনার কাছ থেকে আমি এই টাকাটা সর্বশেষ পাওনা আছি, ৳ 250.00"},
        {"bn", -250, "আপনার কাছে আমি দেনা আছি, ৳ 250.00"},
        {"bn", 0.0, "আপনার সাথে আমার হিসাব এই পর্যন্ত সমাপ্তি করা হলো।"},
        {"bn", -0.0, "আপনার সাথে আমার হিসাব এই পর্যন্ত সমাপ্তি করা হলো।"},
        {"ar", 250, "لم أستلم منك بعد مبلغ ৳ 250.00،"},
        {"ar", -250, "أنا مدين لك بمبلغ ৳ 250.00،"},
        {"ar", 0.0, "تم تسوية حسابنا حتى هذه اللحظة."},
        {"ar", -0.0, "تم تسوية حسابنا حتى هذه اللحظة."},
        {"hi", 250, "मुझे आपसे ৳ 250.00 प्राप्त करना बाकी है,"},
        {"hi", -250, "मैं आपका ৳ 250.00 ऋणी हूँ,"},
        {"hi", 0.0, "हमारा खाता इस बिंदु तक व्यवस्थित है।"},
        {"hi", nan, "हमारा खाता इस बिंदु तक व्यवस्थित है।"},
        {"fr", -1, "I owe you ৳ 250.00,"},
        {"AR", 1, "I am yet to receive ৳ 250.00 from you,"},
    };
    // Each case runs twice, once with the code passed in and once through `_cached`, and both must
    // give the same line. In the first call `_cached` still holds the language of the case before:
    // the first "bn" row is asked while it is "en".
    for (const Case &c : cases) {
        const QString code = QString::fromLatin1(c.lang);
        EXPECT_EQ(MessageLang::balanceLine(amt, c.balance, code), c.expected) << c.lang << " " << c.balance;
        MessageLang::_cached = code;
        EXPECT_EQ(MessageLang::balanceLine(amt, c.balance), c.expected) << c.lang << " " << c.balance;
    }
    // An explicit language wins over the current one.
    MessageLang::_cached = QStringLiteral("bn");
    EXPECT_EQ(MessageLang::balanceLine(amt, -1, QStringLiteral("hi")), "मैं आपका ৳ 250.00 ऋणी हूँ,");
    // Passing "hi" for one call has not changed the current language, so the next call without a
    // code is Bengali again.
    EXPECT_EQ(MessageLang::balanceLine(amt, -1), "আপনার কাছে আমি দেনা আছি, ৳ 250.00");
}

TEST_F(MessageLangTest, PaymentMessageInEveryLanguage)
{
    const QString amt = QStringLiteral("د.إ 10.50");
    // The message is a bold title line, a party line, an empty line and then the balance line. It
    // is plain text, so the `&` in the party name stays unescaped.
    const std::pair<const char *, QString> cases[] = {
        {"en", "*Varno Kelto - Payment Reminder*\nParty: Rahim & Sons\n\nI am yet to receive د.إ 10.50 from you,"},
        {"bn", "*Varno Kelto - পেমেন্ট রিমাইন্ডার*\nপার্টি: Rahim & Sons\n\nআপনার কাছ থেকে আমি এই টাকাটা সর্বশেষ পাওনা আছি, د.إ 10.50"},
        {"ar", "*Varno Kelto - تذكير بالدفع*\nالطرف: Rahim & Sons\n\nلم أستلم منك بعد مبلغ د.إ 10.50،"},
        {"hi", "*Varno Kelto - भुगतान अनुस्मारक*\nपार्टी: Rahim & Sons\n\nमुझे आपसे د.إ 10.50 प्राप्त करना बाकी है,"},
        {"xx", "*Varno Kelto - Payment Reminder*\nParty: Rahim & Sons\n\nI am yet to receive د.إ 10.50 from you,"},
    };
    for (const auto &[code, expected] : cases) {
        MessageLang::_cached = QString::fromLatin1(code);
        EXPECT_EQ(MessageLang::paymentMessage(amt, QStringLiteral("Rahim & Sons"), 10.5), expected) << code;
    }
    MessageLang::_cached = QStringLiteral("en");
    // With a settled balance the amount doesn't appear, but the empty line before the last
    // sentence stays.
    EXPECT_TRUE(MessageLang::paymentMessage(amt, QStringLiteral("P"), -0.0)
                    .endsWith(u"\n\nOur account is settled up to this point."));
}

TEST_F(MessageLangTest, LabelsAndDirection)
{
    EXPECT_EQ(MessageLang::label(QStringLiteral("total_received")), QStringLiteral("Total Received"));
    MessageLang::_cached = QStringLiteral("ar");
    EXPECT_EQ(MessageLang::label(QStringLiteral("this_month")), QStringLiteral("هذا الشهر"));
    MessageLang::_cached = QStringLiteral("bn");
    EXPECT_EQ(MessageLang::label(QStringLiteral("period")), QStringLiteral("সময়কাল"));
    MessageLang::_cached = QStringLiteral("hi");
    EXPECT_EQ(MessageLang::label(QStringLiteral("given")), QStringLiteral("दिया गया"));
    // An unknown key comes back unchanged, the empty one included. Hindi is current here, so
    // getting "Date" back shows that the key was not found; keys are lower case, as in "date".
    for (const char *key : {"Date", "balance", ""})
        EXPECT_EQ(MessageLang::label(QString::fromLatin1(key)), QString::fromLatin1(key));

    // The direction depends on the code passed in, not on `_cached`, and here too "AR" is not
    // taken for "ar".
    EXPECT_EQ(NativePdfSupport::getDirection(QStringLiteral("ar")), Qt::RightToLeft);
    for (const char *code : {"AR", "en", "", "bn"})
        EXPECT_EQ(NativePdfSupport::getDirection(QString::fromLatin1(code)), Qt::LeftToRight) << code;
}

TEST_F(MessageLangTest, LoadKeepsTheStoredValueOrGivesEnglish)
{
    // Nothing is stored yet, so English is the default.
    runTask(MessageLang::load(store));
    EXPECT_EQ(MessageLang::_cached, QStringLiteral("en"));

    store.setString(QStringLiteral("payment_msg_lang"), QStringLiteral("hi"));
    runTask(MessageLang::load(store));
    EXPECT_EQ(MessageLang::_cached, QStringLiteral("hi"));

    // Loaded unchecked; it then writes English.
    store.setString(QStringLiteral("payment_msg_lang"), QStringLiteral("de"));
    runTask(MessageLang::load(store));
    EXPECT_EQ(MessageLang::_cached, QStringLiteral("de"));
    EXPECT_EQ(MessageLang::label(QStringLiteral("date")), QStringLiteral("Date"));

    // A failing read must not leave the old language in place: "de" from the step before is
    // replaced by English.
    store.failReads = true;
    runTask(MessageLang::load(store));
    EXPECT_EQ(MessageLang::_cached, QStringLiteral("en"));
}

TEST_F(MessageLangTest, SetLangTakesOnlyTheFourCodes)
{
    runTask(MessageLang::setLang(QStringLiteral("bn"), store));
    EXPECT_EQ(MessageLang::_cached, QStringLiteral("bn"));
    EXPECT_EQ(store.getString(QStringLiteral("payment_msg_lang")), QStringLiteral("bn"));

    // A refused code changes neither the current language nor the stored one. "HI" is refused
    // because of its case.
    for (const char *code : {"fr", "", "HI"}) {
        runTask(MessageLang::setLang(QString::fromLatin1(code), store));
        EXPECT_EQ(MessageLang::_cached, QStringLiteral("bn")) << code;
    }
    EXPECT_EQ(store.getString(QStringLiteral("payment_msg_lang")), QStringLiteral("bn"));

    // The language in memory changes even when it can't be stored, so the user's choice holds for
    // the running program.
    store.failWrites = true;
    runTask(MessageLang::setLang(QStringLiteral("ar"), store));
    EXPECT_EQ(MessageLang::_cached, QStringLiteral("ar"));
}
