/*
 * Shows the settings of one section as editors and writes the altered ones to the app_settings
 * table. The constructor makes a record per field with its widgets and starting value;
 * pendingValues() compares the two, and _save() sends the differences one row at a time. The
 * confirm button and the Enter key both lead to _save(). The service-account field works apart
 * from the others: it starts out empty, and a separate flag marks the stored document for removal.
 */
#include "app/screens/admin/admin_section_dialog.h"

#include "app/screens/shared/screen_kit.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/dialog_action_row.h"
#include "app/widgets/elided_label.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {

const QString kInvalidDocument = QStringLiteral("Invalid Service Account JSON. Paste the raw .json file content.");
const QString kActionTypeKey = QStringLiteral("popup_action_type");

QString objectNameFor(const AdminField &field)
{
    return QStringLiteral("field_") + field.key();
}

} // namespace

// The settings are the dialog's own snapshot, while api is kept as a pointer and must outlive any
// save still running after the dialog closes.
AdminSectionDialog::AdminSectionDialog(QWidget *context, const AdminSection &section, AdminSettings settings,
                                       ApiClient &api)
    : OverlayDialog(context)
    , m_section(section)
    , m_settings(std::move(settings))
    , m_api(&api)
{
    setObjectName(QStringLiteral("adminSectionDialog"));
    const QString title = appTrStatic(this, section.labelKey);
    setAccessibleName(title);
    setPanelMaximumWidth(520);

    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(AppIcons::text(section.icon), this);
    icon->setFont(AppFonts::iconFont(22));
    icon->setStyleSheet(QStringLiteral("color: ") + AppColors::color(AppColors::accent).name() + u';');
    head->addWidget(icon);
    ElidedLabel *titleLabel = elidedLabel(QStringLiteral("sectionTitle"), this, 17, true, 2);
    titleLabel->setText(title);
    head->addWidget(titleLabel, 1);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("sectionClose"));
    close->setText(AppIcons::text(AppIcons::close));
    close->setFont(AppFonts::iconFont(20));
    close->setAutoRaise(true);
    close->setStyleSheet(QStringLiteral("QToolButton { color: #64748B; background: transparent; border: none; }"));
    close->setAccessibleName(appTrStatic(this, "close"));
    close->setToolTip(close->accessibleName());
    connect(close, &QToolButton::clicked, this, [this] { dismiss(); });
    head->addWidget(close);
    contentLayout()->addLayout(head);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sectionFields"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *fields = new QWidget(scroll);
    auto *column = new QVBoxLayout(fields);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(10);
    m_editors.reserve(section.fields.size());

    for (const AdminField &field : section.fields) {
        // Appended first and then filled through the reference, so that the widgets end up in
        // m_editors, where pendingValues() reads them.
        m_editors.append(Editor{.field = field});
        Editor &e = m_editors.last();
        const QString key = field.key();
        const QString stored = admin::storedValue(m_settings, key);
        const QString label = appTrStatic(this, field.labelKey);
        switch (field.kind()) {
        case AdminField::Kind::dropDown: {
            QLabel *caption = plainLabel(QStringLiteral("label_") + key, fields, 13, true);
            caption->setText(label);
            column->addWidget(caption);
            e.choice = new QComboBox(fields);
            e.choice->setObjectName(objectNameFor(field));
            e.choice->setAccessibleName(label);
            // A stored value the editor does not offer stays visible and is kept unless
            // another entry is picked.
            if (!field.options.contains(stored))
                e.choice->addItem(stored.isEmpty() ? QStringLiteral("—") : stored, stored);
            for (const QString &option : field.options)
                e.choice->addItem(option, option);
            // With options a and b and a stored value x, x sits at index 0 and becomes
            // initialIndex, while a and b follow at 1 and 2.
            e.initialIndex = e.choice->findData(stored);
            e.choice->setCurrentIndex(e.initialIndex);
            caption->setBuddy(e.choice);
            column->addWidget(e.choice);
            break;
        }
        case AdminField::Kind::status:
        case AdminField::Kind::flag:
            e.initialOn = admin::switchReading(m_settings, key);
            column->addWidget(statusRow(e, fields));
            break;
        case AdminField::Kind::text: {
            QLabel *caption = plainLabel(QStringLiteral("label_") + key, fields, 13, true);
            caption->setText(label);
            column->addWidget(caption);
            e.text = new QLineEdit(fields);
            e.text->setObjectName(objectNameFor(field));
            e.text->setAccessibleName(label);
            e.text->setPlaceholderText(field.hint);
            caption->setBuddy(e.text);
            if (key == admin::kServiceAccountKey) {
                // Write-only: the stored key is never put back on screen.
                m_serviceAccount = e.text;
                e.text->setEchoMode(QLineEdit::Password);
                column->addWidget(e.text);
                auto *line = new QHBoxLayout;
                m_serviceAccountState = plainLabel(QStringLiteral("serviceAccountState"), fields, 12);
                m_serviceAccountState->setWordWrap(true);
                line->addWidget(m_serviceAccountState, 1);
                auto *remove = new AppButton(appTrStatic(this, "sa_remove"), fields);
                remove->setObjectName(QStringLiteral("removeServiceAccount"));
                remove->setAccessibleName(remove->label());
                remove->setProperty("vkRole", QStringLiteral("textButton"));
                remove->setStyleSheet(QStringLiteral("QPushButton { color: #EF4444; } QPushButton:disabled { color: #94A3B8; background: transparent; }"));
                m_removeButton = remove;
                line->addWidget(remove);
                column->addLayout(line);
                // clear() emits textChanged but not textEdited, so the slot below does not run and
                // the flag set here stands until the save.
                connect(remove, &QAbstractButton::clicked, this, [this] {
                    m_serviceAccount->clear();
                    m_removeServiceAccount = true;
                    refreshServiceAccountState();
                });
                // Typing a new document calls off a pending removal; emptying the field again does
                // not bring the removal back.
                connect(e.text, &QLineEdit::textEdited, this, [this](const QString &typed) {
                    if (!typed.isEmpty())
                        m_removeServiceAccount = false;
                    refreshServiceAccountState();
                });
                // Has to come after the state label and the remove button exist, as both are used
                // unchecked.
                refreshServiceAccountState();
            } else {
                e.initialText = stored;
                e.text->setText(stored);
                // setText() leaves the cursor at the end; moving it shows the beginning of a long
                // value.
                e.text->setCursorPosition(0);
                column->addWidget(e.text);
            }
            break;
        }
        }
    }
    column->addStretch();
    scroll->setWidget(fields);
    // Short sections get their full height and long ones scroll: a content height of 250 gives
    // 250, one of 900 gives 420.
    scroll->setMinimumHeight(qMin(fields->sizeHint().height(), 420));
    contentLayout()->addWidget(scroll, 1);

    m_actions = new DialogActionRow({.confirmLabel = appTrStatic(this, "update"),
                                     .onCancel = [this] { dismiss(); },
                                     .onConfirm = [this] { detach(_save(this), QStringLiteral("Admin")); }},
                                    this);
    m_actions->setObjectName(QStringLiteral("sectionActions"));
    m_actions->cancelButton()->setObjectName(QStringLiteral("sectionCancel"));
    m_actions->confirmButton()->setObjectName(QStringLiteral("sectionUpdate"));
    contentLayout()->addWidget(m_actions);
}

QWidget *AdminSectionDialog::statusRow(Editor &editor, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    editor.badge = plainLabel(QStringLiteral("badge_") + editor.field.key(), row, 11, true);
    line->addWidget(editor.badge);
    const QString label = appTrStatic(this, editor.field.labelKey);
    QLabel *caption = plainLabel(QStringLiteral("label_") + editor.field.key(), row, 13, true);
    caption->setText(label);
    line->addWidget(caption, 1);
    editor.toggle = new QCheckBox(row);
    editor.toggle->setObjectName(objectNameFor(editor.field));
    editor.toggle->setAccessibleName(label);
    editor.toggle->setChecked(editor.initialOn);
    caption->setBuddy(editor.toggle);
    line->addWidget(editor.toggle);
    const QString key = editor.field.key();
    // The slot keeps the key rather than a reference to the Editor, which would dangle if the list
    // moved its elements.
    connect(editor.toggle, &QCheckBox::toggled, this, [this, key] {
        for (const Editor &e : m_editors)
            if (e.field.key() == key)
                showBadge(e);
    });
    // The check box was set before the slot was connected, so the first badge needs this direct
    // call.
    showBadge(editor);
    return row;
}

void AdminSectionDialog::showBadge(const Editor &editor)
{
    const bool on = editor.toggle->isChecked();
    editor.badge->setText(appTrStatic(this, on ? "tab_active" : "inactive"));
    editor.badge->setStyleSheet(on ? QStringLiteral("color: #10B981; background: #ECFDF5; border-radius: 8px; padding: 2px 8px;")
                                   : QStringLiteral("color: #EF4444; background: #FEE2E2; border-radius: 8px; padding: 2px 8px;"));
}

// A marked removal decides the caption first, then whether a document is stored. The remove button
// works just for a stored document not yet marked.
void AdminSectionDialog::refreshServiceAccountState()
{
    const bool stored = !admin::storedValue(m_settings, admin::kServiceAccountKey).isEmpty();
    const char *key = m_removeServiceAccount ? "sa_remove_pending" : (stored ? "sa_doc_set" : "sa_doc_none");
    m_serviceAccountState->setText(appTrStatic(this, key));
    m_removeButton->setEnabled(stored && !m_removeServiceAccount);
}

// Unchanged editors are included as well, since _save() looks up the action type here even when
// that field was left alone.
QList<AdminSectionDialog::Pending> AdminSectionDialog::pendingValues() const
{
    QList<Pending> out;
    for (const Editor &e : m_editors) {
        Pending p{.field = e.field};
        switch (e.field.kind()) {
        case AdminField::Kind::dropDown:
            // Takes the data, not the text: the dash shown for an unset value would otherwise be
            // saved as a dash.
            p.value = e.choice->currentData().toString();
            p.changed = e.choice->currentIndex() != e.initialIndex;
            break;
        case AdminField::Kind::status:
            p.value = e.toggle->isChecked() ? QStringLiteral("active") : QStringLiteral("inactive");
            p.changed = e.toggle->isChecked() != e.initialOn;
            break;
        case AdminField::Kind::flag:
            p.value = e.toggle->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
            p.changed = e.toggle->isChecked() != e.initialOn;
            break;
        case AdminField::Kind::text:
            if (e.text == m_serviceAccount) {
                p.value = e.text->text().trimmed();
                // Left empty and not marked, the field counts as unchanged and the stored document
                // stays. Marked for removal, it counts as changed with an empty value, which
                // _save() then writes.
                p.changed = !p.value.isEmpty() || m_removeServiceAccount;
            } else {
                p.value = e.text->text().trimmed();
                // Compares the untrimmed text: a stored "abc" with a blank added counts as
                // changed, but the trimmed value equals the stored one and _save() skips it.
                p.changed = e.text->text() != e.initialText;
            }
            break;
        }
        out.append(p);
    }
    return out;
}

// Works through the changed values in section order. A refused value ends the save and frees the
// buttons for another try, with earlier rows already written.
QCoro::Task<void> AdminSectionDialog::_save(QPointer<AdminSectionDialog> self)
{
    if (!self || self->m_actions->isBusy())
        co_return;
    // Set before the first wait, so that a click or Enter during the save is turned away by the
    // test above.
    self->m_actions->setBusy(true);
    // Everything is read now: a dialog closed by its close icon lets the save run on.
    const QList<Pending> pending = self->pendingValues();
    const AdminSettings settings = self->m_settings;
    ApiClient *api = self->m_api;
    const QMap<QString, QString> written = self->m_written;
    // The type as picked in the dialog now, so a link is checked against the choice saved along
    // with it. It stays empty if the section has no such field.
    QString actionType;
    for (const Pending &p : pending)
        if (p.field.key() == kActionTypeKey)
            actionType = p.value;

    bool allSaved = true;
    for (const Pending &p : pending) {
        if (!p.changed)
            continue;
        const QString key = p.field.key();
        QString value = p.value;
        // An empty value stands for removal and must skip the encoding, which is meant for a
        // pasted document.
        if (key == admin::kServiceAccountKey && !value.isEmpty()) {
            const std::optional<QString> encoded = admin::encodeServiceAccount(value);
            if (!encoded) {
                if (self) {
                    AppToast::error(kInvalidDocument, self);
                    self->m_actions->setBusy(false);
                }
                co_return;
            }
            value = *encoded;
        }
        if (!admin::linkAccepted(key, value, actionType)) {
            if (self) {
                AppToast::error(fillPlaceholder(appTrStatic(self, "link_refused"), u"{field}",
                                                appTrStatic(self, p.field.labelKey)),
                                self);
                self->m_actions->setBusy(false);
            }
            co_return;
        }
        // The fallback is a string of one null character, which tells a key not yet written from
        // one written as empty; an empty fallback would make a first removal look done already.
        if (value == admin::storedValue(settings, key) || written.value(key, QString(QChar(0))) == value)
            continue;
        RowMap row{{QStringLiteral("setting_key"), key}, {QStringLiteral("setting_value"), value}};
        // A setting that was read with an id sends it along; otherwise the row goes out with key
        // and value alone.
        if (const auto it = settings.constFind(key); it != settings.constEnd()) {
            const RowValue id = it->value(QStringLiteral("id"));
            if (!id.isNull())
                row.set(QStringLiteral("id"), id);
        }
        const bool ok = co_await api->insertOrUpdateRow(std::move(row), QStringLiteral("app_settings"));
        // One failed row does not stop the others, but it keeps the result false to the end.
        allSaved = allSaved && ok;
        // Remembered for a further attempt: if a later field is refused, the next confirm passes
        // over the rows written here.
        if (ok && self)
            self->m_written.insert(key, value);
    }
    // The result is true if no row failed, which includes the case where nothing had changed.
    if (self)
        self->accept(allSaved);
}

// Enter saves if handleEnter() takes it; otherwise, and during a running save, the base class gets
// the event.
void AdminSectionDialog::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !m_actions->isBusy()) {
        if (!handleEnter(this, event, [this] { detach(_save(this), QStringLiteral("Admin")); }))
            OverlayDialog::keyPressEvent(event);
        return;
    }
    OverlayDialog::keyPressEvent(event);
}

} // namespace vk
