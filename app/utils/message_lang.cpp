/*
 * Writes the payment reminder, its balance sentence and the statement labels in one of four
 * languages, and keeps the chosen code in the preference store. load() and setLang() write
 * _cached, the shared state from which the text functions take their language. columnOf() turns
 * that code into a column, which indexes the tables and selects the case in the switches. A
 * further language therefore needs an entry in every table and a case in every switch.
 */
#include "app/utils/message_lang.h"

#include "app/utils/diagnostics.h"
#include "app/utils/lang/lang_table.h"

#include "platform/preference_store.h"
#include "platform/services.h"

#include <array>
#include <exception>

namespace vk {

namespace {

constexpr const char *kPrefKey = "payment_msg_lang";

using Column = lang::Language;
using enum lang::Language;

// Any other code writes English.
Column columnOf(const QString &code)
{
    const int index = lang::languageIndex(code);
    return index < 0 ? En : static_cast<Column>(index);
}

bool isSupported(const QString &code)
{
    return lang::languageIndex(code) >= 0;
}

struct Label {
    QStringView key;
    // Indexed by Column, so the texts must stand in the order of lang::Language: English, Bengali,
    // Arabic, Hindi.
    std::array<QStringView, 4> text;
};

constexpr std::array kLabels{
    Label{u"date", {u"Date", u"তারিখ", u"التاريخ", u"तारीख"}},
    Label{u"type", {u"Type", u"ধরন", u"النوع", u"प्रकार"}},
    Label{u"category", {u"Category", u"ক্যাটাগরি", u"الفئة", u"श्रेणी"}},
    Label{u"period", {u"Period", u"সময়কাল", u"الفترة", u"अवधि"}},
    Label{u"total_received", {u"Total Received", u"মোট প্রাপ্তি", u"إجمالي المستلم", u"कुल प्राप्त"}},
    Label{u"total_given", {u"Total Given", u"মোট প্রদান", u"إجمالي المعطى", u"कुल दिया गया"}},
    Label{u"all", {u"All", u"সব", u"الكل", u"सभी"}},
    Label{u"received", {u"Received", u"প্রাপ্তি", u"تم الاستلام", u"प्राप्त"}},
    Label{u"given", {u"Given", u"প্রদান", u"تم الإعطاء", u"दिया गया"}},
    Label{u"today", {u"Today", u"আজ", u"اليوم", u"आज"}},
    Label{u"this_month", {u"This Month", u"এই মাস", u"هذا الشهر", u"इस महीने"}},
};

constexpr std::array<QStringView, 4> kTitles{
    u"Varno Kelto - Payment Reminder",
    u"Varno Kelto - পেমেন্ট রিমাইন্ডার",
    u"Varno Kelto - تذكير بالدفع",
    u"Varno Kelto - भुगतान अनुस्मारक",
};

constexpr std::array<QStringView, 4> kPartyWords{u"Party", u"পার্টি", u"الطرف", u"पार्टी"};

} // namespace

QCoro::Task<> MessageLang::load()
{
    try {
        co_await load(preferences());
    } catch (const std::exception &) {
        // The overload handles a failed read itself; this catch covers preferences() throwing
        // before the overload is entered.
        _cached = QStringLiteral("en");
    }
}

QCoro::Task<> MessageLang::load(PreferenceStore &store)
{
    try {
        // The stored code is kept even when unknown: "fr" would stay in _cached, and columnOf()
        // would then choose English.
        const std::optional<QString> saved = store.getString(QString::fromLatin1(kPrefKey));
        _cached = saved ? *saved : QStringLiteral("en");
    } catch (const std::exception &) {
        _cached = QStringLiteral("en");
    }
    // Nothing is awaited in this body; the co_return is what makes it a coroutine.
    co_return;
}

QCoro::Task<> MessageLang::setLang(QString code)
{
    if (!isSupported(code))
        co_return;
    // Set here as well as in the overload, so the choice takes effect even if preferences()
    // throws.
    _cached = code;
    try {
        co_await setLang(code, preferences());
    } catch (const std::exception &e) {
        // The language still applies to this run.
        diag(QStringLiteral("[Lang] language not saved: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> MessageLang::setLang(QString code, PreferenceStore &store)
{
    if (!isSupported(code))
        co_return;
    _cached = code;
    try {
        store.setString(QString::fromLatin1(kPrefKey), code);
    } catch (const std::exception &e) {
        // The language still applies to this run.
        diag(QStringLiteral("[Lang] language not saved: ") + QString::fromUtf8(e.what()));
    }
}

// Reads the code once and hands the same copy to balanceLine(), so title, party word and sentence
// agree on the language.
QString MessageLang::paymentMessage(const QString &amount, const QString &partyName, double balance)
{
    const QString lang = _cached;
    const Column c = columnOf(lang);
    return u'*' + kTitles[c].toString() + u"*\n" + kPartyWords[c].toString() + u": " + partyName
        + u"\n\n" + balanceLine(amount, balance, lang);
}

QString MessageLang::balanceLine(const QString &amount, double balance,
                                 const std::optional<QString> &lang)
{
    // Only a missing lang falls back to _cached; an unknown code passed in gives English.
    const Column c = columnOf(lang.value_or(_cached));
    // NaN compares false both ways and -0.0 is not below 0: both read as settled.
    if (balance > 0) {
        switch (c) {
        case Bn: return u"আপনার কাছ থেকে আমি এই টাকাটা সর্বশেষ পাওনা আছি, " + amount;
        case Ar: return u"لم أستلم منك بعد مبلغ " + amount + u"،";
        case Hi: return u"मुझे आपसे " + amount + u" प्राप्त करना बाकी है,";
        // English leaves the switch for the return below it, so every column ends in a sentence.
        case En: break;
        }
        return u"I am yet to receive " + amount + u" from you,";
    }
    if (balance < 0) {
        switch (c) {
        case Bn: return u"আপনার কাছে আমি দেনা আছি, " + amount;
        case Ar: return u"أنا مدين لك بمبلغ " + amount + u"،";
        case Hi: return u"मैं आपका " + amount + u" ऋणी हूँ,";
        case En: break;
        }
        return u"I owe you " + amount + u",";
    }
    switch (c) {
    case Bn: return QStringLiteral("আপনার সাথে আমার হিসাব এই পর্যন্ত সমাপ্তি করা হলো।");
    case Ar: return QStringLiteral("تم تسوية حسابنا حتى هذه اللحظة.");
    case Hi: return QStringLiteral("हमारा खाता इस बिंदु तक व्यवस्थित है।");
    case En: break;
    }
    return QStringLiteral("Our account is settled up to this point.");
}

// Scans the short table from the top. The comparison is case-sensitive: "date" is translated,
// while "Date" comes back as it is.
QString MessageLang::label(const QString &key)
{
    const Column c = columnOf(_cached);
    for (const Label &l : kLabels) {
        if (key == l.key)
            return l.text[c].toString();
    }
    return key;
}

// Depends on the code passed in, not on _cached, so the caller must pass the language its text was
// written in.
Qt::LayoutDirection NativePdfSupport::getDirection(const QString &code)
{
    return code == u"ar" ? Qt::RightToLeft : Qt::LeftToRight;
}

} // namespace vk
