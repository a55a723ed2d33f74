/*
 * Shows the server's users to an administrator and lets them search, edit and delete. _load()
 * fills m_users, rebuild() filters it into the model and picks the page to show, and the delegate
 * paints each row from the model's roles. Opening a row runs a dialog whose answer leads to
 * _save() or _delete(), and both load again once they succeed. These flows are coroutines: the
 * screen can be destroyed while one waits, so they hold it by QPointer and check it before using
 * it again. Anyone who is not an administrator gets the denied page and nothing is read.
 */
#include "app/screens/admin/admin_users_screen.h"

#include "app/providers/app_scope.h"
#include "app/screens/admin/admin_common.h"
#include "app/screens/admin/admin_user_dialog.h"
#include "app/screens/shared/screen_kit.h"
#include "app/theme/app_colors.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/widgets/app_title_bar.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/overlay_dialog.h"
#include "app/widgets/progress_ring.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {

// These are the page indexes of m_views, so the order must match the addWidget() calls in the
// constructor.
enum View { loadingView, emptyView, listView, deniedView };

const QString kUsers = QStringLiteral("users");

} // namespace

// A full reset: views drop their selection and current row, also on each change of the search
// text.
void AdminUserListModel::setRows(RowList rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int AdminUserListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QString AdminUserListModel::shownName(const RowMap &row)
{
    return admin::text(row, QStringLiteral("name")).value_or(QStringLiteral("Unknown"));
}

QString AdminUserListModel::avatarLetter(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("U") : name.left(1).toUpper();
}

// An inactive user's badge hides the role. A missing status counts as active and any value other
// than exactly "active" as inactive, so a row with neither status nor role reads "User".
QString AdminUserListModel::badgeText(const RowMap &row, const QObject *context)
{
    if (admin::text(row, QStringLiteral("status")).value_or(QStringLiteral("active")) != u"active")
        return appTrStatic(context, "inactive");
    return admin::text(row, QStringLiteral("role")).value_or(QStringLiteral("User"));
}

QColor AdminUserListModel::roleColor(const QString &role)
{
    const QString r = role.toLower();
    return AppColors::color(r == u"admin" || r == u"admin_power" ? AppColors::error : AppColors::accent);
}

QVariant AdminUserListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const RowMap &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // The delegate does not use this text. It serves assistive tools and Qt's type-ahead
        // search, which matches from the start and so finds a row by its name.
        return QString(shownName(row) + QStringLiteral(", ") + badgeText(row, this) + QStringLiteral(", ")
                       + data(index, subtitleRole).toString());
    case nameRole:
        return shownName(row);
    case subtitleRole: {
        QString line = admin::textOrEmpty(row, QStringLiteral("email"));
        const QString mobile = admin::textOrEmpty(row, QStringLiteral("mobile"));
        if (!mobile.isEmpty())
            line += QStringLiteral(" • ") + mobile;
        return line;
    }
    case badgeRole:
        return badgeText(row, this);
    case badgeColorRole:
        if (admin::text(row, QStringLiteral("status")).value_or(QStringLiteral("active")) != u"active")
            return AppColors::color(AppColors::error);
        return roleColor(admin::textOrEmpty(row, QStringLiteral("role")));
    case avatarRole:
        return avatarLetter(admin::text(row, QStringLiteral("name")).value_or(QString()));
    default:
        return {};
    }
}

// Right-to-left rows are mirrored by hand, with the x positions chosen by `rtl`. From the leading
// edge the order is avatar, texts, badge, chevron. One painter serves many rows, hence the save
// and restore around the drawing.
void AdminUserRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect.adjusted(12, 4, -12, -4);
    painter->setPen(Qt::NoPen);
    painter->setBrush(option.state & QStyle::State_Selected ? QColor(0xEEF2FF) : QColor(Qt::white));
    painter->drawRoundedRect(r, 10, 10);
    const bool rtl = option.direction == Qt::RightToLeft;

    QRect avatar(0, 0, 40, 40);
    avatar.moveCenter({rtl ? r.right() - 28 : r.left() + 28, r.center().y()});
    painter->setBrush(QColor(0xEEF2FF));
    painter->drawEllipse(avatar);
    QFont font = option.font;
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(AppColors::color(AppColors::accent));
    painter->drawText(avatar, Qt::AlignCenter, index.data(AdminUserListModel::avatarRole).toString());

    const QString badge = index.data(AdminUserListModel::badgeRole).toString();
    const QColor badgeColor = index.data(AdminUserListModel::badgeColorRole).value<QColor>();
    QFont small = option.font;
    small.setPixelSize(11);
    small.setBold(true);
    // This gives 8 pixels of padding on each side. The 36 below keeps the badge clear of the
    // chevron: a text 40 wide makes a badge of 56, centred 64 from the card's end.
    const int badgeWidth = QFontMetrics(small).horizontalAdvance(badge) + 16;
    QRect badgeRect(0, 0, badgeWidth, 20);
    badgeRect.moveCenter({rtl ? r.left() + 36 + badgeWidth / 2 : r.right() - 36 - badgeWidth / 2, r.top() + 20});
    QColor wash = badgeColor;
    wash.setAlpha(30);
    painter->setPen(Qt::NoPen);
    painter->setBrush(wash);
    painter->drawRoundedRect(badgeRect, 10, 10);
    painter->setPen(badgeColor);
    painter->setFont(small);
    painter->drawText(badgeRect, Qt::AlignCenter, badge);

    // Chevron at the end of the row.
    QFont icons = option.font;
    painter->setPen(AppColors::color(AppColors::hint));
    painter->setFont(icons);
    const QRect chevron(rtl ? r.left() + 8 : r.right() - 24, r.top(), 16, r.height());
    // Drawn as given: a right-to-left painter would mirror the angle back into the row.
    painter->drawText(chevron, Qt::AlignCenter | Qt::TextForceLeftToRight, rtl ? QStringLiteral("‹") : QStringLiteral("›"));

    // The name shares its line with the badge and ends 8 pixels before it. A wide badge in a
    // narrow window can leave less than nothing, which qMax() turns into a width of 0.
    const int textStart = rtl ? badgeRect.right() + 8 : avatar.right() + 12;
    const int textEnd = rtl ? avatar.left() - 12 : badgeRect.left() - 8;
    QRect nameRect(textStart, r.top() + 8, qMax(0, textEnd - textStart), 22);
    painter->setFont(font);
    painter->setPen(AppColors::color(AppColors::darkSlate));
    // Leading: the painter of a right-to-left view puts it on the right, next to the avatar.
    const Qt::Alignment align = Qt::AlignVCenter | Qt::AlignLeading;
    painter->drawText(nameRect, align,
                      QFontMetrics(font).elidedText(index.data(AdminUserListModel::nameRole).toString(), Qt::ElideRight,
                                                    nameRect.width()));
    QFont second = option.font;
    second.setPixelSize(12);
    painter->setFont(second);
    painter->setPen(AppColors::color(AppColors::slate));
    // This line lies below the badge, so it may run on under it and stops only short of the
    // chevron.
    const int lineStart = rtl ? r.left() + 36 : avatar.right() + 12;
    const int lineEnd = rtl ? avatar.left() - 12 : r.right() - 32;
    QRect subRect(lineStart, r.top() + 32, qMax(0, lineEnd - lineStart), 20);
    painter->drawText(subRect, align,
                      QFontMetrics(second).elidedText(index.data(AdminUserListModel::subtitleRole).toString(),
                                                      Qt::ElideRight, subRect.width()));
    painter->restore();
}

// The height must stay the same for all rows, because the list is set to uniform item sizes, and
// must fit the fixed offsets in paint().
QSize AdminUserRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), 68};
}

// The users row goes last. When an earlier table fails the account is still there, and the delete
// can be started again from the list.
const QStringList &AdminUsersScreen::deleteOrder()
{
    static const QStringList order{QStringLiteral("transactions"), QStringLiteral("notes"), QStringLiteral("parties"),
                                   QStringLiteral("categories"), kUsers};
    return order;
}

// The administrator check is made once, here. m_authorized then decides whether the reload action
// exists, whether F5 and _load() do anything and which page is shown.
AdminUsersScreen::AdminUsersScreen(AppScope &scope, AdminOptions options, QWidget *parent)
    : QWidget(parent)
    , m_scope(scope)
    , m_options(std::move(options))
    , m_authorized(admin::isAdmin(scope.auth().currentUser()))
{
    m_bar = admin::setUpPage(this, QStringLiteral("adminUsersScreen"));
    auto *outer = static_cast<QVBoxLayout *>(layout());
    m_count = plainLabel(QStringLiteral("usersCount"), m_bar, 12, true);
    m_count->setStyleSheet(QStringLiteral("background: white; color: #6366F1; border-radius: 11px; padding: 0px 10px;"));
    m_count->setFixedHeight(22);

    auto *host = new QWidget(this);
    auto *hostColumn = new QVBoxLayout(host);
    hostColumn->setContentsMargins(0, 0, 0, 0);
    m_searchField = new QLineEdit(host);
    m_searchField->setObjectName(QStringLiteral("usersSearch"));
    m_searchField->setClearButtonEnabled(true);
    auto *searchHolder = new QWidget(host);
    auto *searchLine = new QHBoxLayout(searchHolder);
    searchLine->setContentsMargins(16, 12, 16, 4);
    searchLine->addWidget(m_searchField);
    hostColumn->addWidget(searchHolder);
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_search = text;
        rebuild();
    });

    auto *stackHost = new QWidget(host);
    m_views = new QStackedLayout(stackHost);
    m_views->addWidget(admin::loadingPage(stackHost, QStringLiteral("usersLoading")));
    m_empty = plainLabel(QStringLiteral("usersEmpty"), stackHost, 14);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_views->addWidget(m_empty);
    m_list = new QListView(stackHost);
    m_list->setObjectName(QStringLiteral("usersList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_model = new AdminUserListModel(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new AdminUserRowDelegate(m_list));
    const auto open = [this](const QModelIndex &index) {
        // One user dialog at a time, whether a click or Enter asked for it.
        if (OverlayDialog::topOpenIn(window()) || !index.isValid() || index.row() >= m_model->rows().size())
            return;
        // The row goes in as a copy, since a reload while the dialog is open replaces the model's
        // rows.
        detach(_showUserDialog(this, m_model->rows()[index.row()]), QStringLiteral("Admin"));
    };
    // On systems that activate items with a single click, one click sends both signals; the check
    // in `open` ignores the second while the dialog is up.
    connect(m_list, &QListView::activated, this, open);
    connect(m_list, &QListView::clicked, this, open);
    m_views->addWidget(m_list);
    m_views->addWidget(admin::notAuthorizedView(stackHost));
    hostColumn->addWidget(stackHost, 1);
    outer->addWidget(host, 1);

    if (m_authorized) {
        m_bar->addWidget(m_count);
        m_bar->addAction(0xe5d5, appTr(this, "admin_reload"), [this] { detach(_load(this), QStringLiteral("Admin")); })
            ->setObjectName(QStringLiteral("usersReload"));
    }
    searchHolder->setVisible(m_authorized);
    // For a denied user m_count was not added to the bar with addWidget() but is still its child,
    // so it has to be hidden.
    m_count->setVisible(m_authorized);
    rebuild();
    if (m_authorized)
        detach(_load(this), QStringLiteral("Admin"));
}

// Both sides are lowered, so " ANN " finds "Joanna". A blank search gives all users, and the order
// of m_users is kept.
RowList AdminUsersScreen::_filtered() const
{
    const QString query = m_search.trimmed().toLower();
    if (query.isEmpty())
        return m_users;
    RowList out;
    for (const RowMap &row : m_users) {
        for (const char *column : {"name", "email", "mobile"}) {
            if (admin::textOrEmpty(row, QString::fromLatin1(column)).toLower().contains(query)) {
                out.append(row);
                break;
            }
        }
    }
    return out;
}

// Turns the state into what is seen, so whatever changes m_users, m_search, m_loading or
// m_loadFailed has to call it afterwards. The count is that of the filtered rows and follows the
// search.
void AdminUsersScreen::rebuild()
{
    m_bar->setTitle(m_authorized ? appTr(this, "users") : QString());
    if (!m_authorized) {
        m_views->setCurrentIndex(deniedView);
        return;
    }
    m_searchField->setPlaceholderText(appTr(this, "search_users"));
    m_searchField->setAccessibleName(appTrStatic(this, "search_users"));
    const RowList filtered = _filtered();
    m_count->setText(QString::number(filtered.size()));
    m_count->setAccessibleName(QString::number(filtered.size()));
    m_model->setRows(filtered);
    m_list->setAccessibleName(appTrStatic(this, "users"));
    // Loading wins over rows that are already there. The failure text needs an empty m_users:
    // after a failed reload the older rows stay, and a search without a hit then says "no_users".
    if (m_loading) {
        m_views->setCurrentIndex(loadingView);
    } else if (filtered.isEmpty()) {
        // An unanswered read is told apart from a table without users.
        m_empty->setText(appTrStatic(this, m_loadFailed && m_users.isEmpty() ? "users_load_fail" : "no_users"));
        m_views->setCurrentIndex(emptyView);
    } else {
        m_views->setCurrentIndex(listView);
    }
}

// Runs from the constructor, the reload action, F5 and after a save or delete. A failed read
// leaves m_users as it was, so the earlier list comes back along with the error message.
QCoro::Task<void> AdminUsersScreen::_load(QPointer<AdminUsersScreen> self)
{
    if (!self || !self->m_authorized)
        co_return;
    self->m_loading = true;
    self->rebuild();
    auto reading = self->m_options.read(self->m_scope, kUsers);
    RowsReply reply = co_await std::move(reading);
    if (!self)
        co_return;
    self->m_loading = false;
    if (reply.answered()) {
        RowList rows = std::move(*reply.rows);
        // Done before the rows reach m_users, so the list, the search and the dialog work only
        // with what is left. Sorting once here is enough, as the filter keeps the order.
        admin::dropVerifiers(rows);
        admin::sortByName(rows);
        self->m_users = std::move(rows);
        self->m_loadFailed = false;
    } else {
        self->m_loadFailed = true;
        AppToast::error(appTrStatic(self, "users_load_fail"), self);
    }
    self->rebuild();
}

QCoro::Task<void> AdminUsersScreen::_showUserDialog(QPointer<AdminUsersScreen> self, RowMap row)
{
    if (!self)
        co_return;
    auto *dialog = new AdminUserDialog(self, row);
    auto waiting = dialog->answer();
    const std::optional<QVariant> answer = co_await std::move(waiting);
    if (!self || !answer)
        co_return;
    // The changed columns are collected before _save() starts, so the dialog is not needed during
    // the request.
    if (answer->toInt() == AdminUserDialog::save)
        co_await _save(self, dialog->changedColumns());
    else if (answer->toInt() == AdminUserDialog::remove)
        co_await _delete(self, row);
}

// With the id alone no request is made, but the success message and the reload still follow. After
// a failed write neither happens and the list stays as it was.
QCoro::Task<void> AdminUsersScreen::_save(QPointer<AdminUsersScreen> self, RowMap row)
{
    // Only what was changed goes out: e-mail, verifier and token are never sent.
    if (row.size() > 1) {
        const bool ok = co_await self->m_scope.api().insertOrUpdateRow(std::move(row), kUsers);
        if (!self)
            co_return;
        if (!ok) {
            AppToast::error(appTrStatic(self, "user_update_fail"), self);
            co_return;
        }
    }
    AppToast::success(appTrStatic(self, "user_updated"), self);
    co_await _load(self);
}

QCoro::Task<void> AdminUsersScreen::_delete(QPointer<AdminUsersScreen> self, RowMap row)
{
    const QString email = admin::textOrEmpty(row, QStringLiteral("email"));
    // Named locals: g++ 12 destroys a braced temporary in a co_await expression twice.
    ConfirmOptions options{.title = appTrStatic(self, "delete_user_q"),
                           .message = fillPlaceholder(appTrStatic(self, "remove_user_confirm"), u"{email}", email),
                           .confirmLabel = appTrStatic(self, "delete"),
                           .confirmColor = AppColors::color(AppColors::error)};
    auto confirmation = showConfirmDialog(self, std::move(options));
    const bool confirmed = co_await std::move(confirmation);
    if (!self || !confirmed)
        co_return;
    const QString id = admin::textOrEmpty(row, QStringLiteral("id"));
    // Taken before the loop, which does not touch the screen: a deletion once begun goes on
    // through the tables even if the screen is closed. The ApiClient has to outlive it.
    ApiClient &api = self->m_scope.api();
    QStringList removed;
    QString failedAt;
    for (const QString &table : deleteOrder()) {
        // The same id is looked up as `id` in the users table and as `user_id` in the others.
        const QString column = table == kUsers ? QStringLiteral("id") : QStringLiteral("user_id");
        const bool ok = co_await api.deleteRow(column, id, table);
        // The first failure ends the run. If notes fails, `removed` holds transactions, `failedAt`
        // is notes, and parties, categories and users are left untouched.
        if (!ok) {
            failedAt = table;
            break;
        }
        removed << table;
    }
    if (!self)
        co_return;
    if (failedAt.isEmpty()) {
        AppToast::success(appTrStatic(self, "user_deleted"), self);
        co_await _load(self);
        co_return;
    }
    // What is already gone is named, so the operator knows where the account stands.
    const QString done = removed.isEmpty() ? appTrStatic(self, "nothing_removed") : removed.join(QStringLiteral(", "));
    AppToast::error(fillPlaceholders(appTrStatic(self, "user_delete_stopped"), {{u"{table}", failedAt}, {u"{done}", done}}),
                    self);
}

void AdminUsersScreen::changeEvent(QEvent *event)
{
    // rebuild() sets the texts again in the new language; its model reset also makes the view ask
    // anew for the badges.
    if (event->type() == QEvent::LanguageChange)
        rebuild();
    QWidget::changeEvent(event);
}

// F5 does the same as the reload action. For a denied user it goes on to the base class like other
// keys.
void AdminUsersScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F5 && m_authorized) {
        detach(_load(this), QStringLiteral("Admin"));
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vk
