#pragma once

#include "app/widgets/overlay_dialog.h"

#include <QDate>
#include <QLocale>

class QCalendarWidget;

namespace vk {

// The calendar of the ledger screens: 1 January 2020 to 1 January 2030. It answers
// the picked day; closing it any other way answers none and changes nothing.
class DatePickDialog : public OverlayDialog {
    Q_OBJECT
public:
    DatePickDialog(QWidget *context, QDate initial);

    QCalendarWidget *calendar() const { return m_calendar; }

    static QDate firstDay() { return {2020, 1, 1}; }
    static QDate lastDay() { return {2030, 1, 1}; }

    // Opens the calendar on initial (moved into the range) and waits for a day.
    static QCoro::Task<std::optional<QDate>> pick(QWidget *context, QDate initial);

private:
    void followLocale(const QLocale &locale);

    QCalendarWidget *m_calendar = nullptr;
};

} // namespace vk
