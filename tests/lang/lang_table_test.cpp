// Integrity of the compiled text table.

#include "app/providers/app_lang.h"
#include "app/utils/lang/lang_table.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "tests/lang/qstring_stream.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vk;

namespace {

// Turns the escapes of the fixture back into characters: \n, \t and \s become a line break, a tab
// and a blank, and any other escaped character stands for itself. \s lets a text end in a visible
// blank: "Hi\s" gives "Hi ".
QString unescape(QStringView raw)
{
    QString out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is kept as it is.
        if (raw[i] != u'\\' || i + 1 == raw.size()) {
            out.append(raw[i]);
            continue;
        }
        // Moving the index on consumes the escaped character, so an escaped backslash followed by
        // n gives a backslash and an n, not a line break.
        const QChar c = raw[++i];
        out.append(c == u'n' ? QChar(u'\n') : c == u't' ? QChar(u'\t') : c == u's' ? QChar(u' ') : c);
    }
    return out;
}

// Reads the fixture as one key, a tab and an escaped English text per line, in file order. An
// unreadable file gives an empty list, which the caller's size check turns into a failure.
QList<std::pair<QString, QString>> expectedEnglish()
{
    QFile file(QStringLiteral(VK_LANG_FIXTURE));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<std::pair<QString, QString>> rows;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Blank lines and lines that begin with '#' are not rows, so they do not count towards the
        // expected size.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QString text = QString::fromUtf8(line);
        // Only the first tab separates; a later one would stay in the text.
        const qsizetype tab = text.indexOf(u'\t');
        rows.append({text.left(tab), unescape(QStringView(text).mid(tab + 1))});
    }
    return rows;
}

// Lists the placeholders of a text in sorted order, because a translation may move them around.
// Repeats are kept, so using {n} twice where English has it once also counts as a difference.
QStringList placeholdersOf(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("\\{[a-z_]+\\}"));
    QStringList out;
    for (auto it = re.globalMatch(text); it.hasNext();)
        out.append(it.next().captured());
    out.sort();
    return out;
}

QString text(QStringView key, int language)
{
    const qsizetype row = lang::rowOf(key);
    // A missing key gives an empty string, so a comparison fails with a message and textAt is
    // never asked for row -1.
    return row < 0 ? QString() : lang::textAt(row, language).toString();
}

// Letters and vowel signs of a script's block (a sign alone still marks the script).
bool hasLetterIn(const QString &s, char16_t first, char16_t last)
{
    return std::any_of(s.begin(), s.end(), [&](QChar c) {
        // The range alone is not enough, since a block also holds digits and punctuation: the
        // danda U+0964 lies within the Devanagari range but is neither a letter nor a mark.
        return c.unicode() >= first && c.unicode() <= last && (c.isLetter() || c.isMark());
    });
}

} // namespace

TEST(LangTable, FirstKeysAndEnglishTextsMatchTheListInOrder)
{
    const auto expected = expectedEnglish();
    // The exact size comes first, because with an empty list the loop below would check nothing
    // and pass.
    ASSERT_EQ(expected.size(), 434);
    // The table may have more rows than the list, but they must come after the listed ones.
    ASSERT_GE(lang::keyCount(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // A wrong key stops the test, since one inserted or lost row shifts all that follow and
        // would flood the output. A wrong text is reported and the loop goes on.
        ASSERT_EQ(lang::keyAt(i).toString(), expected[i].first) << "row " << i;
        EXPECT_EQ(lang::textAt(i, lang::En).toString(), expected[i].second) << expected[i].first;
    }
    // Trailing blanks are part of a text.
    EXPECT_EQ(text(u"no_account", lang::En), QStringLiteral("Don't have an account? "));
}

TEST(LangTable, KeysOtherScreensNeedAreThereOnce)
{
    QSet<QString> keys;
    for (qsizetype i = 0; i < lang::keyCount(); ++i) {
        // The check must come before the insert below, or every key would look like a duplicate.
        EXPECT_FALSE(keys.contains(lang::keyAt(i).toString())) << lang::keyAt(i).toString();
        keys.insert(lang::keyAt(i).toString());
        // Lookup must be the inverse of keyAt for every row. This would also expose a lookup that
        // misses some rows or lands on a neighbour.
        EXPECT_EQ(lang::rowOf(lang::keyAt(i)), i);
    }
    for (const char *k : {"settled", "sort_oldest", "copied_to_clipboard", "generate_image_fail",
                          "show_secondary_sum", "secondary_sum_on", "secondary_sum_off"})
        EXPECT_TRUE(keys.contains(QString::fromLatin1(k))) << k;
    // Texts written in front of other text keep their separating blank.
    for (int l = 0; l < lang::kLanguageCount; ++l) {
        EXPECT_TRUE(text(u"copied_to_clipboard", l).endsWith(u' ')) << l;
        EXPECT_TRUE(text(u"generate_image_fail", l).endsWith(u' ')) << l;
        EXPECT_TRUE(text(u"no_account", l).endsWith(u' ')) << l;
    }
    // Unknown and empty keys both give -1, the value that callers test for before they read a
    // text.
    EXPECT_EQ(lang::rowOf(u"no_such_key"), -1);
    EXPECT_EQ(lang::rowOf(u""), -1);
}

TEST(LangTable, GivenRowsAndLanguageNames)
{
    struct Given {
        const char16_t *key;
        // Indexed with the language number, so the order must be that of the lang constants
        // (English, Bengali, Arabic, Hindi) and there must be a text for each language.
        const char16_t *text[4];
    };
    const Given rows[] = {
        {u"join_title", {u"Join Varno Kelto", u"Varno Kelto-এ যোগ দিন", u"انضم إلى Varno Kelto", u"Varno Kelto से जुड़ें"}},
        {u"join_tagline", {u"Join Varno Kelto", u"Varno Kelto-এ যোগ দিন", u"انضم إلى Varno Kelto", u"Varno Kelto से जुड़ें"}},
        {u"support_hello",
         {u"Hello, I need help with Varno Kelto.", u"হ্যালো, Varno Kelto নিয়ে সাহায্য দরকার।",
          u"مرحباً، أحتاج مساعدة في Varno Kelto.", u"नमस्ते, Varno Kelto में मदद चाहिए।"}},
        {u"update_msg_default",
         {u"A new version of Varno Kelto is available. Please update to continue.",
          u"Varno Kelto-এর নতুন সংস্করণ এসেছে। চালিয়ে যেতে আপডেট করুন।",
          u"يتوفر إصدار جديد من Varno Kelto. حدّث للمتابعة.",
          u"Varno Kelto का नया संस्करण उपलब्ध है। जारी रखने के लिए अपडेट करें।"}},
        {u"app_unavailable",
         {u"Varno Kelto is currently unavailable.\nPlease try again later or contact support.",
          u"Varno Kelto বর্তমানে অনুপলব্ধ।\nপরে আবার চেষ্টা করুন বা সাপোর্টে যোগাযোগ করুন।",
          u"Varno Kelto غير متاح حالياً.\nحاول لاحقاً أو تواصل مع الدعم.",
          u"Varno Kelto अभी उपलब्ध नहीं है।\nबाद में प्रयास करें या सहायता से संपर्क करें।"}},
    };
    for (const Given &g : rows) {
        for (int l = 0; l < lang::kLanguageCount; ++l)
            EXPECT_EQ(text(g.key, l), QString::fromUtf16(g.text[l])) << QString::fromUtf16(g.key) << " " << l;
    }
    // Pins the placeholder too: the part before {d} is what a login error message shows in Bengali
    // in front of its detail.
    EXPECT_EQ(text(u"login_failed", lang::Bn), QStringLiteral("লগইন ত্রুটি: {d}"));

    // Texts as a fluent reader has them, one language each.
    struct Corrected {
        const char16_t *key;
        int language;
        // The first list below holds whole texts, which must match exactly; the second reuses the
        // type for fragments that only have to occur in the text.
        const char16_t *text;
    };
    const Corrected corrected[] = {
        {u"guest_sign_out_erase", lang::Ar,
         u"أنت في وضع الضيف، لذلك لا يُحفظ شيء في السحابة. تسجيل الخروج يمحو كل البيانات على هذا الجهاز: "
         u"عدد الأطراف {parties}، وعدد القيود {entries}. لا يمكن التراجع عن ذلك."},
        {u"chat_attach_missing", lang::Hi, u"चैट खुल गई, लेकिन संलग्न करने के लिए फ़ाइल सहेजी नहीं जा सकी।"},
        {u"sync_pending_left", lang::Ar,
         u"انتهت المزامنة، لكن لا يزال {n} من التغييرات بانتظار المزامنة على هذا الجهاز."},
        {u"sa_doc_set", lang::Ar, u"يوجد مستند محفوظ. الصق مستنداً جديداً لاستبداله."},
        {u"entry_save_fail", lang::Hi, u"प्रविष्टि सहेजी नहीं जा सकी। कृपया फिर से प्रयास करें।"},
        {u"entry_delete_fail", lang::Hi, u"प्रविष्टि हटाई नहीं जा सकी। कृपया फिर से प्रयास करें।"},
        {u"party_entries", lang::Ar, u"قيود هذا الطرف"},
        {u"party_entries", lang::Hi, u"इस पार्टी की प्रविष्टियाँ"},
        {u"party_entries", lang::Bn, u"এই পার্টির এন্ট্রি"},
        {u"more_options", lang::Ar, u"مزيد من الخيارات"},
        {u"secondary_sum_on", lang::Hi, u"द्वितीयक मुद्रा में कुल योग दिखाया जा रहा है"},
        {u"secondary_sum_off", lang::Hi, u"केवल प्राथमिक मुद्रा का कुल योग दिखाया जा रहा है"},
        {u"app_tagline", lang::Ar, u"يعمل دون اتصال ومع الاتصال، بعملات متعددة"},
        {u"sec_app_config", lang::Ar, u"تهيئة التطبيق"},
        {u"installed_required", lang::Ar, u"رمز الإصدار المثبت {c} • رمز الإصدار المطلوب {s}"},
        {u"smtp_error", lang::Ar, u"خطأ في البرنامج النصي للبريد الإلكتروني"},
        {u"received_only", lang::Hi, u"केवल प्राप्त"},
        {u"given_only", lang::Hi, u"केवल दिया गया"},
        {u"sa_doc_set", lang::Hi, u"एक दस्तावेज़ सहेजा हुआ है। बदलने के लिए नया पेस्ट करें।"},
        {u"pdf_not_written", lang::Bn, u"PDF ডকুমেন্টটি তৈরি করা যায়নি।"},
        {u"pdf_not_written", lang::Ar, u"تعذّر إنشاء مستند PDF."},
        {u"pdf_not_written", lang::Hi, u"PDF दस्तावेज़ नहीं बनाया जा सका।"},
        {u"share_write_failed", lang::Bn, u"{path} সেভ করা যায়নি: {error}"},
        {u"share_write_failed", lang::Ar, u"تعذّر حفظ {path}: {error}"},
        {u"share_write_failed", lang::Hi, u"{path} सहेजा नहीं जा सका: {error}"},
        {u"pin", lang::Bn, u"পিন করুন"},
        {u"change", lang::Bn, u"পরিবর্তন করুন"},
    };
    for (const Corrected &c : corrected)
        EXPECT_EQ(text(c.key, c.language), QString::fromUtf16(c.text)) << QString::fromUtf16(c.key) << " " << c.language;
    // The words the other keys use for the same thing.
    const Corrected words[] = {
        {u"guest_sign_out_erase", lang::Hi, u"सहेजा"},   {u"guest_sign_out_erase", lang::Hi, u"प्रविष्टियाँ"},
        {u"ledger_loading", lang::Hi, u"बही-खाता"},      {u"backup_stuck_retry", lang::Hi, u"प्रयास"},
        {u"sign_out_failed", lang::Hi, u"प्रयास"},       {u"logout_data_not_removed", lang::Bn, u"ডেটা"},
        {u"restore_stopped_pending", lang::Bn, u"এখনও"},
    };
    for (const Corrected &w : words)
        EXPECT_TRUE(text(w.key, w.language).contains(QStringView(w.text))) << QString::fromUtf16(w.key);
    // Bengali says "সেভ" for saving, and Arabic writes its tanween alif first, then the fathatan.
    for (qsizetype row = 0; row < lang::keyCount(); ++row) {
        // These two rules run over the whole table, not just the rows above, so a newly added text
        // is held to them as well.
        const QString key = lang::keyAt(row).toString();
        EXPECT_FALSE(lang::textAt(row, lang::Bn).toString().contains(u"সংরক্ষণ")) << key;
        EXPECT_FALSE(lang::textAt(row, lang::Ar).toString().contains(u"\u064B\u0627")) << key;
    }
    // The two keys name different things, so their Arabic labels must not fall together.
    EXPECT_NE(text(u"sec_app_config", lang::Ar), text(u"app_settings", lang::Ar));

    const QList<std::pair<QString, QString>> names{
        {"en", "English"}, {"bn", "বাংলা"}, {"ar", "العربية"}, {"hi", "हिन्दी"}};
    // The sizes must agree before the loop, because it indexes the other lists by position.
    ASSERT_EQ(AppLang::languageNames().size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        EXPECT_EQ(AppLang::languageNames()[i].code, names[i].first);
        EXPECT_EQ(AppLang::languageNames()[i].name, names[i].second);
        // The supported codes run parallel to the names: the same index must mean the same
        // language in both.
        EXPECT_EQ(AppLang::supportedCodes()[i], names[i].first);
    }
}

// Compares every translation with the English text of its row. These are rules a program can check
// without knowing the language, so they catch a lost placeholder or an untranslated text in any
// row.
TEST(LangTable, TranslationsKeepPlaceholdersBreaksScriptAndWesternDigits)
{
    // Texts that are nothing but a brand's own name stay in Latin letters.
    const QSet<QString> brandOnly{QStringLiteral("WhatsApp"), QStringLiteral("Facebook")};
    struct Script {
        int language;
        // Both ends are included; they bound the Unicode block in which the language's own letters
        // lie.
        char16_t first, last;
    };
    const Script scripts[] = {{lang::Bn, 0x0980, 0x09FF}, {lang::Ar, 0x0600, 0x06FF}, {lang::Hi, 0x0900, 0x097F}};
    // Bengali, Arabic-Indic, Extended Arabic-Indic and Devanagari digits.
    static const QRegularExpression nativeDigit(QStringLiteral("[\\x{09E6}-\\x{09EF}\\x{0660}-\\x{0669}"
                                                              "\\x{06F0}-\\x{06F9}\\x{0966}-\\x{096F}]"));
    for (qsizetype row = 0; row < lang::keyCount(); ++row) {
        const QString key = lang::keyAt(row).toString();
        const QString en = lang::textAt(row, lang::En).toString();
        for (const Script &s : scripts) {
            const QString t = lang::textAt(row, s.language).toString();
            // A placeholder that is missing or misspelt in a translation would never be filled,
            // and the user would see it or lose the value.
            EXPECT_EQ(placeholdersOf(t), placeholdersOf(en)) << key << " " << s.language;
            // Line breaks shape the layout, so a translation must have as many as the English
            // text, wherever they fall.
            EXPECT_EQ(t.count(u'\n'), en.count(u'\n')) << key << " " << s.language;
            EXPECT_FALSE(nativeDigit.match(t).hasMatch()) << key << " " << s.language;
            // The name is not transliterated: where English has it, each translation must have it
            // in the same Latin letters.
            if (en.contains(u"Varno Kelto")) {
                EXPECT_TRUE(t.contains(u"Varno Kelto")) << key << " " << s.language;
            }
            // The exemption goes by the translated text, not by the key, so it covers just those
            // rows whose whole text is one of the two names.
            if (!brandOnly.contains(t)) {
                // One letter of the script is enough, since a translation may well mix in Latin
                // words. A text left in English has none and fails.
                EXPECT_TRUE(hasLetterIn(t, s.first, s.last)) << key << " " << s.language << ": " << t;
            }
        }
    }
}

namespace {

// Literal keys passed to appTr / appTrStatic (with or without a context) or to a tr() lookup.
QStringList literalKeys(const QString &source)
{
    // The word boundary keeps names that merely end in "tr" from matching. An optional first
    // argument such as this or m_view and an optional literal wrapper may stand before the quote.
    // In appTrStatic(m_view, u"sign_in") the context takes "m_view, ", the wrapper takes the u,
    // and the key is sign_in. The closing quote must follow the key directly, so a text with
    // capitals or blanks is no match.
    static const QRegularExpression call(QStringLiteral(
        "\\b(?:appTr|appTrStatic|tr)\\s*\\(\\s*(?:[&*]?[A-Za-z_][\\w.>-]*\\s*,\\s*)?"
        "(?:u|QStringLiteral\\s*\\(\\s*|QLatin1String\\s*\\(\\s*)?\"([a-z][a-z0-9_]*)\""));
    QStringList keys;
    for (auto m = call.globalMatch(source); m.hasNext();)
        keys.append(m.next().captured(1));
    return keys;
}

} // namespace

TEST(LangTable, KeyScanFindsTheUsualCallForms)
{
    // Guards the scan itself: if the pattern stopped matching, the test after this one would find
    // no keys and pass without checking anything.
    const QString sample = QStringLiteral(
        "label->setText(appTr(this, \"save\"));\n"
        "toast(appTrStatic(QStringLiteral(\"cancel\")));\n"
        "appTrStatic(m_view, u\"sign_in\");\n"
        "lang.tr(\"ok\"); AppLang::instance().tr( \"retry\" );\n"
        "QObject::tr(\"Plain English\"); appTr(key);\n");
    // The last sample line adds nothing: "Plain English" begins with a capital, and appTr(key) has
    // no literal to read.
    EXPECT_EQ(literalKeys(sample), (QStringList{"save", "cancel", "sign_in", "ok", "retry"}));
}

// Scans the source text for literal keys, because a misspelt key does not fail at run time: the
// lookup just returns the key and the user sees it. Keys that are held in variables are outside
// its reach.
TEST(LangTable, EveryKeyTheCodeAsksForExists)
{
    QStringList missing;
    for (const char *root : {VK_APP_SOURCE_DIR, VK_TOOLS_SOURCE_DIR}) {
        QDirIterator it(QString::fromUtf8(root), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            // An unreadable source file stops the test, since skipping it would hide its keys.
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName();
            for (const QString &key : literalKeys(QString::fromUtf8(file.readAll()))) {
                // Misses are collected with their file names and reported together, so one run
                // shows all of them.
                if (lang::rowOf(key) < 0)
                    missing.append(file.fileName() + u": " + key);
            }
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(u'\n');
}
