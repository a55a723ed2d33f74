/*
 * Fills the gallery's database with a sample user's parties, categories, ledger entries and notes,
 * and makes that user the signed-in one. The seeding is a callback given to sampleUser along with
 * a map that outlives the call; its wording comes from userAreaTexts, chosen by language code.
 * Parties and categories are inserted before the entries, which refer to them by id. Sign-in and
 * the loading of notes come after the seeding step, on every call. The tasks started here run to
 * their end through settle, so each step finds the previous one done.
 */
#pragma once

// Sample categories, entries and notes for the pages of the user's own area, one
// signed-in user per language in the gallery's scope.
#include "app/database/db_helper.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/providers/notes_provider.h"
#include "tools/gallery/gallery_registry.h"
#include "tools/gallery/gallery_samples.h"
#include "tools/gallery/shell_gallery.h"

#include <map>

namespace vk::gallery {

// Titles and contents are parallel lists: the insert loop counts the titles and reads the content
// at the same index, so each title needs a content. At least two categories are needed, since the
// sample entries use indexes 0 and 1.
struct UserAreaTexts {
    QStringList categories; // the first has entries in two currencies, the last none
    QString otherParty;
    QStringList noteTitles; // the third is left untitled
    QStringList noteContents;
};

inline UserAreaTexts userAreaTexts(const Sample &sample)
{
    if (sample.code == QLatin1String("bn"))
        return {{QStringLiteral("পণ্য"), QStringLiteral("ভাড়া"), QStringLiteral("বেতন")}, QStringLiteral("করিম স্টোর"),
                {QStringLiteral("বাজারের তালিকা"), QStringLiteral("সরবরাহকারী"), {}, QStringLiteral("মাসের হিসাব")},
                {QStringLiteral("চাল, ডাল, তেল"), QStringLiteral("ফোন করুন +880 1712 345678 অথবা www.example.com দেখুন."),
                 QStringLiteral("শুক্রবার দোকান বন্ধ"),
                 QStringLiteral("ভাড়া, বিদ্যুৎ, পানি, ইন্টারনেট, কর্মচারীর বেতন এবং পরিবহনের খরচ মাসের শেষে মিলিয়ে নিতে হবে। ")
                     .repeated(4)}};
    // Six notes here against four in the other languages, so code that walks the notes has to go
    // by the list's size.
    if (sample.code == QLatin1String("ar"))
        return {{QStringLiteral("بضائع"), QStringLiteral("إيجار"), QStringLiteral("راتب")}, QStringLiteral("متجر كريم"),
                {QStringLiteral("قائمة التسوق"), QStringLiteral("المورد"), {}, QStringLiteral("حساب الشهر"),
                 QStringLiteral("Supplier call"), QStringLiteral("الدفعة")},
                {QStringLiteral("أرز، عدس، زيت"), QStringLiteral("اتصل على +971 50 123 4567 أو زر www.example.com."),
                 QStringLiteral("المتجر مغلق يوم الجمعة"),
                 QStringLiteral("يجب مطابقة الإيجار والكهرباء والماء والإنترنت ورواتب الموظفين ومصاريف النقل في نهاية الشهر. ")
                     .repeated(4),
                 // A note all in Latin letters, and an amount with a thousands separator.
                 QStringLiteral("Call +880 1711-000000 at 10:30, see www.example.org."),
                 QStringLiteral("ادفع 2,500 قبل الجمعة.")}};
    if (sample.code == QLatin1String("hi"))
        return {{QStringLiteral("सामान"), QStringLiteral("किराया"), QStringLiteral("वेतन")}, QStringLiteral("करीम स्टोर"),
                {QStringLiteral("खरीदारी की सूची"), QStringLiteral("आपूर्तिकर्ता"), {}, QStringLiteral("महीने का हिसाब")},
                {QStringLiteral("चावल, दाल, तेल"), QStringLiteral("कॉल करें +91 98765 43210 या www.example.com देखें."),
                 QStringLiteral("शुक्रवार को दुकान बंद"),
                 QStringLiteral("किराया, बिजली, पानी, इंटरनेट, कर्मचारियों का वेतन और परिवहन का खर्च महीने के अंत में मिलाना है। ")
                     .repeated(4)}};
    // Reached for every code not matched above, so an unknown language gets the English texts.
    return {{QStringLiteral("Goods"), QStringLiteral("Rent"), QStringLiteral("Salary")}, QStringLiteral("Karim Store"),
            {QStringLiteral("Shopping list"), QStringLiteral("Supplier"), {}, QStringLiteral("Month end")},
            {QStringLiteral("Rice, lentils, oil"), QStringLiteral("Call +880 1712 345678 or see www.example.com."),
             QStringLiteral("Shop closed on Friday"),
             QStringLiteral("Rent, power, water, internet, staff wages and transport all have to be checked at the end of the month. ")
                 .repeated(4)}};
}

// Signs the language's sample user in and loads its ledger and notes.
inline void useUserAreaSample(const Sample &sample)
{
    // Being static in an inline function, this is one map for the whole program, even when several
    // source files include the header.
    static std::map<QString, qint64> users;
    AppScope &scope = galleryScope();
    DBHelper &db = scope.db();
    // The lambda's parameter hides the outer constant of the same name, which has no value yet
    // while the callback runs; inside, only the id passed in counts.
    const qint64 user = sampleUser(users, sample.code, 51, [&](qint64 user) {
        const UserAreaTexts t = userAreaTexts(sample);
        QList<qint64> parties;
        // Paired with the names by index: the two parties differ in currency, which is what gives
        // the first category entries in two currencies.
        const qint64 currencyOf[] = {16, 209};
        const QString names[] = {sample.partyName, t.otherParty};
        for (int i = 0; i < 2; ++i)
            parties.append(settle(db.insertParty({.userId = user, .name = names[i], .currencyId = currencyOf[i]})));
        const QList<qint64> categories = insertSampleCategories(db, user, t.categories);
        struct Row {
            int party, category;
            double credit, debit;
        };
        // Party and category are positions in the lists above, not database ids. Category 0 gets
        // 15000 credit from party 0, then 320.5 credit and 20 debit from party 1, so 300.5 net in
        // the second currency. Category 1 gets a single debit of 4200, and category 2 is never
        // used.
        const Row rows[] = {{0, 0, 15000, 0}, {1, 0, 320.5, 0}, {1, 0, 0, 20}, {0, 1, 0, 4200}};
        for (const Row &r : rows) {
            TransactionModel e;
            e.userId = user;
            e.partyId = parties[r.party];
            e.categoryId = categories[r.category];
            e.credit = r.credit;
            e.debit = r.debit;
            // Both date fields must name the same day, here 3 February 2025; the second is written
            // day first.
            e.transDatetime = QStringLiteral("2025-02-03 09:00:00");
            e.dateStr = QStringLiteral("03/02/2025");
            settle(db.insertTransaction(e));
        }
        for (int i = 0; i < t.noteTitles.size(); ++i) {
            NoteModel n;
            n.userId = user;
            // An untitled note keeps the title NoteModel starts with instead of being given an
            // empty one.
            if (!t.noteTitles[i].isEmpty())
                n.title = t.noteTitles[i];
            n.content = t.noteContents[i];
            // Pins the second note only, the one whose content holds a phone number and a web
            // address.
            n.pined = i == 1 ? 1 : 0;
            // The literal 0 before the day fits up to nine notes. For i = 0 this gives 01 Mar
            // 2025, 02:07 PM, the same moment as createdAt below, 2025-03-01 14:07.
            n.noteDate = QStringLiteral("0%1 Mar 2025, 02:07 PM").arg(i + 1);
            n.createdAt = QStringLiteral("2025-03-0%1 14:07:00.000000").arg(i + 1);
            settle(db.insertNote(n));
        }
    });
    UserModel u;
    u.id = user;
    u.name = sample.partyName;
    u.email = QStringLiteral("gallery@example.com");
    signInSample(u);
    settle(scope.notes().loadNotes(user));
}

} // namespace vk::gallery
