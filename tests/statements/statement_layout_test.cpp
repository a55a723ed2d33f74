/*
 * Checks the statement layout as data: a sample input goes through buildStatementDocument, and the
 * tests read the texts, lines and images placed on the pages. The first tests cover choices made
 * beneath the layout, namely font role, substitute font and amount text. The middle ones vary the
 * input and check page breaks, direction, optional lines and logos. The last follow a continuous
 * sheet or a widget through buildRasterDocument into JPEG strips. The font loader outlives a test,
 * so the test that replaces it also has to reset it.
 */
#include "app/screens/statements/document/statement_document.h"
#include "app/screens/statements/document/statement_raster.h"
#include "tools/statement_samples/sample_statement.h"
#include "tests/support/bidi_order.h"

#include <QPainter>
#include <QRegularExpression>
#include <QWidget>
#include <QSet>

#include <gtest/gtest.h>

namespace vk {
namespace {

// Comes to 807.7168, the lowest edge a table row may reach on a printed page; the footer has to
// start below it. The continuous sheet is not held to this limit.
constexpr qreal kBodyBottom = 841.89 - 14.1732 - 20;

// The pointers lead into page.texts, so they hold only while the document lives unchanged. They
// keep the order in which the layout added the texts, and callers index on that: heading[0] is the
// serial column, totals[3] the balance.
QList<const DocText *> textsOf(const DocPage &page, DocPart part)
{
    QList<const DocText *> out;
    for (const DocText &t : page.texts)
        if (t.part == part)
            out.append(&t);
    return out;
}

// Compares the whole text, not a part of it, and returns the first hit. Null means the text is
// absent, which some tests expect. The page index must exist.
const DocText *findText(const StatementDocument &doc, const QString &text, int page = 0)
{
    for (const DocText &t : doc.pages[page].texts)
        if (t.text == text)
            return &t;
    return nullptr;
}

// In these cases a Bengali, Devanagari or Arabic character settles the role, and the language
// counts for text without one: "রহিম" stays bengali in an English message, while "North Store"
// turns bengali under "bn". A mix of Bengali and Devanagari goes to bengali even under "ar". The ﷼
// sign lies outside the Arabic block, so "12.50 ﷼" keeps the role of its language.
TEST(StatementFonts, RoleByScriptThenMessageLanguage)
{
    struct Case {
        const char *text, *lang;
        FontRole role;
    };
    const Case cases[] = {
        {"North Store", "en", FontRole::helvetica}, {"রহিম", "en", FontRole::bengali},
        {"राम", "en", FontRole::devanagari},         {"أحمد", "en", FontRole::arabic},
        {"৳12.50", "en", FontRole::bengali},         {"North Store", "bn", FontRole::bengali},
        {"North Store", "hi", FontRole::devanagari}, {"North Store", "ar", FontRole::arabic},
        {"রহিম राम", "ar", FontRole::bengali},       {"12.50 د.إ", "en", FontRole::arabic}, {"12.50 ﷼", "en", FontRole::helvetica},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fontRoleFor(QString::fromUtf8(c.text), QString::fromUtf8(c.lang)), c.role) << c.text;
    EXPECT_EQ(fontFamilyFor(FontRole::helvetica, false), "Liberation Sans");
}

// Each case hides some font files and names the role and weight that must stand in. Bold Arabic
// falls to bold Bengali, but with both the Devanagari and Bengali bold files gone, a bold request
// gets regular Bengali. With regular Arabic and Bengali gone, helvetica is what remains. Both
// sides of the comparison are resolved under the same loader.
TEST(StatementFonts, MissingFilesFallAlongTheSubstituteChain)
{
    struct Case {
        QSet<QString> missing;
        FontRole role;
        bool bold;
        FontRole standsIn;
        bool standsInBold;
    };
    const Case cases[] = {
        {{"assets/fonts/Amiri-Regular.ttf"}, FontRole::arabic, false, FontRole::bengali, false},
        {{"assets/fonts/Amiri-Bold.ttf"}, FontRole::arabic, true, FontRole::bengali, true},
        {{"assets/fonts/Hind-Bold.ttf", "assets/fonts/HindSiliguri-Bold.ttf"}, FontRole::devanagari, true,
         FontRole::bengali, false},
        {{"assets/fonts/HindSiliguri-Regular.ttf", "assets/fonts/Amiri-Regular.ttf"}, FontRole::arabic, false,
         FontRole::helvetica, false},
    };
    const QString liberation = fontFamilyFor(FontRole::helvetica, false);
    for (const Case &c : cases) {
        const QSet<QString> missing = c.missing;
        QHash<QString, QString> known;
        setDocumentFontLoader({});
        for (FontRole r : {FontRole::bengali, FontRole::devanagari, FontRole::arabic})
            known.insert(QString::number(int(r)), fontFamilyFor(r, false));
        // The set is captured by value because the loader stays installed after this iteration's
        // set is gone, until the next call replaces it.
        setDocumentFontLoader([missing](const QString &asset) -> std::optional<QString> {
            if (missing.contains(asset))
                return std::nullopt;
            return asset; // a family per file, so each substitution shows
        });
        EXPECT_EQ(fontFamilyFor(c.role, c.bold), fontFamilyFor(c.standsIn, c.standsInBold))
            << c.missing.values().join(',').toStdString();
    }
    // An empty loader brings the usual fonts back for the tests that follow. The two checks below
    // show that no substitute has stuck.
    setDocumentFontLoader({});
    EXPECT_EQ(fontFamilyFor(FontRole::helvetica, false), liberation);
    EXPECT_EQ(fontFamilyFor(FontRole::arabic, false), "Amiri");
}

TEST(StatementAmounts, SymbolFirstLeftToRightNumberFirstRightToLeft)
{
    EXPECT_EQ(statementAmount(QStringLiteral("৳"), 12.5, false), "৳12.50");
    EXPECT_EQ(statementAmount(QStringLiteral("৳"), 12.5, true), "12.50 ৳");
    // In binary floating point this sum is about 5.6e-17 rather than zero, and must still print as
    // a plain zero.
    EXPECT_EQ(statementAmount(QStringLiteral("৳"), 0.1 + 0.2 - 0.3, false), "৳0.00");
    // Either an Arabic language or an Arabic symbol turns the figures: ৳ stays left to right under
    // "bn" and turns under "ar", while د.إ turns even under "en".
    EXPECT_FALSE(rightToLeftFigures(QStringLiteral("৳"), QStringLiteral("bn")));
    EXPECT_TRUE(rightToLeftFigures(QStringLiteral("৳"), QStringLiteral("ar")));
    EXPECT_TRUE(rightToLeftFigures(QStringLiteral("د.إ"), QStringLiteral("en")));
}

// The serials are gathered page after page and must equal 1 to 300, so a row that is lost,
// repeated or out of order at a page break fails the test. The run in Arabic shows that mirroring
// the columns does not disturb the breaks.
TEST(StatementLayout, EveryPageHasTheHeadingFirstTheFooterAndRowsOnce)
{
    for (const char *lang : {"en", "ar"}) {
        SCOPED_TRACE(lang);
        const StatementDocumentInput in = samples::sampleStatement(QLatin1String(lang), 300);
        const StatementDocument doc = buildStatementDocument(in);
        ASSERT_GT(doc.pages.size(), 5);
        QList<int> serials;
        for (int p = 0; p < doc.pages.size(); ++p) {
            SCOPED_TRACE(p);
            const DocPage &page = doc.pages[p];
            const auto heading = textsOf(page, DocPart::heading);
            ASSERT_EQ(heading.size(), 6);
            // Heading texts may end at different heights, so the lowest edge among them is what
            // each row has to clear.
            qreal headingBottom = 0;
            for (const DocText *t : heading)
                headingBottom = std::max(headingBottom, t->rect.bottom());
            for (const DocText *t : textsOf(page, DocPart::cell)) {
                EXPECT_GT(t->rect.top(), headingBottom);
                EXPECT_LE(t->rect.bottom(), kBodyBottom);
                if (t->column == 0)
                    serials.append(t->text.toInt());
            }
            const auto footer = textsOf(page, DocPart::footer);
            ASSERT_EQ(footer.size(), 1);
            EXPECT_EQ(footer[0]->text, "VARNO KELTO");
            EXPECT_GT(footer[0]->rect.top(), kBodyBottom);
        }
        QList<int> expected;
        for (int i = 1; i <= 300; ++i)
            expected.append(i);
        EXPECT_EQ(serials, expected);
        EXPECT_EQ(textsOf(doc.pages.back(), DocPart::totals).size(), 4);
    }
}

// When the rows fill a page exactly, the totals need a new page, and at least one row has to move
// there with them. Trying each length from 1 to 60 meets that case without knowing the row height.
TEST(StatementLayout, TheLastPageNeverHoldsOnlyTheHeadingAndTheTotals)
{
    // Lengths that fill pages in every way: somewhere the last row ends a page exactly.
    for (int rows = 1; rows <= 60; ++rows) {
        const StatementDocument doc = buildStatementDocument(samples::sampleStatement(QStringLiteral("en"), rows));
        const DocPage &last = doc.pages.back();
        ASSERT_EQ(textsOf(last, DocPart::totals).size(), 4) << rows;
        // Starting values that any real text replaces. On a page without rows, rowBottom would
        // stay 0 and pass the comparison below, so the check for an empty cell list has to catch
        // that case.
        qreal rowBottom = 0, totalsTop = 1e9;
        for (const DocText *t : textsOf(last, DocPart::cell))
            rowBottom = std::max(rowBottom, t->rect.bottom());
        for (const DocText *t : textsOf(last, DocPart::totals))
            totalsTop = std::min(totalsTop, t->rect.top());
        EXPECT_FALSE(textsOf(last, DocPart::cell).isEmpty()) << rows << " rows: the last page has only the totals";
        EXPECT_LT(rowBottom, totalsTop) << rows;
    }
}

TEST(StatementLayout, TheOnScreenTitleIsBoldAndUnderlined)
{
    const StatementDocumentInput in = samples::sampleStatement(QStringLiteral("en"), 3);
    const StatementDocument screen = buildStatementDocument(in, {.continuous = true, .width = 600});
    const DocText *title = findText(screen, in.labels.statementReport);
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->bold);
    // An underline here is a nearly level line, longer than 20, between the middle of the title
    // and 2 units below its box. The length keeps out short strokes, and the vertical limits keep
    // out lines elsewhere on the sheet.
    bool underlined = false;
    for (const DocLine &l : screen.pages[0].lines)
        underlined = underlined
                     || (qAbs(l.line.y1() - l.line.y2()) < 0.01 && l.line.y1() > title->rect.center().y()
                         && l.line.y1() <= title->rect.bottom() + 2 && l.line.length() > 20);
    EXPECT_TRUE(underlined);
    // The printed text document keeps a plain bold title.
    const StatementDocument pdf = buildStatementDocument(in);
    const DocText *printed = findText(pdf, in.labels.statementReport);
    ASSERT_NE(printed, nullptr);
    for (const DocLine &l : pdf.pages[0].lines)
        EXPECT_FALSE(l.line.y1() > printed->rect.top() && l.line.y1() <= printed->rect.bottom() + 2);
}

// The page direction and the column order follow the language alone, while the alignment of
// figures follows the language or the currency symbol. So "en" with د.إ keeps the serial column at
// the left but sets the figures to the right.
TEST(StatementLayout, RightToLeftPageMirrorsColumnsAndAlignsFiguresRight)
{
    struct Case {
        const char *lang, *symbol;
        bool slAtRight;
        Qt::Alignment figures;
    };
    const Case cases[] = {
        {"en", "৳", false, Qt::AlignHCenter},
        {"en", "د.إ", false, Qt::AlignRight},
        {"en", "﷼", false, Qt::AlignHCenter}, // outside the Arabic block
        {"ar", "৳", true, Qt::AlignRight},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.lang) + c.symbol);
        StatementDocumentInput in = samples::sampleStatement(QLatin1String(c.lang), 3);
        in.currencySymbol = QString::fromUtf8(c.symbol);
        const StatementDocument doc = buildStatementDocument(in);
        EXPECT_EQ(doc.direction, c.slAtRight ? Qt::RightToLeft : Qt::LeftToRight);
        const auto heading = textsOf(doc.pages[0], DocPart::heading);
        // The serial heading comes first in the list in both directions; mirroring changes its
        // position, not its place in the list.
        const DocText *sl = heading[0];
        ASSERT_EQ(sl->text, "Sl");
        // Comparing with the flag covers both directions at once: the serial column must be to the
        // right of all the others when mirrored, and to the right of none otherwise.
        for (const DocText *t : heading.mid(1))
            EXPECT_EQ(sl->rect.left() > t->rect.left(), c.slAtRight) << t->text.toStdString();
        for (const DocText *t : textsOf(doc.pages[0], DocPart::cell)) {
            // Columns from 3 on hold the figures. The mask drops the vertical flags, which would
            // otherwise spoil the comparison.
            if (t->column >= 3)
                EXPECT_EQ(t->align & Qt::AlignHorizontal_Mask, c.figures);
        }
        // The user's name stands at the leading edge.
        const DocText *user = findText(doc, QStringLiteral("KARIM UDDIN"));
        ASSERT_TRUE(user);
        EXPECT_EQ(user->align & Qt::AlignHorizontal_Mask, c.slAtRight ? Qt::AlignRight : Qt::AlignLeft);
        EXPECT_EQ(user->rect.left() < 20, !c.slAtRight);
        EXPECT_EQ(user->rect.right() > 575, c.slAtRight);
    }
}

// The two balances come from separate inputs in different units: partyBalance is a double in whole
// currency units, the totals are integer cents. In the second case -60 gives "Payable" with
// ৳60.00, the word standing for the sign, while 4000 cents give ৳40.00 Cr. The signs are opposite,
// so taking the wrong source would show. A zero net reads as Cr.
TEST(StatementLayout, StatusBoxTakesThePartyBalanceAndTotalsTheFilteredNet)
{
    struct Case {
        double party;
        qint64 net;
        const char *status, *boxAmount, *totalsBalance;
    };
    const Case cases[] = {
        {0.1 + 0.2 - 0.3, 0, "Settled", "৳0.00", "৳0.00 Cr"},
        {-60, 4000, "Payable", "৳60.00", "৳40.00 Cr"},
        {25.5, -100, "Receivable", "৳25.50", "৳1.00 Dr"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        StatementDocumentInput in = samples::sampleStatement(QStringLiteral("en"), 3);
        in.partyBalance = c.party;
        // With nothing received, the given amount and the balance both equal the net, so the three
        // totals agree with each other.
        in.totals.receivedCents = 0;
        in.totals.givenCents = c.net;
        in.totals.balanceCents = c.net;
        const StatementDocument doc = buildStatementDocument(in);
        EXPECT_TRUE(findText(doc, QString::fromUtf8(c.status)));
        EXPECT_TRUE(findText(doc, QString::fromUtf8(c.boxAmount)));
        const auto totals = textsOf(doc.pages.back(), DocPart::totals);
        ASSERT_EQ(totals.size(), 4);
        EXPECT_EQ(totals[0]->text, "TOTAL");
        EXPECT_EQ(totals[3]->text, QString::fromUtf8(c.totalsBalance));
    }
}

// On the printed page the user's labels stay even with nothing after them, hence the searches for
// "Mobile: " and "Email: " with a trailing space. The party's lines disappear, both for a phone
// that is not set and for an address that is an empty string.
TEST(StatementLayout, UserLinesAlwaysPartyLinesOnlyWithAValue)
{
    StatementDocumentInput in = samples::sampleStatement(QStringLiteral("en"), 3);
    in.userMobile.clear();
    in.userEmail.clear();
    in.partyPhone.reset();
    in.partyAddress = QString();
    in.selectedCategory = QStringLiteral("Groceries");
    const StatementDocument doc = buildStatementDocument(in);
    EXPECT_TRUE(findText(doc, QStringLiteral("Mobile: ")));
    EXPECT_TRUE(findText(doc, QStringLiteral("Email: ")));
    EXPECT_TRUE(findText(doc, QStringLiteral("Transaction Type: All | Category: Groceries | Date: All Time")));
    // The plus sign tells a party phone apart from the user's bare "Mobile: " line, which is
    // expected on this page.
    int partyLines = 0;
    for (const DocText &t : doc.pages[0].texts)
        partyLines += t.text.startsWith(QLatin1String("Mobile: +")) || t.text.startsWith(QLatin1String("Address:"));
    EXPECT_EQ(partyLines, 0);
    // The on-screen report shows the user's lines only with a value.
    const StatementDocument screen = buildStatementDocument(in, {.continuous = true, .width = 600});
    EXPECT_FALSE(findText(screen, QStringLiteral("Mobile: ")));
    EXPECT_FALSE(findText(screen, QStringLiteral("Email: ")));
    EXPECT_EQ(screen.pageSize.width(), 600);
}

// In a right-to-left line the bidirectional algorithm can reorder groups of digits parted by
// spaces, so "+880 1811 111111" could appear with its groups reversed. The stored text would still
// look right, which is why the drawn order is checked.
TEST(StatementLayout, PhoneNumbersAddressesAndTimesKeepTheirOrderInEveryLanguage)
{
    const QStringList data{QStringLiteral("+880 1811 111111"), QStringLiteral("karim@example.com"),
                           QStringLiteral("16/12/2026 09:30:00 AM"), QStringLiteral("01711-000111")};
    for (const char *lang : {"ar", "en", "bn"}) {
        StatementDocumentInput in = samples::sampleStatement(QLatin1String(lang), 3);
        // Just the party phone is set here; the other three strings have to be present in the
        // sample input. If the sample changes, the search below finds no line and the test stops
        // there.
        in.partyPhone = data[3];
        // The printed page and the on-screen report.
        for (const StatementDocument &doc :
             {buildStatementDocument(in), buildStatementDocument(in, {.continuous = true, .width = 600})}) {
            for (const QString &datum : data) {
                const DocText *line = nullptr;
                for (const DocText &t : doc.pages[0].texts)
                    if (t.text.contains(datum))
                        line = &t;
                ASSERT_NE(line, nullptr) << lang << " " << datum.toStdString();
                EXPECT_TRUE(test::drawnInItsOwnOrder(line->text, datum, doc.direction))
                    << lang << ": " << line->text.toStdString();
            }
        }
    }
}

// The direction is read from the cursor positions inside each address, name and note: Latin text
// has to advance to the right even in an Arabic line, Arabic text to the left.
TEST(StatementLayout, AddressesNamesAndNotesKeepTheirOwnDirectionInAnArabicStatement)
{
    // The edges between the characters of datum in line laid out right to left (the
    // edges at its ends belong to its neighbours too).
    auto edges = [](const QString &line, const QString &datum) {
        // The datum has to occur in the line; the caller makes sure by picking a line that
        // contains it.
        const int at = int(line.indexOf(datum));
        QTextLayout layout(line, QFont());
        QTextOption option;
        option.setTextDirection(Qt::RightToLeft);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine text = layout.createLine();
        // A very large width keeps the text on one line, so all positions can be compared along
        // the same axis. The line may be created only between beginLayout and endLayout.
        text.setLineWidth(1e6);
        layout.endLayout();
        QList<qreal> x;
        // Takes the inner edges: a datum of n characters gives n - 1 positions.
        for (int i = at + 1; i < at + int(datum.size()); ++i)
            x.append(text.cursorToX(i));
        return x;
    };
    struct Case {
        const char16_t *address, *name, *note;
        bool latin;
    };
    const Case cases[] = {{u"12 Lake Road, Dhaka", u"North Store 2", u"2 bags of rice", true},
                          {u"شارع البحيرة 12، دبي", u"متجر الشمال 2", u"كيسان من الأرز", false}};
    for (const Case &c : cases) {
        StatementDocumentInput in = samples::sampleStatement(QStringLiteral("ar"), 3);
        in.partyAddress = QString::fromUtf16(c.address);
        in.partyName = QString::fromUtf16(c.name);
        in.rows[0].transaction.note = QString::fromUtf16(c.note);
        // The printed page and the on-screen report.
        for (const StatementDocument &doc :
             {buildStatementDocument(in), buildStatementDocument(in, {.continuous = true, .width = 600})}) {
            for (const QString &datum : {*in.partyAddress, in.partyName, QString(*in.rows[0].transaction.note)}) {
                const DocText *line = nullptr;
                for (const DocText &t : doc.pages[0].texts)
                    if (t.text.contains(datum))
                        line = &t;
                ASSERT_NE(line, nullptr) << datum.toStdString();
                const QList<qreal> x = edges(line->text, datum);
                // For Latin text each edge must lie strictly to the right of the one before;
                // adjacent_find looks for the first pair that breaks this, and finding none
                // passes. For Arabic just the two outermost edges are compared, because digits
                // such as the 12 in the address still run left to right inside the text.
                if (c.latin)
                    EXPECT_EQ(std::adjacent_find(x.begin(), x.end(), std::greater_equal<>()), x.end()) << line->text.toStdString();
                else
                    EXPECT_GT(x.first(), x.last()) << line->text.toStdString();
            }
        }
    }
}

// An address of 150 lines cannot fit on one page, so the header itself has to break. Nothing but
// the footer may pass the body limit, each page still gets its footer, and no address line or row
// may be lost or repeated.
TEST(StatementLayout, AHeaderTallerThanAPageRunsOn)
{
    StatementDocumentInput in = samples::sampleStatement(QStringLiteral("en"), 5);
    QStringList address;
    for (int i = 1; i <= 150; ++i)
        address.append(QStringLiteral("Building %1").arg(i));
    in.partyAddress = address.join(QLatin1Char('\n'));
    const StatementDocument doc = buildStatementDocument(in);
    ASSERT_GE(doc.pages.size(), 2);
    int addressLines = 0, serials = 0;
    for (const DocPage &page : doc.pages) {
        for (const DocText &t : page.texts) {
            if (t.part != DocPart::footer)
                EXPECT_LE(t.rect.bottom(), kBodyBottom) << t.text.toStdString();
            // The first address line starts with its label and the rest with "Building ", so both
            // beginnings are counted. A text adds one at most.
            addressLines += t.text.startsWith(QLatin1String("Building ")) || t.text.startsWith(QLatin1String("Address: "));
            serials += t.part == DocPart::cell && t.column == 0;
        }
        EXPECT_EQ(textsOf(page, DocPart::footer).size(), 1);
    }
    EXPECT_EQ(addressLines, 150);
    EXPECT_EQ(serials, 5);
    // The table starts under its heading on the page where the header ends.
    const DocPage &last = doc.pages.back();
    EXPECT_EQ(textsOf(last, DocPart::heading).size(), 6);
}

// A single row taller than the space left has to continue on the next page. The test follows the
// row by its number and checks that its note lines all arrive in order, across the break.
TEST(StatementLayout, ATallNoteIsSplitAcrossPagesUnderTheHeading)
{
    StatementDocumentInput in = samples::sampleStatement(QStringLiteral("en"), 30);
    QStringList note;
    for (int i = 1; i <= 40; ++i)
        note.append(QStringLiteral("Line %1: rice, lentils, cooking oil, sugar, flour, salt, tea and soap "
                                   "delivered to the shop by the morning van and paid in part").arg(i));
    // Index 20 is the row that the layout numbers 21, as rows in the document count from 1.
    in.rows[20].transaction.note = note.join(QLatin1Char('\n'));
    const StatementDocument doc = buildStatementDocument(in);

    // Filled while going through the pages in order, so the second entry is the page where the row
    // continues.
    QList<int> pagesOfRow;
    QStringList starts;
    // Matches where a numbered note line begins, with or without the category in front. The
    // wrapped rest of a long line does not match, so each of the 40 lines is collected once
    // however it is wrapped.
    const QRegularExpression lineStart(QStringLiteral("^(?:Groceries: )?(Line \\d+):"));
    for (int p = 0; p < doc.pages.size(); ++p) {
        for (const DocText &t : doc.pages[p].texts) {
            if (t.row != 21)
                continue;
            EXPECT_LE(t.rect.bottom(), kBodyBottom);
            if (!pagesOfRow.contains(p))
                pagesOfRow.append(p);
            const auto m = lineStart.match(t.text);
            if (t.column == 2 && m.hasMatch())
                starts.append(m.captured(1));
        }
    }
    EXPECT_GE(pagesOfRow.size(), 2);
    QStringList expected;
    for (int i = 1; i <= 40; ++i)
        expected.append(QStringLiteral("Line %1").arg(i));
    EXPECT_EQ(starts, expected);
    // The serial stands once, on the row's first page; the next page repeats the heading.
    int serials = 0;
    for (const DocPage &page : doc.pages)
        for (const DocText &t : page.texts)
            serials += t.row == 21 && t.column == 0;
    EXPECT_EQ(serials, 1);
    EXPECT_EQ(textsOf(doc.pages[pagesOfRow[1]], DocPart::heading).size(), 6);
}

// Bytes that do not decode as a picture count the same as no bytes: the single image left in that
// case is the footer's, and the document is still built with its texts.
TEST(StatementLayout, AnUnreadableHeaderLogoIsLeftOut)
{
    struct Case {
        const char *name;
        QByteArray header, footer;
        int pageOneImages;
    };
    const QByteArray logo = bundledAppLogoBytes();
    // With an empty logo the case "both" would be the same as "none", so the test stops here.
    ASSERT_FALSE(logo.isEmpty());
    const Case cases[] = {
        {"both", logo, logo, 2},
        {"no header bytes", {}, logo, 1},
        {"unreadable header", QByteArray("not a picture"), logo, 1},
        {"none", {}, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StatementDocumentInput in = samples::sampleStatement(QStringLiteral("en"), 3);
        in.headerLogo = c.header;
        in.footerLogo = c.footer;
        const StatementDocument doc = buildStatementDocument(in);
        EXPECT_EQ(doc.pages[0].images.size(), c.pageOneImages);
        EXPECT_TRUE(findText(doc, QStringLiteral("VARNO KELTO")));
    }
}

// A slice is at most 1.4142 times as high as it is wide, so 1414 for a width of 1000, and it ends
// at the last row bottom within reach. In "row bounds" the first slice reaches 1414 and ends at
// 1400, the second reaches 2814 and ends at 1500, the third reaches 2914 and ends at 2900. A row
// with no bottom in reach is cut at the full 1414. With no width the slice height would be zero
// and never advance, so the whole height becomes one strip.
TEST(RasterStrips, SlicesOfA4ProportionEndingAtRowBottoms)
{
    struct Case {
        const char *name;
        int width, height;
        QList<int> bottoms, strips;
    };
    const Case cases[] = {
        {"plain", 1000, 3000, {}, {1414, 1414, 172}},
        {"lower than a slice", 1000, 900, {}, {900}},
        {"exactly two", 1000, 2828, {}, {1414, 1414}},
        {"row bounds", 1000, 3000, {500, 1400, 1500, 2900, 3000}, {1400, 100, 1400, 100}},
        {"a row taller than a slice", 1000, 3000, {100, 3000}, {100, 1414, 1414, 72}},
        {"no width", 0, 500, {}, {500}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rasterStripHeights(c.width, c.height, c.bottoms), c.strips);
    }
}

// Follows a long report from layout to strips. The strip heights are added up, so the running sum
// is the position of each cut; it has to fall on a row bottom and finish exactly at the full pixel
// height, without gaps or overlap.
TEST(RasterStrips, ContinuousReportBecomesJpegPagesAtRowBounds)
{
    const StatementDocumentInput in = samples::sampleStatement(QStringLiteral("bn"), 120);
    const StatementDocument sheet = buildStatementDocument(in, {.continuous = true});
    ASSERT_EQ(sheet.pages.size(), 1);
    EXPECT_EQ(textsOf(sheet.pages[0], DocPart::footer).size(), 1);
    const DocumentRasterSource source(sheet);
    const RasterResult raster = buildRasterDocument(source);
    ASSERT_TRUE(raster.error.isEmpty()) << raster.error.toStdString();
    ASSERT_GT(raster.document.strips.size(), 2);
    // Row bottoms in pixels at the 1.5 scale, rounded to whole numbers so that they can be matched
    // exactly against the cuts.
    QSet<int> bottoms;
    for (qreal b : rowBottoms(sheet.pages[0]))
        bottoms.insert(int(std::lround(b * 1.5)));
    int y = 0;
    for (const RasterStrip &strip : raster.document.strips) {
        EXPECT_EQ(strip.pixels.width(), int(std::ceil(source.logicalSize().width() * 1.5)));
        EXPECT_LE(strip.pixels.height(), int(strip.pixels.width() * 1.4142));
        // The two bytes with which a JPEG stream starts.
        EXPECT_TRUE(strip.jpeg.startsWith("\xFF\xD8"));
        y += strip.pixels.height();
        // The last strip ends with the sheet, beneath the footer, and so not necessarily at a row
        // bottom.
        if (&strip != &raster.document.strips.back()) {
            EXPECT_TRUE(bottoms.contains(y)) << y;
        }
    }
    EXPECT_EQ(y, int(std::ceil(source.logicalSize().height() * 1.5)));
    EXPECT_GE(source.logicalSize().height(), sheet.pageSize.height());
}

// Bands of 100 logical units, each a grey of its own, so a strip's pixels tell
// which part of the widget it shows.
class BandedReport : public QWidget {
public:
    BandedReport() { resize(400, 1000); }
    // The greys run from 0 to 180 in steps of 20, far enough apart that the tolerance of 6 used
    // below cannot confuse two neighbouring bands.
    static QColor band(int i) { return QColor(i * 20, i * 20, i * 20); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        for (int i = 0; i < 10; ++i)
            p.fillRect(0, i * 100, width(), 100, band(i));
    }
};

// The widget is 400 by 1000 units, so 600 by 1500 pixels at the 1.5 scale. The strips are decoded
// again and compared with the band that belongs at that height, which shows a strip taken from the
// wrong part of the widget. The widget is never shown.
TEST(RasterStrips, WidgetIsCapturedBandByBandInPlace)
{
    BandedReport report;
    QList<qreal> bottoms;
    for (int i = 1; i <= 10; ++i)
        bottoms.append(i * 100);
    const RasterResult raster = buildRasterDocument(WidgetRasterSource(&report, bottoms));
    ASSERT_TRUE(raster.error.isEmpty());
    // 600 px wide: slices of 848 px end at the row bottom of 750 px (500 units).
    QList<int> heights;
    int top = 0;
    for (const RasterStrip &strip : raster.document.strips) {
        heights.append(strip.pixels.height());
        const QImage image = QImage::fromData(strip.jpeg, "JPEG");
        ASSERT_EQ(image.size(), strip.pixels);
        for (int y = 10; y < image.height(); y += 140) {
            // Turns a pixel row back into a band number: in the second strip top is 750, so y = 10
            // gives 760 / 1.5 = 506 and band 5, whose grey is 100.
            const int expected = BandedReport::band(int((top + y) / 1.5) / 100).red();
            // JPEG loses some precision, so the grey may differ slightly.
            EXPECT_NEAR(qRed(image.pixel(300, y)), expected, 6) << "at " << top + y;
        }
        top += image.height();
    }
    EXPECT_EQ(heights, (QList<int>{750, 750}));

    // Without a widget the result carries a message for the user instead of strips.
    const RasterResult none = buildRasterDocument(WidgetRasterSource(nullptr, {}));
    EXPECT_EQ(none.error, "Statement view is not ready. Open the statement first.");
}

} // namespace
} // namespace vk
