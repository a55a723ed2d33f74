#include "app/screens/transactions/date_pick_dialog.h"

#include "app/utils/app_tr.h"
#include "app/widgets/dialog_action_row.h"

#include <QFrame>
#include <QCalendarWidget>
#include <QVBoxLayout>

namespace vk {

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

QCoro::Task<std::optional<QDate>> DatePickDialog::pick(QWidget *context, QDate initial)
{
    auto *dialog = new DatePickDialog(context, initial);
    const std::optional<QVariant> answer = co_await dialog->answer();
    if (!answer || !answer->canConvert<QDate>() || !answer->toDate().isValid())
        co_return std::nullopt;
    co_return answer->toDate();
}

} // namespace vk
