/*
 * Checks how the current language is chosen, saved, announced and used for text. The tests drive
 * AppLang over a fake preference store whose reads and writes can be made to fail, and run its
 * asynchronous calls to completion with runTask before checking anything. Expected translations
 * are mostly read from the text table, so rewording a translation does not break them. The later
 * tests go through the free helpers: appTr and appTrStatic for views, authTr for account messages,
 * and the placeholder functions beneath them.
 */
#include "app/providers/app_lang.h"
#include "app/utils/app_tr.h"
#include "app/utils/lang/lang_table.h"
#include "platform/platform.h"
#include "tests/support/fake_preferences.h"
#include "tests/support/run_task.h"

#include <QEvent>
#include <QWidget>

#include "tests/lang/qstring_stream.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vk;
using vk::test::FakePreferenceStore;
using vk::test::runTask;

namespace {

// Gives the expected text straight from the table, without AppLang's fallbacks. The key must
// exist, because rowOf gives -1 for an unknown one.
QString tableText(QStringView key, int language)
{
    return lang::textAt(lang::rowOf(key), language).toString();
}

// Counts the LanguageChange events a view receives.
class LanguageEvents : public QObject {
public:
    explicit LanguageEvents(QObject *watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    // Returning false lets the event travel on to the watched object, so counting does not stop a
    // widget from passing it to its children.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange)
            ++count;
        return false;
    }
};

// Counts emissions of AppLang::changed.
struct ChangeCount {
    explicit ChangeCount(AppLang &lang)
    {
        // The lambda holds this object's address, so the counter must stay in place and outlive
        // the last change that lang emits.
        QObject::connect(&lang, &AppLang::changed, &lang, [this] { ++value; });
    }
    int count() const { return value; }
    int value = 0;
};

struct AppLangTest : ::testing::Test {
    // The store is declared first because lang takes its address; members are built in this order
    // and destroyed in reverse, so lang never outlives its store.
    FakePreferenceStore store;
    AppLang lang{&store};
};

} // namespace

TEST_F(AppLangTest, LookupFallsBackToEnglishThenToTheKey)
{
    EXPECT_EQ(lang.code(), QStringLiteral("en"));
    EXPECT_EQ(lang.tr("save"), QStringLiteral("Save"));
    runTask(lang.setLang(QStringLiteral("ar")));
    EXPECT_EQ(lang.tr("save"), tableText(u"save", lang::Ar));
    // Together with the line above this proves that a real translation was found; a fallback to
    // English would give "Save".
    EXPECT_NE(lang.tr("save"), QStringLiteral("Save"));
    EXPECT_EQ(lang.tr("no_such_key"), QStringLiteral("no_such_key"));
    EXPECT_EQ(lang.tr(""), QString());
    // An unknown key comes back as itself, so a non-ASCII literal also shows that its bytes are
    // read as UTF-8.
    EXPECT_EQ(lang.tr("সেভ"), QStringLiteral("সেভ"));
    EXPECT_EQ(lang.tr(QStringLiteral("cancel")), tableText(u"cancel", lang::Ar));
    // A string literal must reach the table, not Qt's translator.
    EXPECT_EQ(AppLang::textIn(QStringLiteral("hi"), u"cancel"), tableText(u"cancel", lang::Hi));
    // An unsupported language falls back to English, and codes are case-sensitive: "AR" is not
    // "ar".
    EXPECT_EQ(AppLang::textIn(QStringLiteral("fr"), u"cancel"), QStringLiteral("Cancel"));
    EXPECT_EQ(AppLang::textIn(QStringLiteral("AR"), u"cancel"), QStringLiteral("Cancel"));
}

TEST_F(AppLangTest, LocaleIsTheLanguageAlone)
{
    EXPECT_EQ(lang.locale().language(), QLocale::English);
    runTask(lang.setLang(QStringLiteral("bn")));
    EXPECT_EQ(lang.locale().language(), QLocale::Bengali);
    runTask(lang.setLang(QStringLiteral("ar")));
    EXPECT_EQ(lang.locale().language(), QLocale::Arabic);
    EXPECT_TRUE(lang.isRightToLeft());
}

TEST(AppLangLoadCode, SavedValueOrEnglish)
{
    struct Case {
        std::optional<QVariant> stored;
        bool failReads;
        QString expected;
    };
    // A missing, empty, unsupported, wrongly cased or non-string value gives English. In the last
    // row "ar" is stored, but the failing read still gives "en" instead of an error.
    const Case cases[] = {
        {std::nullopt, false, "en"},
        {QVariant(QStringLiteral("bn")), false, "bn"},
        {QVariant(QStringLiteral("hi")), false, "hi"},
        {QVariant(QStringLiteral("")), false, "en"},
        {QVariant(QStringLiteral("fr")), false, "en"},
        {QVariant(QStringLiteral("BN")), false, "en"},
        {QVariant(42), false, "en"},
        {QVariant(QStringLiteral("ar")), true, "en"},
    };
    for (const Case &c : cases) {
        FakePreferenceStore store;
        if (c.stored)
            store.setValue(QStringLiteral("app_lang"), *c.stored);
        store.failReads = c.failReads;
        EXPECT_EQ(runTask(AppLang::loadCode(store)), c.expected) << c.stored.value_or(QVariant()).toString();

        // The static form without a store reads the process-wide one.
        auto shared = std::make_shared<FakePreferenceStore>();
        if (c.stored)
            shared->setValue(QStringLiteral("app_lang"), *c.stored);
        shared->failReads = c.failReads;
        // Puts the shared store in place for this round only, so the call without an argument must
        // come while this object is alive.
        ScopedProvide<PreferenceStore> provided(shared);
        EXPECT_EQ(runTask(AppLang::loadCode()), c.expected);
    }
}

TEST_F(AppLangTest, LoadReadsTheSavedChoiceAndNotifies)
{
    store.setString(QStringLiteral("app_lang"), QStringLiteral("hi"));
    // The counter is connected before load(), so the single change it sees comes from loading and
    // not from setup.
    ChangeCount changed(lang);
    runTask(lang.load());
    EXPECT_EQ(lang.code(), QStringLiteral("hi"));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(AppLangTest, SetLangSavesThenNotifiesOnceEvenWhenTheStoreFails)
{
    for (const bool failing : {false, true}) {
        FakePreferenceStore s;
        s.failWrites = failing;
        AppLang l(&s);
        QString codeWhenNotified;
        // Reads the code from inside the notification, which proves that the new language is
        // already in effect when listeners run.
        QObject::connect(&l, &AppLang::changed, [&] { codeWhenNotified = l.code(); });
        ChangeCount changed(l);

        runTask(l.setLang(QStringLiteral("bn")));
        EXPECT_EQ(changed.count(), 1) << failing;
        EXPECT_EQ(l.code(), QStringLiteral("bn"));
        EXPECT_EQ(codeWhenNotified, QStringLiteral("bn"));
        s.failWrites = false;
        // After a failed write nothing is stored, although the language has switched and listeners
        // were told: the choice then holds for this object only.
        EXPECT_EQ(s.getString(QStringLiteral("app_lang")),
                  failing ? std::nullopt : std::optional<QString>(QStringLiteral("bn")));
    }
}

TEST_F(AppLangTest, UnsupportedCodeChangesNothing)
{
    runTask(lang.setLang(QStringLiteral("hi")));
    // The baseline is taken after the first, valid setLang, so that only writes caused by the
    // rejected codes would show.
    const int writes = store.writes;
    ChangeCount changed(lang);
    // "EN" and "bn " show that a code is neither case-folded nor trimmed before it is checked.
    for (const char *code : {"fr", "", "EN", "bn "}) {
        runTask(lang.setLang(QString::fromLatin1(code)));
        EXPECT_EQ(lang.code(), QStringLiteral("hi")) << code;
    }
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(store.writes, writes);
}

TEST_F(AppLangTest, SubscribedViewsGetOneLanguageChangeEach)
{
    QWidget root;
    auto *child = new QWidget(&root);
    auto *grandchild = new QWidget(child);
    auto *helper = new QObject(&root); // a widget passes the event to plain children too
    QObject holder;
    QObject plain(&holder);            // no widget above it: it needs its own event
    auto *late = new QWidget(&root);   // deleted before the change
    lang.provideTo(&root);
    lang.provideTo(&holder);

    // An appTr call also subscribes its view to later changes. The grandchild and the root both
    // subscribe here, which sets up the risk of a double event, while child never asks and can be
    // reached only through the root.
    EXPECT_EQ(appTr(grandchild, QStringLiteral("save")), QStringLiteral("Save"));
    // Two lookups by one view must still lead to a single event.
    appTr(&root, QStringLiteral("save"));
    appTr(&root, QStringLiteral("cancel"));
    appTr(helper, QStringLiteral("save"));
    appTr(&plain, QStringLiteral("save"));
    appTr(late, QStringLiteral("save"));
    // The filters go in after the lookups and before the change, so they count only what setLang
    // sends.
    LanguageEvents rootEvents(&root), childEvents(child), grandEvents(grandchild), helperEvents(helper),
        plainEvents(&plain);
    // This view has subscribed and is now gone, so the change below must skip it without touching
    // freed memory.
    delete late;

    runTask(lang.setLang(QStringLiteral("bn")));
    // The root passes the event down its widgets; a second send would retranslate twice.
    EXPECT_EQ(rootEvents.count, 1);
    EXPECT_EQ(childEvents.count, 1);
    EXPECT_EQ(grandEvents.count, 1);
    EXPECT_EQ(helperEvents.count, 1);
    // A plain object does not hand events down to its children, so this one is reached by its own
    // subscription although holder never asked for a text.
    EXPECT_EQ(plainEvents.count, 1);
    EXPECT_EQ(appTrStatic(grandchild, QStringLiteral("save")), tableText(u"save", lang::Bn));
}

TEST_F(AppLangTest, ViewsFindTheHolderProvidedAboveThem)
{
    runTask(lang.setLang(QStringLiteral("hi")));
    QObject root;
    QObject view(&root);
    QObject elsewhere;
    lang.provideTo(&root);
    // The lookup climbs the parent chain: view has no holder of its own and finds the one provided
    // to root. An object with no holder above it, or a null one, gets the process-wide instance.
    EXPECT_EQ(&AppLang::of(&view), &lang);
    EXPECT_EQ(&AppLang::of(&elsewhere), &AppLang::instance());
    EXPECT_EQ(&AppLang::of(nullptr), &AppLang::instance());
    EXPECT_EQ(appTrStatic(&view, QStringLiteral("save")), tableText(u"save", lang::Hi));
    {
        AppLang gone(&store);
        QObject other;
        gone.provideTo(&other);
        EXPECT_EQ(&AppLang::of(&other), &gone);
        // Replaces lang as the holder at root. When gone is destroyed, root does not return to
        // lang: the last check expects the process-wide instance.
        gone.provideTo(&root);
        // destroyed here: the roots must not keep a dangling holder
    }
    EXPECT_EQ(&AppLang::of(&view), &AppLang::instance());
}

TEST(AuthTr, SentencesAndPrefixesInTheCurrentLanguage)
{
    FakePreferenceStore store;
    AppLang lang(&store);
    QObject view;
    lang.provideTo(&view);
    // Reads the literal as UTF-8, which the dashes in one of the messages below need.
    auto tr = [&](const char *message) { return authTr(&view, QString::fromUtf8(message)); };

    EXPECT_EQ(authTr(&view, std::nullopt), QString());
    EXPECT_EQ(tr(""), QString());

    // English: sentences and prefixed messages come out as they went in.
    EXPECT_EQ(tr("Incorrect password."), QStringLiteral("Incorrect password."));
    EXPECT_EQ(tr("Login error: timeout"), QStringLiteral("Login error: timeout"));
    // With no detail the placeholder is filled with nothing, so the blank before it in the text
    // remains at the end.
    EXPECT_EQ(tr("Login error:"), QStringLiteral("Login error: "));
    // Blanks, colons, hyphens and longer dashes between prefix and detail are dropped, which
    // leaves just "late".
    EXPECT_EQ(tr("Login error: :-\u2013\u2014  late"), QStringLiteral("Login error: late"));
    // Here the colon of the prefix turns into the text's own full stop, and the detail follows
    // after one blank. Without a detail, as in the next check, no blank is added.
    EXPECT_EQ(tr("Password reset failed: no mail"), QStringLiteral("Password reset failed. no mail"));
    EXPECT_EQ(tr("Password reset failed:"), QStringLiteral("Password reset failed."));
    // The status code belongs to the message, so it must be carried over as it stands, in other
    // languages too.
    EXPECT_EQ(tr("Email script error (HTTP 500): oops"), QStringLiteral("Email script error (HTTP 500): oops"));
    // Case differs from a prefix or a sentence: not known, returned unchanged.
    EXPECT_EQ(tr("login error: x"), QStringLiteral("login error: x"));
    EXPECT_EQ(tr("incorrect password."), QStringLiteral("incorrect password."));
    EXPECT_EQ(tr("Something else"), QStringLiteral("Something else"));
    // The detail is inserted as plain text, never read as a placeholder or %1.
    EXPECT_EQ(tr("Registration error: {d} %1"), QStringLiteral("Registration error: {d} %1"));

    runTask(lang.setLang(QStringLiteral("bn")));
    EXPECT_EQ(tr("Login error: timeout"), QStringLiteral("লগইন ত্রুটি: timeout"));
    EXPECT_EQ(tr("Login error:"), QStringLiteral("লগইন ত্রুটি: "));
    // This text has no placeholder, so the detail is appended after a blank.
    EXPECT_EQ(tr("Password reset failed: x"), tableText(u"pw_reset_fail", lang::Bn) + u" x");
    EXPECT_EQ(tr("Email script error (HTTP 502): bad"),
              tableText(u"smtp_error", lang::Bn) + u" (HTTP 502): bad");
    // The leading "- " is stripped before "denied" takes the place of {d}.
    EXPECT_EQ(tr("Google Sign-In failed: - denied"),
              fillPlaceholder(tableText(u"google_failed", lang::Bn), u"{d}", u"denied"));
    EXPECT_EQ(tr("Something else"), QStringLiteral("Something else"));

    runTask(lang.setLang(QStringLiteral("hi")));
    EXPECT_EQ(tr("Incorrect code. Please try again."), tableText(u"otp_wrong", lang::Hi));

    // Every sentence of the map reaches its key.
    const std::pair<const char *, const char16_t *> sentences[] = {
        {"This account has been deactivated. Please contact support.", u"account_deactivated"},
        {"Invalid email or password.", u"invalid_credentials"},
        {"Internet connection required for initial signup.", u"need_internet_signup"},
        {"An account with this email already exists on this device.", u"email_exists_device"},
        {"An account with this email already exists.", u"email_exists"},
        {"Server registration failed. Please try again.", u"reg_fail"},
        {"Internet connection required for Google Sign-In.", u"need_internet_google"},
        {"No account found with this email.", u"no_account_email"},
        {"Please enter a valid email address.", u"otp_email"},
        {"Email service is not configured. Please contact support.", u"smtp_missing"},
        {"Failed to send email. Check connection and try again.", u"send_fail_retry"},
        {"No code was requested. Please tap Resend.", u"otp_not_requested"},
        {"Code expired. Please request a new one.", u"otp_expired"},
        {"Invalid code data. Please request a new one.", u"otp_invalid"},
    };
    for (const auto &[sentence, key] : sentences) {
        // Ties the sentence to the table's English text, so rewording only one of them fails here.
        EXPECT_EQ(tableText(key, lang::En), QString::fromUtf8(sentence));
        // The language is Hindi by now. A sentence that is not recognised would come back in
        // English and differ from the Hindi text.
        EXPECT_EQ(tr(sentence), tableText(key, lang::Hi)) << sentence;
    }
}

TEST(Placeholders, FirstOccurrenceOnlyAsPlainText)
{
    EXPECT_EQ(fillPlaceholder(QStringLiteral("{n} of {n}"), u"{n}", u"3"), QStringLiteral("3 of {n}"));
    EXPECT_EQ(fillPlaceholder(QStringLiteral("none here"), u"{n}", u"3"), QStringLiteral("none here"));
    // The inserted value contains the placeholder itself. It is not searched again, so the result
    // keeps "{name}" and the call cannot loop.
    EXPECT_EQ(fillPlaceholder(QStringLiteral("Hi {name}!"), u"{name}", u"%1 & {name}"),
              QStringLiteral("Hi %1 & {name}!"));
    EXPECT_EQ(fillPlaceholder(QStringLiteral("a{d}"), u"{d}", u""), QStringLiteral("a"));

    const QString done = QStringLiteral("Server backup done: {t} tables, {r} rows → {f}.");
    EXPECT_EQ(fillPlaceholders(done, {{u"{t}", "4"}, {u"{r}", "120"}, {u"{f}", "a.json"}}),
              QStringLiteral("Server backup done: 4 tables, 120 rows → a.json."));
    // A value that looks like a later placeholder stays as it is.
    EXPECT_EQ(fillPlaceholders(QStringLiteral("{d}/{t} set"), {{u"{d}", "{t}"}, {u"{t}", "5"}}),
              QStringLiteral("{t}/5 set"));
    // A pair whose placeholder does not occur changes nothing, and placeholders without a value
    // stay visible.
    EXPECT_EQ(fillPlaceholders(QStringLiteral("{d}/{t}"), {{u"{x}", "1"}}), QStringLiteral("{d}/{t}"));
}
