/*
 * Builds the form that edits one user row and works out which columns to write back. The
 * constructor copies the row, fills the fields from it and offers three ways out: close answers
 * nothing, delete answers `remove`, and save goes through the name check before answering `save`.
 * Nothing is sent from here. The caller waits for the answer and then asks for the changed
 * columns, which are found by comparing the text fields with the copied row and the two lists with
 * the index they started at.
 */
#include "app/screens/admin/admin_user_dialog.h"

#include "app/screens/admin/admin_common.h"
#include "app/screens/admin/admin_users_screen.h"
#include "app/screens/shared/screen_kit.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/utils/app_tr.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_toast.h"
#include "platform/clipboard.h"
#include "platform/platform.h"

#include <QClipboard>
#include "app/widgets/elided_label.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {

const QString kRole = QStringLiteral("role");
const QString kStatus = QStringLiteral("status");

// The offered entries, with a stored value the editor does not offer put first.
QComboBox *choiceBox(const QString &objectName, const QString &label, const QStringList &offered,
                     const std::optional<QString> &stored, const QString &fallback, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(objectName);
    box->setAccessibleName(label);
    // Matching is exact and case-sensitive, so a stored "user" is not the offered "User" and gets
    // an entry of its own. A stored "manager" gives manager, User, admin, admin_power, with
    // manager at 0.
    if (stored && !stored->isEmpty() && !offered.contains(*stored))
        box->addItem(*stored, *stored);
    for (const QString &entry : offered)
        box->addItem(entry, entry);
    // A missing or empty value selects the fallback. An unoffered one does so too for a moment,
    // until the next step moves the selection to its own entry at 0.
    int index = box->findData(stored && offered.contains(*stored) ? *stored : fallback);
    if (stored && !stored->isEmpty() && !offered.contains(*stored))
        index = 0;
    box->setCurrentIndex(index);
    // changedColumns() compares against this index, so it has to be the one selected at the start.
    // A fallback shown for a missing value therefore counts as unchanged and is not written.
    box->setProperty("initialIndex", index);
    return box;
}

QLineEdit *textBox(const QString &objectName, const QString &label, const QString &value, QWidget *parent)
{
    auto *edit = new QLineEdit(value, parent);
    edit->setObjectName(objectName);
    edit->setAccessibleName(label);
    edit->setPlaceholderText(label);
    return edit;
}

} // namespace

const QStringList &AdminUserDialog::roles()
{
    static const QStringList list{QStringLiteral("User"), QStringLiteral("admin"), QStringLiteral("admin_power")};
    return list;
}

const QStringList &AdminUserDialog::statuses()
{
    static const QStringList list{QStringLiteral("active"), QStringLiteral("inactive")};
    return list;
}

// m_row stays as it was loaded, since it is the baseline for changedColumns() and the source of
// the id.
AdminUserDialog::AdminUserDialog(QWidget *context, const RowMap &row)
    : OverlayDialog(context)
    , m_row(row)
{
    setObjectName(QStringLiteral("adminUserDialog"));
    const std::optional<QString> name = admin::text(row, QStringLiteral("name"));
    setAccessibleName(name.value_or(QStringLiteral("Unknown")));
    setPanelMaximumWidth(480);

    auto *head = new QHBoxLayout;
    auto *avatar = plainLabel(QStringLiteral("userAvatar"), this, 18, true);
    avatar->setText(AdminUserListModel::avatarLetter(name.value_or(QString())));
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFixedSize(44, 44);
    avatar->setStyleSheet(QStringLiteral("background: #EEF2FF; color: #6366F1; border-radius: 22px;"));
    head->addWidget(avatar);
    auto *names = new QVBoxLayout;
    // A long name wraps at its words and is cut with "…" after two lines.
    auto *shown = new ElidedLabel(name.value_or(QStringLiteral("Unknown")), this);
    shown->setObjectName(QStringLiteral("userDialogName"));
    shown->setMaxLines(2);
    QFont nameFont = shown->font();
    nameFont.setPixelSize(16);
    nameFont.setBold(true);
    shown->setFont(nameFont);
    names->addWidget(shown);
    auto *email = new ElidedLabel(admin::textOrEmpty(row, QStringLiteral("email")), this);
    email->setObjectName(QStringLiteral("userDialogEmail"));
    email->setMaxLines(1);
    QFont emailFont = email->font();
    emailFont.setPixelSize(12);
    email->setFont(emailFont);
    email->setProperty("vkRole", QStringLiteral("muted"));
    names->addWidget(email);
    head->addLayout(names, 1);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("userDialogClose"));
    close->setText(AppIcons::text(AppIcons::close));
    close->setFont(AppFonts::iconFont(20));
    close->setAutoRaise(true);
    close->setStyleSheet(QStringLiteral("QToolButton { color: #64748B; background: transparent; border: none; }"));
    close->setAccessibleName(appTrStatic(this, "close"));
    connect(close, &QToolButton::clicked, this, [this] { dismiss(); });
    head->addWidget(close, 0, Qt::AlignTop);
    contentLayout()->addLayout(head);

    // The field gets an empty text for a missing name, not the "Unknown" of the header, so that
    // placeholder is not saved as a name.
    m_name = textBox(QStringLiteral("userName"), appTrStatic(this, "full_name"), name.value_or(QString()), this);
    m_mobile = textBox(QStringLiteral("userMobile"), appTrStatic(this, "mobile_number"),
                       admin::textOrEmpty(row, QStringLiteral("mobile")), this);
    m_mobile->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_address = textBox(QStringLiteral("userAddress"), appTrStatic(this, "address"),
                        admin::textOrEmpty(row, QStringLiteral("address")), this);
    for (QLineEdit *edit : {m_name, m_mobile, m_address}) {
        QLabel *caption = plainLabel(edit->objectName() + QStringLiteral("Label"), this, 12, true);
        caption->setText(edit->accessibleName());
        caption->setBuddy(edit);
        contentLayout()->addWidget(caption);
        contentLayout()->addWidget(edit);
    }

    const QString token = admin::textOrEmpty(row, QStringLiteral("device_token"));
    if (!token.isEmpty()) {
        auto *box = new QPushButton(this);
        box->setObjectName(QStringLiteral("userToken"));
        box->setAccessibleName(QStringLiteral("Device Token (Tap to copy):"));
        box->setFlat(true);
        box->setCursor(Qt::PointingHandCursor);
        box->setStyleSheet(QStringLiteral("QPushButton#userToken { background: #F1F5F9; border-radius: 8px; text-align: left; }"));
        auto *boxColumn = new QVBoxLayout(box);
        QLabel *heading = plainLabel(QStringLiteral("userTokenHeading"), box, 11, true);
        heading->setText(QStringLiteral("Device Token (Tap to copy):"));
        boxColumn->addWidget(heading);
        QLabel *value = plainLabel(QStringLiteral("userTokenValue"), box, 10);
        value->setText(token);
        value->setWordWrap(true);
        // Room for two lines and 2 spare pixels: at a line spacing of 12 that is 26. A longer
        // token is cut only on screen; the click copies all of it.
        value->setMaximumHeight(value->fontMetrics().lineSpacing() * 2 + 2);
        boxColumn->addWidget(value);
        for (QLabel *w : {heading, value}) {
            // The labels lie on top of the button; with this flag the mouse events go straight to
            // the button below them.
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
            w->setStyleSheet(QStringLiteral("color: #1E293B;")); // not the buttons' white
        }
        // A push button sizes itself by its own text and icon, not by a layout inside it, and this
        // one has neither. Without the minimum the two labels could be squeezed.
        box->setMinimumHeight(boxColumn->sizeHint().height());
        connect(box, &QPushButton::clicked, this, [this, token] {
            if (auto clipboard = Platform::get<Clipboard>())
                clipboard->setText(token);
            else
                QGuiApplication::clipboard()->setText(token);
            AppToast::info(QStringLiteral("Token copied to clipboard"), this);
        });
        contentLayout()->addWidget(box);
    }

    auto *choices = new QGridLayout;
    m_role = choiceBox(QStringLiteral("userRole"), appTrStatic(this, "role"), roles(), admin::text(row, kRole),
                       QStringLiteral("User"), this);
    m_status = choiceBox(QStringLiteral("userStatus"), appTrStatic(this, "status"), statuses(),
                         admin::text(row, kStatus), QStringLiteral("active"), this);
    int line = 0;
    for (QComboBox *box : {m_role, m_status}) {
        QLabel *caption = plainLabel(box->objectName() + QStringLiteral("Label"), this, 12, true);
        caption->setText(box->accessibleName());
        caption->setBuddy(box);
        choices->addWidget(caption, line, 0);
        choices->addWidget(box, line, 1);
        ++line;
    }
    choices->setColumnStretch(1, 1);
    contentLayout()->addLayout(choices);

    auto *buttons = new QHBoxLayout;
    auto *remove = new AppButton(appTrStatic(this, "delete"), this);
    remove->setObjectName(QStringLiteral("userDelete"));
    remove->setAccessibleName(remove->label());
    remove->setStyleSheet(QStringLiteral("background: #EF4444; color: white;"));
    // No question is asked here; AdminUsersScreen asks for confirmation after this dialog has
    // answered.
    connect(remove, &QAbstractButton::clicked, this, [this] { accept(int(Answer::remove)); });
    buttons->addWidget(remove, 1);
    auto *saveButton = new AppButton(appTrStatic(this, "save_changes"), this);
    saveButton->setObjectName(QStringLiteral("userSave"));
    saveButton->setAccessibleName(saveButton->label());
    connect(saveButton, &QAbstractButton::clicked, this, [this] { trySave(); });
    buttons->addWidget(saveButton, 1);
    contentLayout()->addLayout(buttons);
    m_name->setFocus();
}

// The way to a `save` answer for both the button and Enter. A name of spaces alone is refused with
// a warning and the dialog stays open, so a row stored without a name needs one before anything
// else can be saved.
void AdminUserDialog::trySave()
{
    if (m_name->text().trimmed().isEmpty()) {
        AppToast::warning(appTrStatic(this, "enter_fullname"), this);
        return;
    }
    accept(int(Answer::save));
}

// Starts with the id and adds a column only when its field differs, so a result of size 1 means
// nothing changed; AdminUsersScreen::_save() relies on that. Columns the form does not edit are
// left out.
RowMap AdminUserDialog::changedColumns() const
{
    RowMap out{{QStringLiteral("id"), m_row.value(QStringLiteral("id"))}};
    const auto textColumn = [&](const char *column, const QLineEdit *edit) {
        const QString key = QString::fromLatin1(column);
        // Typing a space after "Ann" is no change, as the trimmed text is compared and written.
        // Clearing a field that had a value writes an empty string.
        const QString now = edit->text().trimmed();
        if (now != admin::textOrEmpty(m_row, key))
            out.set(key, now);
    };
    textColumn("name", m_name);
    textColumn("mobile", m_mobile);
    textColumn("address", m_address);
    // The index is compared, not the text. With a stored "manager" at 0, choosing admin moves to 2
    // and writes "admin"; going back to 0 writes nothing.
    for (const auto &[key, box] : {std::pair{kRole, m_role}, std::pair{kStatus, m_status}})
        if (box->currentIndex() != box->property("initialIndex").toInt())
            out.set(key, box->currentData().toString());
    return out;
}

// Enter saves as the button does. A key that handleEnter() does not take goes on to the base
// class.
void AdminUserDialog::keyPressEvent(QKeyEvent *event)
{
    if (handleEnter(this, event, [this] { trySave(); }))
        return;
    OverlayDialog::keyPressEvent(event);
}

} // namespace vk
