/*
 * Shows the administrator a grid of cards, one for each settings section, and opens a dialog to
 * edit the section clicked. _load reads the settings table into m_settings and sets the loading,
 * loaded and failed flags; rebuild then turns that state into the visible page, texts and enabled
 * cards. Cards work only while m_loaded is true, and every answered dialog leads to a new load.
 * Whether the user is an administrator is decided once, in the constructor, and without that right
 * nothing is loaded and only the refusal page appears.
 */
#include "app/screens/admin/admin_home_screen.h"

#include "app/providers/app_scope.h"
#include "app/screens/admin/admin_notification_sender_screen.h"
#include "app/screens/admin/admin_section_dialog.h"
#include "app/screens/admin/admin_users_screen.h"
#include "app/screens/shared/screen_kit.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/widgets/app_title_bar.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/navigator.h"
#include "app/widgets/progress_ring.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {

// These are page indexes in m_views, so they must follow the order in which the constructor adds
// the pages.
enum View { loadingView, gridView, deniedView };

// Counts the fields with any stored text, not the switches that are on: a flag stored as "0" is
// set too. In the two-field notice section, a stored text with no status row gives 1 for {d} and 2
// for {t}.
QString countText(const QObject *context, const AdminSection &section, const AdminSettings &settings)
{
    int set = 0;
    for (const AdminField &f : section.fields)
        if (!admin::storedValue(settings, f.key()).isEmpty())
            ++set;
    return fillPlaceholders(appTrStatic(context, "fields_set"),
                            {{u"{d}", QString::number(set)}, {u"{t}", QString::number(section.fields.size())}});
}

} // namespace

QCoro::Task<RowsReply> AdminOptions::read(AppScope &scope, QString table) const
{
    // A supplied readTable replaces the server call entirely; otherwise the scope's API is asked.
    if (readTable)
        return readTable(std::move(table));
    return scope.api().queryAllRows(std::move(table));
}

AdminHomeScreen::AdminHomeScreen(AppScope &scope, AdminOptions options, QWidget *parent)
    : QWidget(parent)
    , m_scope(scope)
    , m_options(std::move(options))
    , m_authorized(admin::isAdmin(scope.auth().currentUser()))
{
    m_bar = admin::setUpPage(this, QStringLiteral("adminHomeScreen"));
    // The cast holds because setUpPage has just installed a QVBoxLayout on this widget.
    auto *outer = static_cast<QVBoxLayout *>(layout());

    auto *host = new QWidget(this);
    m_views = new QStackedLayout(host);
    m_views->addWidget(admin::loadingPage(host, QStringLiteral("adminHomeLoading")));

    auto *scroll = new QScrollArea(host);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    // Sits above the grid on the same page, so after a failed load the message appears together
    // with the disabled cards.
    m_failure = plainLabel(QStringLiteral("adminHomeFailure"), content, 14, true);
    m_failure->setWordWrap(true);
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setStyleSheet(QStringLiteral("color: #EF4444;"));
    column->addWidget(m_failure);
    auto *grid = new QGridLayout;
    grid->setSpacing(12);
    const QList<AdminSection> &sections = admin::sections();
    for (int i = 0; i < sections.size(); ++i) {
        auto *card = new QPushButton(content);
        card->setObjectName(QStringLiteral("card_") + QString::fromLatin1(sections[i].labelKey));
        card->setCursor(Qt::PointingHandCursor);
        card->setStyleSheet(QStringLiteral(
            "QPushButton { background: white; border: 1px solid #E2E8F0; border-radius: 16px; min-height: 120px;"
            " padding: 8px; color: #1E293B; } QPushButton:pressed { background: #EEF2FF; }"
            " QPushButton:disabled { background: #F1F5F9; } QPushButton:focus { border: 2px solid #6366F1; }"));
        auto *cardColumn = new QVBoxLayout(card);
        auto *icon = new QLabel(QString(QChar(sections[i].icon)), card);
        icon->setFont(AppFonts::iconFont(28));
        icon->setAlignment(Qt::AlignCenter);
        icon->setStyleSheet(QStringLiteral("color: ") + AppColors::color(AppColors::accent).name() + u';');
        cardColumn->addWidget(icon);
        // Two lines at most, the second cut with "…" (a three-line title was clipped).
        ElidedLabel *title = elidedLabel(QStringLiteral("title"), card, 13, true, 2);
        title->setAlignment(Qt::AlignCenter);
        title->setStyleSheet(QStringLiteral("color: #1E293B;")); // not the buttons' white
        cardColumn->addWidget(title);
        QLabel *count = plainLabel(QStringLiteral("count"), card, 12);
        count->setAlignment(Qt::AlignCenter);
        count->setProperty("vkRole", QStringLiteral("muted"));
        cardColumn->addWidget(count);
        // The labels cover much of the button; letting the mouse through makes presses on them
        // reach the card itself.
        for (QWidget *w : std::initializer_list<QWidget *>{icon, title, count})
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The index is captured by value, as the loop variable is gone by the time of a click. The
        // dialog looks the section up again by it.
        connect(card, &QPushButton::clicked, this,
                [this, i] { detach(_showSectionDialog(this, i), QStringLiteral("Admin")); });
        // Three cards to a row: index 4 goes to row 1, column 1.
        grid->addWidget(card, i / 3, i % 3);
        // A card's position in m_cards equals its section's index, and rebuild relies on that
        // pairing.
        m_cards.append(card);
    }
    column->addLayout(grid);
    column->addStretch();
    scroll->setWidget(content);
    m_views->addWidget(scroll);
    m_views->addWidget(admin::notAuthorizedView(host));
    outer->addWidget(host, 1);

    // The actions exist only for an administrator, so the refusal page offers no reload, user list
    // or sender.
    if (m_authorized) {
        m_bar->addAction(0xe5d5, appTr(this, "admin_reload"), [this] { detach(_load(this), QStringLiteral("Admin")); })
            ->setObjectName(QStringLiteral("adminRefresh"));
        m_bar->addAction(0xe7fb, appTr(this, "users"), [this] { openUsers(); })
            ->setObjectName(QStringLiteral("adminUsers"));
        m_bar->addAction(0xe003, QStringLiteral("Send Notification"), [this] { openSender(); })
            ->setObjectName(QStringLiteral("adminNotify"));
    }
    // Runs before the first load so that the page has its texts and the right view from the start;
    // the cards stay disabled because nothing is loaded yet.
    rebuild();
    if (m_authorized)
        detach(_load(this), QStringLiteral("Admin"));
}

// Derives everything shown from the flags and m_settings and adds no widgets, so it can be called
// at any time after construction. It runs around each load and on a language change.
void AdminHomeScreen::rebuild()
{
    m_bar->setTitle(m_authorized ? appTr(this, "admin_home") : QString());
    // Returns before the cards are touched: the refusal page needs no counts, and the title stays
    // empty.
    if (!m_authorized) {
        m_views->setCurrentIndex(deniedView);
        return;
    }
    m_views->setCurrentIndex(m_loading ? loadingView : gridView);
    m_failure->setText(appTrStatic(this, "load_settings_fail"));
    m_failure->setVisible(m_loadFailed);
    const QList<AdminSection> &sections = admin::sections();
    for (int i = 0; i < sections.size(); ++i) {
        QWidget *card = m_cards[i];
        const QString title = appTrStatic(this, sections[i].labelKey);
        const QString count = countText(this, sections[i], m_settings);
        // The names "title" and "count" repeat on every card; searching from the card finds its
        // own pair. They must match the names given in the constructor.
        card->findChild<ElidedLabel *>(QStringLiteral("title"))->setText(title);
        card->findChild<QLabel *>(QStringLiteral("count"))->setText(count);
        // The button has no text of its own, only child labels, so a screen reader needs this
        // name.
        card->setAccessibleName(title + QStringLiteral(", ") + count);
        card->setEnabled(m_loaded);
    }
}

// Takes the screen as a QPointer because the reply may come after the screen is closed; each use
// after the wait depends on the check.
QCoro::Task<void> AdminHomeScreen::_load(QPointer<AdminHomeScreen> self)
{
    if (!self || !self->m_authorized)
        co_return;
    self->m_loading = true;
    self->m_loaded = false; // no dialog opens on a map that is being replaced
    self->rebuild();
    // The whole table, read here and nowhere else; "no answer" is not "no rows".
    auto reading = self->m_options.read(self->m_scope, QStringLiteral("app_settings"));
    const RowsReply reply = co_await std::move(reading);
    if (!self)
        co_return;
    self->m_loading = false;
    if (reply.answered()) {
        // An answered reply with no rows still counts as loaded: the map is empty and the cards
        // can be opened. Without an answer the previous map is kept, so the counts stay but
        // editing is blocked.
        self->m_settings = admin::settingsFromRows(*reply.rows);
        self->m_loaded = true;
        self->m_loadFailed = false;
    } else {
        // Editing waits for a load that answers, so defaults never land beside real rows.
        self->m_loaded = false;
        self->m_loadFailed = true;
        AppToast::error(appTrStatic(self, "load_settings_fail"), self);
    }
    self->rebuild();
}

QCoro::Task<void> AdminHomeScreen::_showSectionDialog(QPointer<AdminHomeScreen> self, int index)
{
    // Checked again here although the cards are disabled, since the call is also bounded by the
    // section table's size.
    if (!self || !self->m_loaded || index < 0 || index >= admin::sections().size())
        co_return;
    const AdminSection &section = admin::sections()[index];
    auto *dialog = new AdminSectionDialog(self, section, self->m_settings, self->m_scope.api());
    auto waiting = dialog->answer();
    const std::optional<QVariant> answer = co_await std::move(waiting);
    // No answer means the dialog ended without a result, so there is no toast and no reload.
    if (!self || !answer)
        co_return;
    if (answer->toBool())
        AppToast::success(appTrStatic(self, section.labelKey) + u' ' + appTrStatic(self, "updated_suffix"), self);
    else
        AppToast::error(appTrStatic(self, "save_fail_some"), self);
    // Reloads after a reported failure as well as a success, because some of the fields may have
    // been saved and the counts should show what the server holds.
    co_await _load(self);
}

void AdminHomeScreen::openUsers()
{
    if (Navigator *nav = Navigator::of(this))
        nav->push(new AdminUsersScreen(m_scope, m_options));
}

void AdminHomeScreen::openSender()
{
    // Judged by the last answered load; the document itself is never shown.
    const QString document = _value(admin::kServiceAccountKey);
    // Empty covers a missing row, a null value and a screen that has not yet had an answered load.
    if (document.isEmpty()) {
        AppToast::error(QStringLiteral("Please configure Service Account JSON in Settings first."), this);
        return;
    }
    if (Navigator *nav = Navigator::of(this))
        nav->push(new AdminNotificationSenderScreen(m_scope, document, m_options));
}

void AdminHomeScreen::changeEvent(QEvent *event)
{
    // Only the texts are renewed from the settings already in memory; the server is not asked
    // again.
    if (event->type() == QEvent::LanguageChange)
        rebuild();
    QWidget::changeEvent(event);
}

void AdminHomeScreen::keyPressEvent(QKeyEvent *event)
{
    // F5 does the same as the reload action and is consumed here; for other users it goes on to
    // the base class like any other key.
    if (event->key() == Qt::Key_F5 && m_authorized) {
        detach(_load(this), QStringLiteral("Admin"));
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vk
