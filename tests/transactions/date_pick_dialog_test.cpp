#include "app/main/main_view.h"
#include "app/providers/app_lang.h"
#include "app/screens/transactions/date_pick_dialog.h"
#include "platform/memory_preference_store.h"
#include "tests/support/run_task.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCalendarWidget>
#include <QFontMetrics>
#include <QSet>
#include <QTableView>
#include <QTest>
#include <QTextCharFormat>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vk::test {
namespace {

struct PickerCase {
    const char *code;
    int windowWidth;
};

class DatePickerInLanguage : public ::testing::TestWithParam<PickerCase> {
protected:
    void TearDown() override
    {
        // The next tests run in English, as they expect.
        runTask(lang.setLang(QStringLiteral("en")));
        applyViewSetup(root, lang);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    MemoryPreferenceStore store;
    AppLang lang{&store};
    // As in the program: the host's window, the main view in it, a page in the view.
    QWidget window;
    QWidget root{&window};
};

// The calendar in every interface language and window size: the whole week fits
// the dialog, and names, week start and weekend follow the interface locale.
TEST_P(DatePickerInLanguage, FitsItsDialogAndFollowsTheInterfaceLocale)
{
    const PickerCase &c = GetParam();
    const QString code = QString::fromLatin1(c.code);
    window.resize(c.windowWidth, 780);
    root.resize(window.size());
    runTask(lang.setLang(code));
    lang.provideTo(&root);
    applyViewSetup(root, lang);
    window.show();

    auto *dialog = new DatePickDialog(&root, QDate(2024, 5, 17));
    dialog->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(20);
    QCalendarWidget *calendar = dialog->calendar();
    const QLocale locale(code);

    // Every day of the month on show can be seen inside the dialog's panel.
    auto *view = calendar->findChild<QTableView *>();
    ASSERT_NE(view, nullptr);
    const QRect panel(dialog->panel()->mapTo(&window, QPoint(0, 0)), dialog->panel()->size());
    const QRect viewport(view->viewport()->mapTo(&window, QPoint(0, 0)), view->viewport()->size());
    EXPECT_TRUE(panel.contains(viewport)) << code.toStdString();
    QAbstractItemModel *model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QRect cell = view->visualRect(model->index(row, column));
            EXPECT_TRUE(view->viewport()->rect().contains(cell))
                << code.toStdString() << " row " << row << " column " << column;
        }
    }

    // Names, the first day of the week and the weekend of the interface locale.
    EXPECT_EQ(calendar->locale().language(), locale.language());
    EXPECT_EQ(calendar->firstDayOfWeek(), locale.firstDayOfWeek());
    // Short names where they fit the column, else the locale's one-letter ones.
    const Qt::DayOfWeek first = locale.firstDayOfWeek();
    EXPECT_EQ(model->index(0, 0).data().toString(),
              calendar->horizontalHeaderFormat() == QCalendarWidget::SingleLetterDayNames
                  ? locale.standaloneDayName(first, QLocale::NarrowFormat)
                  : locale.dayName(first, QLocale::ShortFormat));
    // Each column's heading, as far as its cell shows it, tells its day from the others.
    QSet<QString> headings;
    const QFontMetrics metrics(view->font());
    for (int column = 0; column < model->columnCount(); ++column) {
        const QString name = model->index(0, column).data().toString();
        const int room = view->visualRect(model->index(0, column)).width() - 6;
        headings.insert(metrics.elidedText(name, Qt::ElideRight, room));
    }
    EXPECT_EQ(headings.size(), 7) << code.toStdString() << ": " << QStringList(headings.values()).join(u' ').toStdString();
    auto *month = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(month->text(), locale.standaloneMonthName(5));
    const QList<Qt::DayOfWeek> workdays = locale.weekdays();
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
        const auto weekday = Qt::DayOfWeek(day);
        const bool red = calendar->weekdayTextFormat(weekday).foreground().color() == QColor(Qt::red);
        EXPECT_EQ(red, !workdays.contains(weekday)) << code.toStdString() << " day " << day;
    }
    dialog->dismiss();
}

INSTANTIATE_TEST_SUITE_P(Languages, DatePickerInLanguage,
                         ::testing::Values(PickerCase{"ar", 420}, PickerCase{"ar", 1280}, PickerCase{"bn", 420},
                                           PickerCase{"hi", 420}, PickerCase{"en", 1280}));

} // namespace
} // namespace vk::test
