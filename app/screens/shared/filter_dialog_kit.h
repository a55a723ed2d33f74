#pragma once

// What the filter dialogs have alike: choices that take effect at once, and the
// header, labelled choices, period block and Reset and Apply buttons they build. Each
// piece goes straight into the dialog's content layout in the order it is asked for,
// so Tab follows the order of the calls.
#include "app/widgets/overlay_dialog.h"

#include <QEvent>
#include <QString>
#include <QVariant>

#include <functional>

class QComboBox;
class QLabel;
class QToolButton;
class QWidget;

namespace vk {

class AppButton;
class ElidedLabel;

// A filter dialog over its filter: every change is shown and handed to onChange at
// once; changes made while the choices are being filled in are not the user's.
template <class Filter>
class FilterDialog : public OverlayDialog {
public:
    using OnChange = std::function<void(const Filter &)>;

protected:
    FilterDialog(QWidget *context, Filter filter, OnChange onChange)
        : OverlayDialog(context)
        , m_filter(std::move(filter))
        , m_onChange(std::move(onChange))
    {
    }

    // Every text in the current language; the choices are filled in anew.
    virtual void retranslate() = 0;
    // The controls after the filter.
    virtual void refresh() = 0;

    void change(const std::function<void(Filter &)> &edit)
    {
        if (m_refreshing)
            return;
        edit(m_filter);
        refresh();
        if (m_onChange)
            m_onChange(m_filter);
    }

    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange)
            retranslate();
        OverlayDialog::changeEvent(event);
    }

    Filter m_filter;
    OnChange m_onChange;
    bool m_refreshing = false;
};

// Selects the item holding value, the first item when none does.
void selectData(QComboBox *box, const QVariant &value);

// The bold title and the close button; what the button does is the dialog's.
struct FilterHeader {
    ElidedLabel *title = nullptr;
    QToolButton *close = nullptr;

    void retranslate(const QObject *context, const char *titleKey) const;
};
FilterHeader addFilterHeader(OverlayDialog *dialog, const QString &titleName, const QString &closeName);

// A label above its choice; the choice is the label's buddy.
struct FilterField {
    QLabel *label = nullptr;
    QComboBox *box = nullptr;

    // The label's text, which names the choice as well.
    void retranslate(const QObject *context, const char *labelKey) const;
};
FilterField addFilterField(OverlayDialog *dialog, const QString &labelName, const QString &boxName);

// The period choice (all time, today, this month, a custom range) and, below it, one
// button per end of the custom range, shown only while that range is chosen.
struct PeriodBlock {
    struct End {
        QString label;
        QString accessibleName;
    };

    FilterField field;
    QWidget *range = nullptr;
    AppButton *from = nullptr;
    AppButton *to = nullptr;

    // The label and the four periods, whose data are the values given.
    void retranslate(const QObject *context, const char *labelKey, const int (&periods)[4]) const;
    void show(int period, bool custom, const End &fromEnd, const End &toEnd) const;
};
struct PeriodNames {
    QString label, choice, from, to;
};
// onPickEnd(true) asks for the range's start, onPickEnd(false) for its end.
PeriodBlock addPeriodBlock(OverlayDialog *dialog, const PeriodNames &names, std::function<void(bool from)> onPickEnd);

// The grey Reset and the accent Apply button side by side.
struct FilterButtons {
    AppButton *reset = nullptr;
    AppButton *apply = nullptr;

    void retranslate(const QObject *context) const;
};
FilterButtons addFilterButtons(OverlayDialog *dialog, const QString &resetName, const QString &applyName);

} // namespace vk
