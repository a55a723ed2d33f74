/*
 * Makes up the complete input of a statement from fixed data, so the same language and number of
 * entries give the same figures. The party's details, notes and categories come from a table here,
 * while labels and headings are looked up in the interface text table. Entries are generated by
 * index, turned into rows, and the totals and balance are then derived from those rows, so the
 * three agree.
 */
#include "tools/statement_samples/sample_statement.h"

#include "app/utils/lang/lang_table.h"

#include <QDate>

namespace vk::samples {

namespace {

struct LanguageSample {
    const char *code;
    const char16_t *party;
    const char16_t *phone;
    const char16_t *address;
    const char16_t *symbol;
    const char16_t *notes[3];
    const char16_t *categories[2];
};

// The first entry is the fallback for unknown codes. The order differs from the text table's
// columns (en, bn, ar, hi), so a position here must not serve as a language index there.
const LanguageSample kLanguages[] = {
    {"en", u"North Store", u"+880 1711 000000", u"12 Lake Road, Dhaka", u"৳",
     {u"Rice and lentils", u"Cash paid at the counter", u""}, {u"Groceries", u"Transport"}},
    {"bn", u"রহিম ট্রেডার্স", u"+880 1711 000000", u"১২ লেক রোড, ঢাকা", u"৳",
     {u"চাল ও ডাল", u"কাউন্টারে নগদ পরিশোধ", u""}, {u"মুদি", u"পরিবহন"}},
    {"hi", u"राम किराना स्टोर", u"+91 98765 43210", u"12 झील मार्ग, दिल्ली", u"₹",
     {u"चावल और दाल", u"काउंटर पर नकद भुगतान", u""}, {u"किराना", u"परिवहन"}},
    {"ar", u"أحمد للتجارة", u"+971 50 000 0000", u"شارع البحيرة 12، دبي", u"﷼",
     {u"أرز وعدس", u"دفع نقدي عند الصندوق", u""}, {u"بقالة", u"نقل"}},
};

// A key without a row comes back as the key itself, so a missing label shows up in the document.
QString text(const char *key, int language)
{
    const qsizetype row = lang::rowOf(QAnyStringView(key));
    return row < 0 ? QString::fromLatin1(key) : lang::textAt(row, language).toString();
}

} // namespace

StatementDocumentInput sampleStatement(const QString &langCode, int entries)
{
    const LanguageSample *sample = &kLanguages[0];
    for (const auto &l : kLanguages)
        if (langCode == QLatin1String(l.code))
            sample = &l;
    // A negative index is raised to 0, the English column, matching the English fallback of the
    // sample above.
    const int language = std::max(0, lang::languageIndex(langCode));

    StatementDocumentInput in;
    in.messageLang = QLatin1String(sample->code);
    in.labels = StatementLabels::lookUp([&](const char *key) { return text(key, language); });
    in.businessName = QStringLiteral("Varno Kelto");
    in.headerLogo = bundledAppLogoBytes();
    in.footerLogo = in.headerLogo;
    in.userName = QStringLiteral("Karim Uddin");
    in.userMobile = QStringLiteral("+880 1811 111111");
    in.userEmail = QStringLiteral("karim@example.com");
    in.partyName = QString::fromUtf16(sample->party);
    in.partyPhone = QString::fromUtf16(sample->phone);
    in.partyAddress = QString::fromUtf16(sample->address);
    in.reportTime = QStringLiteral("16/12/2026 09:30:00 AM");
    in.typeText = text("all", language);
    in.periodText = text("all_time", language);
    in.currencySymbol = QString::fromUtf16(sample->symbol);

    QList<TransactionModel> transactions;
    const QDate first(2026, 1, 1);
    for (int i = 0; i < entries; ++i) {
        TransactionModel t;
        t.id = i + 1;
        // Dates repeat after 340 entries: index 339 falls on 6 December and 340 on 1 January
        // again. All therefore lie before the report time of 16 December 2026.
        t.dateStr = first.addDays(i % 340).toString(QStringLiteral("dd/MM/yyyy"));
        // Every third entry is a credit. The first three are 100 credit, 47.25 debit and 54.5
        // debit.
        if (i % 3 == 0)
            t.credit = 100 + (i % 7) * 12.5;
        else
            t.debit = 40 + (i % 5) * 7.25;
        // Steps in time with the credits: they take the first note, and every third entry has an
        // empty one.
        t.note = QString::fromUtf16(sample->notes[i % 3]);
        // Every fourth entry has no category, the first being index 3, so a statement of three
        // entries shows none of these.
        if (i % 4 != 3)
            t.categoryName = QString::fromUtf16(sample->categories[i % 2]);
        transactions.append(t);
    }
    StatementFilters filters;
    filters.sortOrder = StatementSortOrder::oldest;
    in.rows = statementRows(transactions, filters, QDateTime(QDate(2026, 12, 16), QTime(9, 30)));
    in.totals = statementTotals(in.rows);
    in.partyBalance = in.totals.balance();
    return in;
}

} // namespace vk::samples
