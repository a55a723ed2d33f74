#include "app/screens/transactions/date_pick_dialog.h"

#include "app/providers/app_lang.h"
#include "app/utils/app_tr.h"
#include "app/widgets/dialog_action_row.h"

#include <QCalendarWidget>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QSet>
#include <QTableView>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include <algorithm>

namespace vk {

namespace {
constexpr int kDayNameWidth = 40;
} // namespace

DatePickDialog::DatePickDialog(QWidget *context, QDate initial)
    : OverlayDialog(context)
{
    setObjectName(QStringLiteral("datePickDialog"));
    m_calendar = new QCalendarWidget(panel());
    m_calendar->setObjectName(QStringLiteral("datePickCalendar"));
    m_calendar->setAccessibleName(appTrStatic(this, "date_label"));
    m_calendar->setDateRange(firstDay(), lastDay());
    m_calendar->setSelectedDate(std::clamp(initial.isValid() ? initial : firstDay(), firstDay(), lastDay()));
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setGridVisible(false);
    followLocale(AppLang::of(context).locale());
    contentLayout()->addWidget(m_calendar);
    QPointer<DatePickDialog> guard = this;
    auto *row = new DialogActionRow({.confirmLabel = appTrStatic(this, "ok"),
                                     .onCancel = [guard] { if (guard) guard->dismiss(); },
                                     .onConfirm = [guard] {
                                         if (guard)
                                             guard->accept(guard->m_calendar->selectedDate());
                                     }},
                                    panel());
    contentLayout()->addWidget(row);
    // A double click or Enter on a day picks it.
    connect(m_calendar, &QCalendarWidget::activated, this, [guard](QDate day) {
        if (guard)
            guard->accept(day);
    });
}

void DatePickDialog::followLocale(const QLocale &locale)
{
    // Month and day names, the week's first day and its weekend (red) of the interface
    // language; the calendar keeps its own otherwise.
    m_calendar->setLocale(locale);
    m_calendar->setFirstDayOfWeek(locale.firstDayOfWeek());
    const QList<Qt::DayOfWeek> workdays = locale.weekdays();
    QTextCharFormat weekend;
    weekend.setForeground(Qt::red);
    int widest = 0;
    QSet<QString> letters;
    const QFontMetrics metrics(m_calendar->font());
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
        m_calendar->setWeekdayTextFormat(Qt::DayOfWeek(day),
                                         workdays.contains(Qt::DayOfWeek(day)) ? QTextCharFormat() : weekend);
        widest = std::max(widest, metrics.horizontalAdvance(locale.dayName(day, QLocale::ShortFormat)));
        // What the calendar shows for one-letter names.
        const QString narrow = locale.standaloneDayName(day, QLocale::NarrowFormat);
        letters.insert(narrow == locale.dayName(day, QLocale::NarrowFormat) ? narrow.left(1) : narrow);
    }
    // Seven columns share the panel: names too wide for it (Arabic's) would push the
    // week past the panel's edge, so the locale's one-letter names stand in for them,
    // unless two days share a letter (Bengali's): then the short names, cut with "…"
    // in their columns, still tell the days apart.
    if (widest > kDayNameWidth && letters.size() == 7)
        m_calendar->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    // A column is at least as wide as the widest glyph of the font (the header's rule):
    // in the Arabic font that is a long ligature, and the week would not fit.
    if (auto *days = m_calendar->findChild<QTableView *>())
        days->horizontalHeader()->setMinimumSectionSize(metrics.horizontalAdvance(QStringLiteral("00")));
}

QCoro::Task<std::optional<QDate>> DatePickDialog::pick(QWidget *context, QDate initial)
{
    auto *dialog = new DatePickDialog(context, initial);
    const std::optional<QVariant> answer = co_await dialog->answer();
    if (!answer || !answer->canConvert<QDate>() || !answer->toDate().isValid())
        co_return std::nullopt;
    co_return answer->toDate();
}

} // namespace vk
