/*
 * Checks that mixed Arabic and Latin text is laid out and painted in the right visual order. The
 * first tests build strings with displayAmount or keepLeftToRight, lay most of them out in an
 * ElidedLabel and compare the glyph order, the exact characters or the line breaks. The later ones
 * open a dialog or draw plain labels into an image and look at where letters or ink end up. Tests
 * that call AppTheme::apply change the whole application and finish by applying English again.
 */
#include "app/theme/app_theme.h"
#include "app/utils/display_amount.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/overlay_dialog.h"
#include "tests/widgets/widget_test_support.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QTextLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace vk {
namespace {

// The two texts differ for dotted Arabic symbols: "د.إ" is stored with د first, but seen from the
// left the إ comes first.
struct SymbolCase {
    const char *symbol;
    const char *drawn; // the symbol's own glyphs, left to right
};

// Arabic-script symbols are drawn right to left inside themselves; what matters is
// that the whole symbol stays before its number.
constexpr SymbolCase kSymbols[] = {
    {"﷼", "﷼"}, {"د.إ", "إ.د"}, {"د.ك", "ك.د"}, {"؋", "؋"}, {"৳", "৳"}, {"€", "€"}, {"RM", "RM"},
};

TEST(DisplayAmount, SymbolStaysBeforeItsNumberInLeftToRightLines)
{
    ElidedLabel label;
    label.setLayoutDirection(Qt::LeftToRight);
    label.resize(900, 40);
    // All 7 * 7 = 49 ordered pairs are tried because neighbours affect each other. In the
    // bidirectional algorithm, digits after an Arabic letter join its right-to-left run, which
    // would put 12.00 to the left of its symbol and could draw in the next amount too.
    for (const SymbolCase &first : kSymbols) {
        for (const SymbolCase &second : kSymbols) {
            const QString line = displayAmount(QString::fromUtf8(first.symbol), 12.0)
                                 + QStringLiteral(" · ")
                                 + displayAmount(QString::fromUtf8(second.symbol), 5.0);
            label.setText(line);
            const auto layout = label.lineLayout(0);
            ASSERT_NE(layout, nullptr);
            // Plain spaces are expected here although displayAmount writes U+00A0, and no
            // direction mark appears although one is inserted after Arabic symbols.
            const QString expected = QString::fromUtf8(first.drawn) + QStringLiteral(" 12.00 · ")
                                     + QString::fromUtf8(second.drawn) + QStringLiteral(" 5.00");
            EXPECT_EQ(test::visualOrder(*layout), expected) << first.symbol << " " << second.symbol;
        }
    }
}

TEST(DisplayAmount, ArabicLineReadsSymbolThenNumberFromTheRight)
{
    // In a right-to-left line the reader starts at the right, so the symbol belongs at the right
    // end and the number to its left. The digits themselves still run left to right.
    ElidedLabel label(displayAmount(QStringLiteral("﷼"), 12.0));
    label.setLayoutDirection(Qt::RightToLeft);
    label.resize(300, 40);
    const auto layout = label.lineLayout(0);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(test::visualOrder(*layout), QStringLiteral("12.00 ﷼"));
}

TEST(DisplayAmount, LeftToRightDataStayWholeInAnArabicLine)
{
    ElidedLabel label;
    label.setLayoutDirection(Qt::RightToLeft);
    label.resize(400, 40);
    // Without protection the space-separated groups would be ordered from the right: "12 34 56"
    // after Arabic text would show as "56 34 12".
    for (const char *datum : {"+971 50 000 0000", "12 34 56", "a.b@example.com"}) {
        label.setText(QStringLiteral("الهاتف: ") + keepLeftToRight(QString::fromUtf8(datum)));
        const auto layout = label.lineLayout(0);
        ASSERT_NE(layout, nullptr);
        // The Arabic caption takes the right end of the line, so the datum comes first when read
        // from the left, and unbroken.
        EXPECT_TRUE(test::visualOrder(*layout).startsWith(QString::fromUtf8(datum))) << datum;
    }
}

TEST(DisplayAmount, TextAndNoSymbol)
{
    // A no-break space ties symbol and number together. U+200E is added only in the Arabic case
    // below, where it ends the symbol's right-to-left run before the digits.
    EXPECT_EQ(displayAmount(QStringLiteral("€"), -2.5), QStringLiteral("€\u00A0-2.50"));
    EXPECT_EQ(displayAmount(QStringLiteral("د.إ"), QStringLiteral("1500.00")),
              QStringLiteral("د.إ\u00A0\u200E1500.00"));
    // With no symbol the separator goes too, leaving the bare number. A symbol with spaces around
    // it is trimmed first, as in the next check.
    EXPECT_EQ(displayAmount(QString(), 3.0), QStringLiteral("3.00"));
    EXPECT_EQ(displayAmount(QStringLiteral(" ৳ "), 3.0), QStringLiteral("৳\u00A03.00"));
}

TEST(DisplayAmount, SymbolNeverWrapsApartFromItsNumber)
{
    QStringList amounts;
    for (const SymbolCase &c : kSymbols)
        amounts.append(displayAmount(QString::fromUtf8(c.symbol), 123456.78));
    // The amounts are joined by ordinary spaces, which are the places where a line may break. The
    // width has room for about one amount, which forces wrapping.
    ElidedLabel label(amounts.join(u' '));
    label.resize(label.fontMetrics().horizontalAdvance(QStringLiteral("د.إ 123456.78")) + 30, 400);
    const QStringList lines = label.displayedLines();
    // Guards the test itself: if everything fitted on one or two lines, the pattern below would
    // prove little.
    ASSERT_GT(lines.size(), 2);
    // A line must consist of complete amounts, each a symbol, U+00A0, an optional U+200E and the
    // number. A line that starts with a bare number or ends with a lone symbol doesn't match.
    static const QRegularExpression whole(
        QStringLiteral("^(\\S+\\x{00A0}\\x{200E}?123456\\.78 ?)+$"));
    for (const QString &line : lines)
        EXPECT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
}

// One pair of indexes serves both title and message, so a changed text must keep its letters at
// those places. In the second row the Arabic words and the space after them fill 0 to 11, so 12 is
// the "o" of "owes" and the "w" of "will".
struct DirectionCase {
    Qt::LayoutDirection direction;
    const char *title;
    const char *message;
    int latinAt;  // index of a Latin letter in both texts
    int otherAt;  // index of an Arabic letter in both texts
    bool latinOnTheRight;
};

TEST(DialogText, LinesRunInTheInterfaceDirectionWhateverTheirFirstLetter)
{
    // Each text opens with a letter of the opposite direction. Latin therefore lies on the right
    // in both rows: as the start of a right-to-left line, and as the end of a left-to-right one.
    // Taking the direction from the first letter would reverse both.
    const DirectionCase cases[] = {
        {Qt::RightToLeft, "Varno Kelto غير متاح حالياً.", "Rahim Traders سيُحذف مع جميع معاملاته.", 0, 14,
         true},
        {Qt::LeftToRight, "مؤسسة النور owes you", "مؤسسة النور will be deleted", 12, 0, true},
    };
    for (const DirectionCase &c : cases) {
        QWidget window;
        window.setLayoutDirection(c.direction);
        window.resize(520, 600);
        window.show();
        // The question stays pending while the labels are inspected; it's dismissed further down.
        test::Started<bool> answer(showConfirmDialog(
            &window, {.title = QString::fromUtf8(c.title),
                      .message = QString::fromUtf8(c.message),
                      .confirmLabel = QStringLiteral("OK")}));
        for (const char *name : {"vkDialogTitle", "vkDialogMessage"}) {
            auto *label = window.findChild<ElidedLabel *>(QLatin1String(name));
            ASSERT_NE(label, nullptr) << name;
            const auto layout = label->lineLayout(0);
            ASSERT_NE(layout, nullptr) << name;
            EXPECT_EQ(layout->textOption().textDirection(), c.direction) << name;
            EXPECT_EQ(test::glyphX(*layout, c.latinAt) > test::glyphX(*layout, c.otherAt),
                      c.latinOnTheRight)
                << name << " " << c.title;
        }
        // Dismissing must come before the wait, since nothing else answers the dialog. It counts
        // as a refusal, hence the false value.
        OverlayDialog::topOpenIn(&window)->dismiss();
        ASSERT_TRUE(answer.wait());
        EXPECT_FALSE(answer.value());
    }
}

// Which of the label's columns hold ink when it is drawn.
std::vector<bool> inkColumns(QLabel &label)
{
    // render() draws the label without it being shown. A column counts as inked at its first pixel
    // with a gray value under 160, which leaves out faint smoothed edges. The label's background
    // has to be lighter than that, or every column would count.
    QImage image(label.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    label.render(&image);
    std::vector<bool> columns(std::size_t(image.width()), false);
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height() && !columns[std::size_t(x)]; ++y)
            columns[std::size_t(x)] = qGray(image.pixel(x, y)) < 160;
    return columns;
}

TEST(DialogText, WrappedLabelsOfEveryScreenRunInTheInterfaceDirection)
{
    // Screens use plain word-wrapped labels too; the application's style lays them out.
    AppTheme::apply(*qApp, QStringLiteral("ar"));
    const QString latin = QStringLiteral("Varno Kelto");
    QLabel label;
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(true);
    // AlignLeading follows the layout direction, so it means the right edge once Arabic is
    // applied.
    label.setAlignment(Qt::AlignLeading | Qt::AlignTop);
    label.resize(400, 60);
    label.setText(latin + QStringLiteral(" غير متاح حالياً."));
    // One label draws both texts, so font, size and alignment are identical and the columns can be
    // compared one to one.
    const std::vector<bool> whole = inkColumns(label);
    label.setText(latin);
    const std::vector<bool> alone = inkColumns(label);
    // Right to left, the Latin words open the line at its right end: the right strip
    // of the sentence looks like the Latin words drawn alone.
    const int strip = label.fontMetrics().horizontalAdvance(latin);
    int same = 0;
    int inked = 0;
    // Compares the last strip columns of both drawings. The strip must not be wider than the
    // label, as the unsigned start index would wrap around.
    for (std::size_t x = whole.size() - std::size_t(strip); x < whole.size(); ++x) {
        same += whole[x] == alone[x] ? 1 : 0;
        inked += alone[x] ? 1 : 0;
    }
    // Two empty strips would also agree, so the Latin words must first be shown to have ink there.
    // For a strip of 80 columns, more than 40 need ink and more than 72 must match.
    EXPECT_GT(inked, strip / 2) << "the Latin words start at the right";
    EXPECT_GT(same, strip * 9 / 10);

    AppTheme::apply(*qApp, QStringLiteral("en"));
}

TEST(DialogText, OneLineLabelsLeadOnTheInterfaceSideWhateverTheirFirstLetter)
{
    struct Case {
        const char *language;
        const char *text;
        Qt::Alignment align;
        bool inkOnTheRight;
    };
    // The empty alignment leaves the label at its default. AlignAbsolute keeps AlignLeft on the
    // physical left even in Arabic, and AlignTrailing is the left side there, so those two rows
    // expect no ink on the right.
    const Case cases[] = {
        {"ar", "KARIM STORE", Qt::AlignLeading | Qt::AlignVCenter, true},
        {"ar", "Payable", Qt::Alignment(), true},
        {"ar", "مرحباً", Qt::AlignLeading | Qt::AlignVCenter, true},
        {"ar", "KARIM STORE", Qt::AlignLeft | Qt::AlignAbsolute, false},
        {"ar", "KARIM STORE", Qt::AlignTrailing | Qt::AlignVCenter, false},
        {"en", "مرحباً", Qt::AlignLeading | Qt::AlignVCenter, false},
        {"en", "KARIM STORE", Qt::AlignLeading | Qt::AlignVCenter, false},
    };
    for (const Case &c : cases) {
        AppTheme::apply(*qApp, QLatin1String(c.language));
        QLabel label;
        label.setTextFormat(Qt::PlainText);
        if (c.align)
            label.setAlignment(c.align);
        label.resize(400, 30);
        label.setText(QString::fromUtf8(c.text));
        const std::vector<bool> ink = inkColumns(label);
        const auto first = std::find(ink.begin(), ink.end(), true);
        ASSERT_NE(first, ink.end()) << c.text;
        const auto last = std::find(ink.rbegin(), ink.rend(), true);
        // left is the first inked column and right is one past the last. Ink in columns 300 to 395
        // gives 300 and 396, which passes both limits for the right side; ink in columns 2 to 99
        // gives 2 and 100, which passes both for the left.
        const int left = int(first - ink.begin());
        const int right = int(ink.rend() - last);
        EXPECT_EQ(c.inkOnTheRight, left > 200) << c.language << " " << c.text << ": ink from " << left;
        EXPECT_EQ(c.inkOnTheRight, right > 380) << c.language << " " << c.text << ": ink to " << right;
    }
    AppTheme::apply(*qApp, QStringLiteral("en"));
}

} // namespace
} // namespace vk
