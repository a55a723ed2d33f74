#pragma once

#include "app/widgets/overlay_dialog.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class QLabel;
class QLineEdit;
class QListView;
class QStandardItemModel;

namespace vk {

// One row of a picker list: a tinted chip, a title and a grey subtitle, and an optional
// short tag at the end of the row.
struct PickerRow {
    QString chip;
    QString title;
    QString subtitle;
    QVariant value;        // the dialog's answer when the row is picked
    bool selected = false; // highlighted with a check mark
    QString tag{};         // e.g. "Primary"; none when empty
    bool tagMuted = false; // grey instead of the accent colour
};

// A searchable list in a dialog: a header with an icon, a title and a close button, a
// search field focused at once, the rows (a list view, so long lists stay smooth) and
// a text in their place when none matches. Picking a row (click, Enter) answers its
// value; the close button and a click outside answer none.
class PickerDialog : public OverlayDialog {
    Q_OBJECT

public:
    struct Options {
        char16_t icon = 0;
        QString title;
        QString searchHint;
        QString emptyText;
        // The rows for the search text trimmed and lower-cased.
        std::function<QList<PickerRow>(const QString &query)> rows;
    };

    PickerDialog(QWidget *context, Options options);

    QLineEdit *searchField() const { return m_search; }
    QListView *listView() const { return m_list; }
    QLabel *emptyLabel() const { return m_empty; }
    int rowCount() const;
    QString rowTitle(int row) const;
    QString rowSubtitle(int row) const;
    QString rowTag(int row) const;
    void pickRow(int row);

    static constexpr int kMaxHeight = 520;

private:
    void refill();

    Options m_options;
    QLineEdit *m_search = nullptr;
    QListView *m_list = nullptr;
    QStandardItemModel *m_model = nullptr;
    QLabel *m_empty = nullptr;
};

} // namespace vk
