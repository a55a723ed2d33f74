/*
 * Builds the dashboard's shell and turns clicks, provider signals and the flows' signals into what
 * is on screen. The constructor fills in the services, then makes the flows, then the widgets,
 * since each step uses the one before. The tab and menu state live in m_currentTab and m_fabOpen:
 * setCurrentTab and toggleFab change them, and showTab carries them over to the widgets. Other
 * pages are pushed on the Navigator, while the tabs live inside m_body. The flows get their
 * opening run after the first show; later window activations and ledger changes are passed on to
 * them.
 */
#include "app/screens/dashboard/dashboard_screen.h"

#include "app/providers/app_scope.h"
#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/providers/notes_provider.h"
#include "app/screens/dashboard/dashboard_flows.h"
#include "app/screens/dashboard/home_tab.h"
#include "app/screens/dashboard/launch_notices.h"
#include "app/screens/dashboard/quick_action_menu.h"
#include "app/screens/parties/party_dialog.h"
#include "app/screens/parties/party_filter_dialog.h"
#include "app/screens/parties/party_reminder_scheduler.h"
#include "app/screens/parties/payment_reminder_dialog.h"
#include "app/screens/routes.h"
#include "app/screens/shared/screen_kit.h"
#include "app/screens/shared/sync_outcome.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/widgets/after_next_frame.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/business_logo.h"
#include "app/widgets/display_flags.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/tab_button.h"
#include "platform/clock.h"

#include <QEvent>
#include <QIcon>
#include <QJsonObject>
#include <QJsonValue>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {

// A coroutine that is done as soon as it is awaited. The update gate's wrapper returns it when the
// screen is gone, so the caller still has a valid task to await.
QCoro::Task<void> finishedTask()
{
    co_return;
}

namespace Icon {
// These are code points of Unicode's private use area, so they show as the wanted picture only in
// the icon font. Text set from them needs iconFont on the same widget, or has to go through
// glyphIcon as the tab buttons do.
inline constexpr char16_t home = 0xe88a;
inline constexpr char16_t people = 0xe7fb;
inline constexpr char16_t note = 0xe06f;
inline constexpr char16_t receipt = 0xe8b0;
inline constexpr char16_t add = 0xe145;
inline constexpr char16_t close = 0xe5cd;
inline constexpr char16_t admin = 0xe8d3;
inline constexpr char16_t shieldOutline = 0xe32a;
inline constexpr char16_t verifiedUser = 0xe8e8;
} // namespace Icon

QFont iconFont(int pixelSize)
{
    return AppFonts::iconFont(pixelSize);
}

} // namespace

DashboardScreen::DashboardScreen(AppScope &scope, DashboardServices services, QWidget *parent)
    : QWidget(parent)
    , m_scope(scope)
    , m_services(std::move(services))
    , m_currencies(scope.currencies())
    , m_ledger(scope.ledger())
    , m_notes(scope.notes())
{
    // The auth service decides for the whole set: without it every other field passed in is
    // replaced too. A caller with its own services must therefore include auth, and then the sync
    // signal below is not connected.
    if (!m_services.auth) {
        m_services = DashboardServices::fromProcess(scope);
        // A party another device deleted, kept because an entry of it was saved here.
        connect(&scope.sync(), &SyncService::partyKeptAfterDelete, this, [this](const QString &name) {
            AppToast::info(fillPlaceholders(appTrStatic(this, "party_kept_after_delete"), {{u"{name}", name}}), this);
        });
    }
    // The defaults from here down fill single gaps, whichever way the services came, so the rest
    // of the class calls these functions without testing them for empty.
    if (!m_services.nowMicros)
        m_services.nowMicros = [] { return SystemClock().nowMicros(); };
    if (!m_services.page)
        m_services.page = [this, &scope](DashboardPage page, std::function<void()> onBack) {
            // A page made here is handed a callback it may keep, so the callback holds a guarded
            // pointer. Once the dashboard is gone it answers null, the same answer as when nothing
            // was pushed.
            QPointer<DashboardScreen> self(this);
            return dashboardPageRoute(scope, page,
                                      {.onBack = std::move(onBack),
                                       .openPartyPage = [self](DashboardPartyPage p, const PartyModel &party) {
                                           return self ? self->openPartyPage(p, party) : nullptr;
                                       },
                                       .pendingReminderIds = m_services.pendingReminderIds});
        };
    if (!m_services.loginPage)
        m_services.loginPage = [&scope] { return loginRoute(scope); };
    if (!m_services.closeApplication)
        m_services.closeApplication = [](QWidget *dashboard) {
            if (QWidget *w = dashboard->window())
                w->close();
        };

    // Before the home tab: its first refresh reads the reminders the flows hold.
    QPointer<DashboardScreen> self(this);
    // The gate is copied into the wrapper, which binds it to this screen through the guarded
    // pointer. An empty gate must stay an empty function: a wrapper around it would look like a
    // real check to the flows and then fail when called.
    auto gate = m_services.updateGate;
    // The flows keep a reference to m_services, not a copy. The member is declared before m_flows
    // in the class, so it is destroyed after them; keep that order.
    m_flows = std::make_unique<DashboardFlows>(
        m_services, m_currencies, m_ledger, m_notes, !gate ? std::function<QCoro::Task<void>()>() : [self, gate] {
            return self ? gate(self) : finishedTask();
        });
    // Some of these handlers use m_home, which does not exist yet. That holds because connecting
    // emits nothing and the flows' opening run waits for the first show.
    connectFlows();

    setObjectName(QStringLiteral("dashboardScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_body = new QStackedWidget(this);
    m_body->setObjectName(QStringLiteral("dashboardBody"));
    m_titleBar = buildTitleBar();
    // The home tab receives the title bar, but this class keeps its own pointers to the bar's
    // labels and buttons and goes on updating them in rebuildTitleBar.
    m_home = new HomeTab(*this, scope, m_services.displayFlags, m_titleBar, m_body);
    m_body->addWidget(m_home);
    layout->addWidget(m_body, 1);
    m_bottomBar = buildBottomBar();
    layout->addWidget(m_bottomBar);
    // The quick-action menu is built when it first opens (toggleFab).

    if (m_services.displayFlags) {
        // Connected before the load starts, so a change reported while loading still reaches the
        // home tab.
        connect(m_services.displayFlags, &DisplayFlags::changed, this, [this] { m_home->refresh(); });
        detach(m_services.displayFlags->load(), QStringLiteral("Dashboard"));
    }
    // The ledger and the notes share one handler, since a change in either redraws the home tab
    // and concerns the server backup.
    connect(&m_ledger, &LedgerProvider::changed, this, &DashboardScreen::onLedgerChanged);
    connect(&m_notes, &NotesProvider::changed, this, &DashboardScreen::onLedgerChanged);
    connect(m_services.auth, &AuthProvider::changed, this, &DashboardScreen::followAuth);
    connect(&m_currencies, &CurrencyProvider::changed, this, [this] { m_home->refresh(); });

    // Has to follow both bars: it writes to the title labels, the tab buttons and the menu button
    // without testing the pointers for null.
    retranslate();
    showTab();
}

DashboardScreen::~DashboardScreen() = default;

bool DashboardScreen::userIsAdmin() const
{
    return dashboardRoleIsAdmin(m_services.auth->currentUser());
}

// ---- building ---------------------------------------------------------------------

QWidget *DashboardScreen::buildTitleBar()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("dashboardTitleBar"));
    // Colours from the style sheet: under the application's sheet a palette set here
    // does not reach the labels, which came out near-black on the indigo.
    bar->setAttribute(Qt::WA_StyledBackground);
    // Qt style sheets write the namespace separator as two dashes, so vk--ElidedLabel matches the
    // class vk::ElidedLabel. The id in front of each rule keeps the white text inside this bar.
    bar->setStyleSheet(QStringLiteral("#dashboardTitleBar { background: %1; }"
                                      "#dashboardTitleBar QLabel, #dashboardTitleBar vk--ElidedLabel { color: white; }")
                           .arg(AppColors::color(AppColors::accent).name()));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 14, 12, 14);
    row->setSpacing(12);
    auto *logo = new BusinessLogo(42, bar);
    logo->setObjectName(QStringLiteral("dashboardLogo"));
    row->addWidget(logo);

    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    m_greeting = plainLabel(QStringLiteral("dashboardGreeting"), bar);
    // One line, cut with "…" when the name is longer than the bar has room for.
    m_userName = new ElidedLabel({}, bar);
    m_userName->setObjectName(QStringLiteral("dashboardUserName"));
    m_userName->setMaxLines(1);
    QFont nameFont = m_userName->font();
    nameFont.setPixelSize(17);
    nameFont.setBold(true);
    m_userName->setFont(nameFont);
    // With the Ignored policy the name's own length does not count in the layout, so a long name
    // is cut instead of pushing the buttons out or widening the window. The minimum width keeps a
    // piece of it visible in a narrow bar.
    m_userName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_userName->setMinimumWidth(40);
    names->addWidget(m_greeting);
    names->addWidget(m_userName);
    row->addLayout(names, 1);

    // The glyph is set as the button's text, not as an icon, so changing the picture later takes
    // no more than setText; rebuildTitleBar does that for the sync button.
    auto makeButton = [bar](const QString &name, char16_t icon) {
        auto *b = new QToolButton(bar);
        b->setObjectName(name);
        b->setFont(iconFont(24));
        b->setText(QString(QChar(icon)));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setStyleSheet(QStringLiteral("QToolButton{color:white;padding:6px;}"));
        return b;
    };
    m_adminButton = makeButton(QStringLiteral("adminButton"), Icon::admin);
    connect(m_adminButton, &QToolButton::clicked, this, &DashboardScreen::openAdmin);
    row->addWidget(m_adminButton);
    m_syncButton = makeButton(QStringLiteral("syncButton"), Icon::verifiedUser);
    connect(m_syncButton, &QToolButton::clicked, this,
            [this] { detach(m_flows->triggerManualSync(), QStringLiteral("Dashboard")); });
    row->addWidget(m_syncButton);
    return bar;
}

QWidget *DashboardScreen::buildBottomBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("bottomBar"));
    bar->setProperty("vkRole", QStringLiteral("bottomNav"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 6, 8, 6);
    // The two arrays run in parallel and their index is the tab number that setCurrentTab takes. A
    // change of order here must be made there, and in the label keys in retranslate, as well.
    const char *names[] = {"nav_home", "nav_parties", "nav_note", "nav_ledger"};
    const char16_t icons[] = {Icon::home, Icon::people, Icon::note, Icon::receipt};
    for (int i = 0; i < 4; ++i) {
        // Put in before the third tab, the menu button lands in the middle: home, parties, menu,
        // note, ledger. It is not added to m_navButtons, so the indexes there still equal the tab
        // numbers.
        if (i == 2) {
            m_fabButton = new QToolButton(bar);
            m_fabButton->setObjectName(QStringLiteral("fabButton"));
            m_fabButton->setProperty("vkRole", QStringLiteral("fab"));
            m_fabButton->setFont(iconFont(28));
            m_fabButton->setFocusPolicy(Qt::StrongFocus);
            connect(m_fabButton, &QToolButton::clicked, this, &DashboardScreen::toggleFab);
            row->addWidget(m_fabButton, 0, Qt::AlignCenter);
        }
        auto *b = new TabButton(bar);
        b->setObjectName(QString::fromLatin1(names[i]));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setProperty("vkRole", QStringLiteral("bottomNavItem"));
        b->setFocusPolicy(Qt::StrongFocus);
        b->setIconSize(QSize(24, 24));
        // The glyph is kept on the button because showTab draws the icon again in another colour
        // each time the selection changes.
        b->setProperty("vkGlyph", int(icons[i]));
        connect(b, &QToolButton::clicked, this, [this, i] { setCurrentTab(i); });
        row->addWidget(b, 1);
        m_navButtons.append(b);
    }
    return bar;
}

void DashboardScreen::retranslate()
{
    const char *names[] = {"nav_home", "nav_parties", "nav_note", "nav_ledger"};
    for (int i = 0; i < m_navButtons.size(); ++i) {
        const QString label = appTr(this, names[i]);
        m_navButtons[i]->setText(label);
        m_navButtons[i]->setAccessibleName(label);
    }
    // The menu does not exist until its first opening; toggleFab gives it its texts then.
    if (m_fabLayer)
        m_fabLayer->retranslate();
    m_fabButton->setAccessibleName(appTr(this, m_fabOpen ? "close" : "quick_actions"));
    m_greeting->setText(appTr(this, "hello"));
    m_adminButton->setToolTip(appTr(this, "admin"));
    m_adminButton->setAccessibleName(m_adminButton->toolTip());
    rebuildTitleBar();
    showTab();
}

void DashboardScreen::rebuildTitleBar()
{
    const auto &user = m_services.auth->currentUser();
    // No user, no name and a name of blanks all end as an empty string, which the next line
    // replaces by the translated app_user. A name such as " my shop " shows as MY SHOP.
    const QString name = user ? user->name.value_or(QString()).trimmed() : QString();
    m_userName->setText((name.isEmpty() ? appTrStatic(this, "app_user") : name).toUpper());
    m_adminButton->setVisible(userIsAdmin());
    const bool offline = m_services.auth->isOfflineMode();
    m_syncButton->setText(QString(QChar(offline ? Icon::shieldOutline : Icon::verifiedUser)));
    m_syncButton->setToolTip(appTrStatic(this, offline ? "offline_mode_badge" : "cloud_sync_active"));
    m_syncButton->setAccessibleName(m_syncButton->toolTip());
}

// Brings the widgets in line with m_currentTab and m_fabOpen and changes neither, so it can be
// called again at any time once the bars are built.
void DashboardScreen::showTab()
{
    for (int i = 0; i < m_navButtons.size(); ++i) {
        TabButton *b = m_navButtons[i];
        const bool on = i == m_currentTab;
        b->setSelected(on);
        b->setIcon(glyphIcon(char16_t(b->property("vkGlyph").toInt()),
                             AppColors::color(on ? AppColors::accent : AppColors::slate), 24));
    }
    m_fabButton->setFont(iconFont(28));
    m_fabButton->setText(QString(QChar(m_fabOpen ? Icon::close : Icon::add)));
    // The other tabs have no bottom bar; they lead home through the onBack callback given to their
    // page, or through handleBack.
    m_bottomBar->setVisible(m_currentTab == 0);
    // Only the home widget is chosen here. Another tab's page was already made current by
    // setCurrentTab when it was created.
    if (m_currentTab == 0) {
        m_body->setCurrentWidget(m_home);
    }
    if (m_fabLayer) {
        // The menu is a child of the screen outside its layout, so its place is set by hand, and
        // raise puts it over the body and the bar.
        m_fabLayer->setVisible(m_fabOpen);
        if (m_fabOpen) {
            m_fabLayer->place(m_body->geometry(), height());
            m_fabLayer->raise();
        }
    }
}

void DashboardScreen::setCurrentTab(int tab)
{
    if (tab < 0 || tab > 3)
        return;
    // A page is built when the tab changes, or when the chosen tab's page has been destroyed,
    // which clears m_otherTab. Choosing tab 1 again while its page lives keeps that page, yet
    // tabChanged is still emitted below.
    if (tab != m_currentTab || (tab != 0 && !m_otherTab)) {
        // The other tabs are made afresh each time; the home tab's state lives here.
        if (m_otherTab) {
            m_body->removeWidget(m_otherTab);
            // Deleted later, not at once, because the call may come from this very page through
            // its onBack, and its code is still running then.
            m_otherTab->deleteLater();
        }
        if (tab != 0) {
            const DashboardPage page = tab == 1 ? DashboardPage::parties
                                       : tab == 2 ? DashboardPage::notes
                                                  : DashboardPage::ledger;
            QPointer<DashboardScreen> self(this);
            // The page may call back after the dashboard is gone, so the callback tests the
            // guarded pointer first.
            m_otherTab = m_services.page(page, [self] {
                if (self)
                    self->setCurrentTab(0);
            });
            m_body->addWidget(m_otherTab);
            m_body->setCurrentWidget(m_otherTab);
        }
    }
    m_currentTab = tab;
    showTab();
    Q_EMIT tabChanged(tab);
}

void DashboardScreen::toggleFab()
{
    m_fabOpen = !m_fabOpen;
    // Built on the first opening and then kept; later openings only show it again through showTab.
    if (m_fabOpen && !m_fabLayer) {
        m_fabLayer = new QuickActionMenu(this);
        connect(m_fabLayer, &QuickActionMenu::dismissed, this, &DashboardScreen::closeFab);
        connect(m_fabLayer, &QuickActionMenu::picked, this, [this](const QString &key) {
            // The menu closes first, so the page or dialog that follows does not open with the
            // menu still over the dashboard.
            closeFab();
            runQuickAction(key);
        });
        m_fabLayer->retranslate();
    }
    m_fabButton->setAccessibleName(appTrStatic(this, m_fabOpen ? "close" : "quick_actions"));
    showTab();
    // Comes after showTab, which makes the menu visible, so that the keyboard can go on from the
    // first tile.
    if (m_fabOpen && m_fabLayer->firstTile())
        m_fabLayer->firstTile()->setFocus();
}

void DashboardScreen::runQuickAction(const QString &key)
{
    // Built once, on the first call. A key that is neither here nor add_party does nothing, so a
    // new tile in the menu also needs its entry in this function.
    static const QHash<QString, DashboardPage> pages = {
        {QStringLiteral("received"), DashboardPage::transactionReceived},
        {QStringLiteral("give"), DashboardPage::transactionGiven},
        {QStringLiteral("category"), DashboardPage::categories},
        {QStringLiteral("note"), DashboardPage::noteEditor},
        {QStringLiteral("profile"), DashboardPage::profile},
        {QStringLiteral("settings"), DashboardPage::settings},
        {QStringLiteral("support"), DashboardPage::support},
    };
    if (key == u"add_party")
        showAddEditPartyDialog();
    else if (auto it = pages.find(key); it != pages.end())
        openPage(*it);
}

void DashboardScreen::closeFab()
{
    // Does nothing when the menu is already closed, so callers need not ask first; a bare
    // toggleFab would open it.
    if (m_fabOpen)
        toggleFab();
}

void DashboardScreen::setHomeFilter(const PartyListFilter &filter)
{
    // The filter is kept here and not in the dialog, so showFilterDialog can start the next time
    // from the last choice.
    m_filter = filter;
    m_home->refresh();
}

// ---- navigation -------------------------------------------------------------------

QCoro::Task<bool> DashboardScreen::handleBack()
{
    // Each press undoes one thing: an open menu first, then a tab other than home, and only then
    // does leaving the application come into question. The answer is false on every path, even
    // after the application was asked to close.
    if (m_fabOpen) {
        closeFab();
        co_return false;
    }
    if (m_currentTab != 0) {
        setCurrentTab(0);
        co_return false;
    }
    // Two presses close the application when less than doubleBackMicros lies between them. With a
    // span of 2000000, a first press at 10000000 shows the hint and one at 11500000 closes; one at
    // 12000000 is exactly the span away, so it counts as a first press again.
    const qint64 now = m_services.nowMicros();
    if (!m_lastBackPress || now - *m_lastBackPress >= m_services.timings.doubleBackMicros) {
        m_lastBackPress = now;
        AppToast::info(appTrStatic(this, "press_back"), this);
        co_return false;
    }
    m_services.closeApplication(this);
    co_return false;
}

void DashboardScreen::openPage(DashboardPage page)
{
    // The empty callback marks the difference to a tab: a pushed page has no tab to go back from.
    // Without a Navigator the page is not even built.
    if (auto *nav = Navigator::of(this))
        nav->push(m_services.page(page, {}));
}

void DashboardScreen::openPartyDetail(const PartyModel &party)
{
    QWidget *page = openPartyPage(DashboardPartyPage::detail, party);
    // The reminders may have changed on that page: read them again once it is gone.
    if (page && m_services.pendingReminderIds)
        connect(page, &QObject::destroyed, this,
                [this] { detach(m_flows->rereadReminders(), QStringLiteral("Dashboard")); });
}

QWidget *DashboardScreen::openPartyPage(DashboardPartyPage page, const PartyModel &party)
{
    // The reminder dialog below takes the user by dereferencing currentUser, so this test has to
    // come first. A null result tells callers that no page was pushed.
    if (page == DashboardPartyPage::reminder && !m_services.auth->currentUser())
        return nullptr;
    // The reminder and its scheduler are dialogs over the dashboard: nothing is pushed.
    if (page == DashboardPartyPage::scheduleReminder && !m_services.partyPage) {
        detach(scheduleReminder(party), QStringLiteral("Dashboard"));
        return nullptr;
    }
    if (page == DashboardPartyPage::reminder && !m_services.partyPage) {
        ReminderHelper::showReminderDialog(this, reminderAmountFor(party, m_currencies).currency, party,
                                           *m_services.auth->currentUser());
        return nullptr;
    }
    auto *nav = Navigator::of(this);
    if (!nav)
        return nullptr;
    QWidget *widget = nullptr;
    // A partyPage service takes over all kinds, the two dialogs included. Without it both dialogs
    // have returned above, and what is left opens the detail page.
    if (m_services.partyPage) {
        widget = m_services.partyPage(page, party);
    } else {
        widget = partyDetailRoute(m_scope, party);
    }
    nav->push(widget);
    return widget;
}

QCoro::Task<void> DashboardScreen::scheduleReminder(PartyModel party)
{
    // The party is taken by value because the coroutine goes on after its caller has returned. The
    // screen may be destroyed while the dialog is open, so it is tested before any member is used
    // again.
    QPointer<DashboardScreen> self(this);
    co_await PartyReminderScheduler::show(this, std::move(party), m_currencies);
    if (self && m_services.pendingReminderIds)
        co_await m_flows->rereadReminders();
}

void DashboardScreen::openAdmin()
{
    // Hiding the button is not enough, as this method is public and the role may change; the role
    // is read anew at each call.
    if (!userIsAdmin()) {
        AppToast::warning(appTrStatic(this, "not_authorized"), this);
        return;
    }
    closeFab();
    openPage(DashboardPage::admin);
}

void DashboardScreen::showAddEditPartyDialog(std::optional<PartyModel> party)
{
    PartyDialog::openFor(this, *m_services.auth, m_currencies, m_ledger, std::move(party));
}

void DashboardScreen::showFilterDialog()
{
    QPointer<DashboardScreen> self(this);
    // The choice comes back through the callback, which may run after this method has returned,
    // hence the guarded pointer.
    PartyFilterDialog::openFor(this, PartyFilterDialog::Variant::homeTab, m_currencies, m_ledger, m_filter,
                            [self](const PartyListFilter &filter) {
                                if (self)
                                    self->setHomeFilter(filter);
                            });
}

// ---- life ---------------------------------------------------------------------------

void DashboardScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The top-level window is not settled until the screen is shown, and can differ at a later
    // show. The filter then moves from the old window to the new one, so activation is followed on
    // one window.
    if (window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
        // Starting from the window's present state keeps an already active window from counting as
        // resumed at its next event.
        m_wasActive = m_watchedWindow->isActiveWindow();
    }
    // Stands before the block that sets the flag, so the first show skips it: the logo was built
    // just now.
    if (m_openingStarted) {
        // Back from a page above it: the profile may have changed the business logo.
        if (auto *logo = findChild<BusinessLogo *>(QStringLiteral("dashboardLogo")))
            logo->reload();
    }
    if (!m_openingStarted) {
        // A show event comes each time the screen appears again, for instance when a page above it
        // closes; the flag limits the opening run to the first.
        m_openingStarted = true;
        // After the first frame: the opening reload and checks would otherwise run
        // (and take the CPU) before the dashboard is drawn.
        QPointer<DashboardScreen> self(this);
        runAfterNextFrame(this, window(), [self] {
            if (self)
                detach(self->m_flows->openingSequence(), QStringLiteral("Dashboard"));
        }, std::chrono::milliseconds(250));
    }
}

void DashboardScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A closed menu is left alone, since showTab places it anew when it opens.
    if (m_fabOpen && m_fabLayer)
        m_fabLayer->place(m_body->geometry(), height());
}

void DashboardScreen::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

bool DashboardScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends ActivationChange both when the window gains and when it loses activation. Comparing
    // with the last state calls onResumed once for active, inactive, active. The event is passed
    // on, not swallowed.
    if (watched == m_watchedWindow && event->type() == QEvent::ActivationChange) {
        const bool active = m_watchedWindow->isActiveWindow();
        if (active && !m_wasActive)
            onResumed();
        m_wasActive = active;
    }
    return QWidget::eventFilter(watched, event);
}

void DashboardScreen::onResumed()
{
    m_flows->resumed();
}

void DashboardScreen::followAuth()
{
    rebuildTitleBar();
    m_home->refresh();
    if (m_flows->isLeaving() || m_services.auth->currentUser())
        return;
    // Signed out behind the dashboard's back (a closed account found by any check): the
    // ledger must not stay on screen. A sign-out flow removes the dashboard itself first.
    QPointer<DashboardScreen> self(this);
    // Waiting one turn of the event loop lets the code that caused the change finish, and it may
    // remove this screen or sign a user in. All conditions are therefore tested again inside.
    QTimer::singleShot(0, this, [self] {
        if (!self || self->m_flows->isLeaving() || self->m_services.auth->currentUser())
            return;
        Navigator *nav = Navigator::of(self);
        // A dashboard no longer among the routes was already taken away by a sign-out, and
        // replacing the stack now would throw out the page that took its place.
        if (!nav || !nav->routes().contains(self.data()))
            return;
        // Marked before the stack is replaced: if two sign-in changes each queued this call, the
        // second one finds isLeaving true and stops.
        self->m_flows->markLeaving();
        AppToast::error(appTrStatic(self, "account_deactivated"), self);
        nav->replaceAll(self->m_services.loginPage());
    });
}

void DashboardScreen::onLedgerChanged()
{
    m_home->refresh();
    // Called for every signal; whether it is a real change that restarts the backup's wait is
    // decided in the flows.
    m_flows->noteHolderChange();
}

// ---- what the background work tells ------------------------------------------------

void DashboardScreen::connectFlows()
{
    DashboardFlows *flows = m_flows.get();
    connect(flows, &DashboardFlows::backupAnswered, this, [this](const QJsonObject &reply) {
        // Turns a field of the reply into text, with a substitute when it is absent or null.
        // Fifteen significant digits keep counts whole: 1250000 stays 1250000, where the default
        // of six would give 1.25e+06.
        auto text = [&reply](const char *key, const QString &absent) {
            const QJsonValue v = reply.value(QLatin1String(key));
            if (v.isUndefined() || v.isNull())
                return absent;
            if (v.isDouble())
                return QString::number(v.toDouble(), 'g', 15);
            return v.toVariant().toString();
        };
        // Anything but the exact word success counts as a failure, a missing status too. The
        // reply's own message is then shown, or backup_fail when it has none. A success with
        // tables 7 and no rows or fileName fills in 7, ? and Drive.
        if (reply.value(QStringLiteral("status")).toString() == u"success") {
            const QString message = fillPlaceholders(appTrStatic(this, "server_backup_done"),
                                                     {{u"{t}", text("tables", QStringLiteral("?"))},
                                                      {u"{r}", text("rows", QStringLiteral("?"))},
                                                      {u"{f}", text("fileName", QStringLiteral("Drive"))}});
            AppToast::success(message, this);
        } else {
            const QString message = reply.value(QStringLiteral("message")).toString();
            AppToast::error(message.isEmpty() ? appTrStatic(this, "backup_fail") : message, this);
        }
    });
    connect(flows, &DashboardFlows::backupFailed, this, [this] { AppToast::error(appTrStatic(this, "backup_fail"), this); });
    connect(flows, &DashboardFlows::accountClosed, this, [this] {
        AppToast::error(appTrStatic(this, "account_deactivated"), this);
        if (auto *nav = Navigator::of(this))
            nav->replaceAll(m_services.loginPage());
    });
    connect(flows, &DashboardFlows::manualSyncRefusedOffline, this,
            [this] { AppToast::warning(appTrStatic(this, "sync_guest"), this); });
    connect(flows, &DashboardFlows::manualSyncFinished, this,
            [this](const SyncResult &result, int pending) { showSyncOutcome(result, pending, this); });
    connect(flows, &DashboardFlows::noticeDue, this, [this](const QString &text) { showNoticePopup(this, text); });
    connect(flows, &DashboardFlows::imageNoticeDue, this,
            [this](const QString &image, const QString &clickValue, const QString &actionType) {
                showImagePopup(this, image, clickValue, actionType, m_services.openUrl);
            });
    // The home tab reads the reminder ids from the flows, so a refresh is enough and the signal
    // carries no data.
    connect(flows, &DashboardFlows::remindersChanged, this, [this] { m_home->refresh(); });
}

} // namespace vk
