#include "app/screens/dashboard/dashboard_screen.h"

#include "app/database/db_helper.h"
#include "app/providers/app_scope.h"
#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/providers/notes_provider.h"
#include "app/screens/admin/admin_home_screen.h"
#include "app/screens/categories/categories_screen.h"
#include "app/screens/dashboard/all_currencies_summary_screen.h"
#include "app/screens/dashboard/dashboard_figures.h"
#include "app/screens/dashboard/home_tab.h"
#include "app/screens/dashboard/launch_notices.h"
#include "app/screens/gates/app_update_gate.h"
#include "app/screens/notes/note_editor_page.h"
#include "app/screens/notes/notes_screen.h"
#include "app/screens/parties/parties_screen.h"
#include "app/screens/parties/party_detail_screen.h"
#include "app/screens/parties/party_dialog.h"
#include "app/screens/parties/party_filter_dialog.h"
#include "app/screens/parties/party_reminder_scheduler.h"
#include "app/screens/parties/payment_reminder_dialog.h"
#include "app/screens/profile/profile_screen.h"
#include "app/screens/routes.h"
#include "app/screens/settings/settings_screen.h"
#include "app/screens/shared/screen_kit.h"
#include "app/screens/shared/sync_outcome.h"
#include "app/screens/statements/party_statement_screen.h"
#include "app/screens/support/support_screen.h"
#include "app/screens/transactions/add_edit_transaction_screen.h"
#include "app/screens/transactions/ledger_screen_deps.h"
#include "app/screens/transactions/transaction_filter_dialog.h"
#include "app/screens/transactions/transactions_screen.h"
#include "app/services/party_notification_service.h"
#include "app/services/remote_config_service.h"
#include "app/services/settings_query.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/widgets/after_next_frame.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/banner_ad_widget.h"
#include "app/widgets/business_logo.h"
#include "app/widgets/display_flags.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/tab_button.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"

#include <QEvent>
#include <QGridLayout>
#include <QIcon>
#include <QJsonDocument>
#include <QPainter>
#include <QPixmap>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {

namespace Icon {
inline constexpr char16_t home = 0xe88a;
inline constexpr char16_t people = 0xe7fb;
inline constexpr char16_t note = 0xe06f;
inline constexpr char16_t receipt = 0xe8b0;
inline constexpr char16_t add = 0xe145;
inline constexpr char16_t close = 0xe5cd;
inline constexpr char16_t personAdd = 0xe7fe;
inline constexpr char16_t arrowDown = 0xe5db;
inline constexpr char16_t arrowUp = 0xe5d8;
inline constexpr char16_t category = 0xe574;
inline constexpr char16_t noteAdd = 0xe89c;
inline constexpr char16_t account = 0xe853;
inline constexpr char16_t settings = 0xe8b8;
inline constexpr char16_t support = 0xe887;
inline constexpr char16_t admin = 0xe8d3;
inline constexpr char16_t shieldOutline = 0xe32a;
inline constexpr char16_t verifiedUser = 0xe8e8;
} // namespace Icon

std::optional<qint64> s_lastRemoteLinkCheck;

QFont iconFont(int pixelSize)
{
    return AppFonts::iconFont(pixelSize);
}

QString roleOf(const std::optional<UserModel> &user)
{
    return user ? user->role.value_or(QString()) : QString();
}

bool roleIsAdmin(const QString &role)
{
    return role.toLower().contains(QStringLiteral("admin"));
}

// The given keys of `app_settings`; none when any query had no answer.
QCoro::Task<std::optional<QHash<QString, QString>>> readSettingKeys(ApiClient *api, QStringList keys)
{
    const RowsReply reply = co_await querySettingRows(*api, std::move(keys));
    if (!reply.answered())
        co_return std::nullopt;
    QHash<QString, QString> values;
    for (const RowMap &row : *reply.rows)
        values.insert(settingKeyOf(row), settingValueOf(row));
    co_return values;
}

} // namespace

DashboardServices DashboardServices::fromProcess(AppScope &scope)
{
    DashboardServices s;
    s.auth = &scope.auth();
    s.displayFlags = &DisplayFlags::instance();
    AuthProvider *auth = s.auth;
    s.ensureActiveAccount = [auth] { return auth->ensureActiveAccount(); };
    SyncService *sync = &scope.sync();
    DBHelper *db = &scope.db();
    s.forcedSync = [sync](qint64 id) { return sync->runSync(id, SyncFlags{.force = true}); };
    s.countPendingRows = [db](qint64 id) { return db->countPendingSyncRows(id); };
    s.isOnline = [sync] { return sync->isOnline(); };
    ApiClient *api = &scope.api();
    s.serverFullBackup = [api](QString email) { return api->serverFullBackup(std::move(email)); };
    s.refreshRemoteLink = [] { return RemoteConfigService::instance().refreshIfChanged(); };
    s.checkIntegrityAndSync = [sync](qint64 id) { return sync->checkIntegrityAndSync(id); };
    s.scheduleAutoBackup = [sync](qint64 id) { sync->scheduleAutoBackup(id); };
    s.updateGate = [](QWidget *context) { return AppUpdateGate::enforceOnDashboard(context); };
    s.readSettings = [api](QStringList keys) { return readSettingKeys(api, std::move(keys)); };
    s.pendingReminderIds = [] { return PartyNotificationService::pendingNotificationIds(); };
    s.openUrl = [](QUrl url) -> QCoro::Task<bool> {
        auto launcher = Platform::get<UrlLauncher>();
        if (!launcher)
            co_return false;
        if (co_await launcher->launch(url, LaunchMode::ExternalApplication))
            co_return true;
        co_return co_await launcher->launch(url, LaunchMode::PlatformDefault);
    };
    s.nowMicros = [] {
        if (auto clock = Platform::get<Clock>())
            return clock->nowMicros();
        return SystemClock().nowMicros();
    };
    return s;
}

DashboardScreen::DashboardScreen(AppScope &scope, DashboardServices services, QWidget *parent)
    : QWidget(parent)
    , m_scope(scope)
    , m_services(std::move(services))
    , m_currencies(scope.currencies())
    , m_ledger(scope.ledger())
    , m_notes(scope.notes())
{
    if (!m_services.auth) {
        m_services = DashboardServices::fromProcess(scope);
        // A party another device deleted, kept because an entry of it was saved here.
        connect(&scope.sync(), &SyncService::partyKeptAfterDelete, this, [this](const QString &name) {
            AppToast::info(fillPlaceholders(appTrStatic(this, "party_kept_after_delete"), {{u"{name}", name}}), this);
        });
    }
    if (!m_services.nowMicros)
        m_services.nowMicros = [] { return SystemClock().nowMicros(); };
    if (!m_services.page)
        m_services.page = [this, &scope](DashboardPage page, std::function<void()> onBack) -> QWidget * {
            switch (page) {
            case DashboardPage::parties: {
                QPointer<DashboardScreen> self(this);
                return new PartiesScreen(scope, {.onBack = std::move(onBack),
                                                 .openPartyPage = [self](DashboardPartyPage p, const PartyModel &party) {
                                                     return self ? self->openPartyPage(p, party) : nullptr;
                                                 },
                                                 .pendingReminderIds = m_services.pendingReminderIds});
            }
            case DashboardPage::ledger:
                return new TransactionsScreen(LedgerScreenDeps::fromScope(scope), {.onBack = std::move(onBack)});
            case DashboardPage::transactionReceived:
            case DashboardPage::transactionGiven:
                return new AddEditTransactionScreen(LedgerScreenDeps::fromScope(scope),
                                                    {.isCredit = page == DashboardPage::transactionReceived});
            case DashboardPage::support:
                return new SupportScreen();
            case DashboardPage::notes:
                return new NotesScreen(scope.notes(), scope.auth(), {.onBack = std::move(onBack)});
            case DashboardPage::noteEditor:
                return new NoteEditorPage(scope.notes(), scope.auth());
            case DashboardPage::admin:
                return new AdminHomeScreen(scope);
            case DashboardPage::categories: {
                // The back arrow closes this page's own route.
                auto route = std::make_shared<QPointer<QWidget>>();
                auto *screen = new CategoriesScreen(LedgerScreenDeps::fromScope(scope), {.onBack = [route] {
                    if (*route)
                        if (Navigator *nav = Navigator::of(*route))
                            nav->remove(*route);
                }});
                *route = screen;
                return screen;
            }
            case DashboardPage::settings:
                return new SettingsScreen(scope);
            case DashboardPage::profile:
                return new ProfileScreen(scope);
            }
            return nullptr; // every page is handled above; a new one is a -Wswitch warning
        };
    if (!m_services.loginPage)
        m_services.loginPage = [&scope] { return loginRoute(scope); };
    if (!m_services.closeApplication)
        m_services.closeApplication = [](QWidget *dashboard) {
            if (QWidget *w = dashboard->window())
                w->close();
        };

    setObjectName(QStringLiteral("dashboardScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_body = new QStackedWidget(this);
    m_body->setObjectName(QStringLiteral("dashboardBody"));
    m_titleBar = buildTitleBar();
    m_home = new HomeTab(*this, scope, m_titleBar, m_body);
    m_body->addWidget(m_home);
    layout->addWidget(m_body, 1);
    m_bottomBar = buildBottomBar();
    layout->addWidget(m_bottomBar);
    // The quick-action menu is built when it first opens (toggleFab).

    m_backupDebounce.setSingleShot(true);
    connect(&m_backupDebounce, &QTimer::timeout, this, [this] { detach(kickServerBackup(), QStringLiteral("Dashboard")); });

    if (m_services.displayFlags) {
        connect(m_services.displayFlags, &DisplayFlags::changed, this, [this] { m_home->refresh(); });
        detach(m_services.displayFlags->load(), QStringLiteral("Dashboard"));
    }
    connect(&m_ledger, &LedgerProvider::changed, this, &DashboardScreen::onLedgerChanged);
    connect(&m_notes, &NotesProvider::changed, this, &DashboardScreen::onLedgerChanged);
    connect(m_services.auth, &AuthProvider::changed, this, &DashboardScreen::followAuth);
    connect(&m_currencies, &CurrencyProvider::changed, this, [this] { m_home->refresh(); });

    retranslate();
    showTab();
}

DashboardScreen::~DashboardScreen() = default;

void DashboardScreen::resetRemoteLinkThrottle()
{
    s_lastRemoteLinkCheck.reset();
}

bool DashboardScreen::isMounted() const
{
    return !m_leaving;
}

qint64 DashboardScreen::ownerId() const
{
    const auto &user = m_services.auth->currentUser();
    return user && user->id ? *user->id : 1;
}

bool DashboardScreen::userIsAdmin() const
{
    return roleIsAdmin(roleOf(m_services.auth->currentUser()));
}

// ---- building ---------------------------------------------------------------------

QWidget *DashboardScreen::buildTitleBar()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("dashboardTitleBar"));
    // Colours from the style sheet: under the application's sheet a palette set here
    // does not reach the labels, which came out near-black on the indigo.
    bar->setAttribute(Qt::WA_StyledBackground);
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
    m_userName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_userName->setMinimumWidth(40);
    names->addWidget(m_greeting);
    names->addWidget(m_userName);
    row->addLayout(names, 1);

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
    connect(m_syncButton, &QToolButton::clicked, this, [this] { detach(triggerManualSync(), QStringLiteral("Dashboard")); });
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
    const char *names[] = {"nav_home", "nav_parties", "nav_note", "nav_ledger"};
    const char16_t icons[] = {Icon::home, Icon::people, Icon::note, Icon::receipt};
    for (int i = 0; i < 4; ++i) {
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
        b->setProperty("vkGlyph", int(icons[i]));
        connect(b, &QToolButton::clicked, this, [this, i] { setCurrentTab(i); });
        row->addWidget(b, 1);
        m_navButtons.append(b);
    }
    return bar;
}

QWidget *DashboardScreen::buildFabMenu()
{
    auto *layer = new QWidget(this);
    layer->setObjectName(QStringLiteral("fabLayer"));
    layer->setAttribute(Qt::WA_StyledBackground);
    layer->setStyleSheet(QStringLiteral("#fabLayer{background:rgba(0,0,0,89);}"));
    layer->installEventFilter(this);
    layer->hide();

    auto *card = new QFrame(layer);
    card->setObjectName(QStringLiteral("fabCard"));
    card->setStyleSheet(QStringLiteral("#fabCard{background:white;border-radius:20px;}"));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(16, 16, 16, 12);
    m_fabTitle = plainLabel(QStringLiteral("fabTitle"), card, 16, true);
    v->addWidget(m_fabTitle);
    auto *grid = new QGridLayout;
    grid->setSpacing(10);
    struct Entry {
        const char *name;
        char16_t icon;
        QRgb tile, ink;
        std::function<void()> action;
    };
    const Entry entries[] = {
        {"add_party", Icon::personAdd, 0xFFEEF2FF, 0xFF6366F1, [this] { showAddEditPartyDialog(); }},
        {"received", Icon::arrowDown, 0xFFE8F5E9, 0xFF16A34A, [this] { openPage(DashboardPage::transactionReceived); }},
        {"give", Icon::arrowUp, 0xFFFFF3E0, 0xFFFF5722, [this] { openPage(DashboardPage::transactionGiven); }},
        {"category", Icon::category, 0xFFF3E8FF, 0xFF9333EA, [this] { openPage(DashboardPage::categories); }},
        {"note", Icon::noteAdd, 0xFFFEF9C3, 0xFFCA8A04, [this] { openPage(DashboardPage::noteEditor); }},
        {"profile", Icon::account, 0xFFE0F2FE, 0xFF0284C7, [this] { openPage(DashboardPage::profile); }},
        {"settings", Icon::settings, 0xFFF1F5F9, 0xFF475569, [this] { openPage(DashboardPage::settings); }},
        {"support", Icon::support, 0xFFFCE7F3, 0xFFDB2777, [this] { openPage(DashboardPage::support); }},
    };
    int i = 0;
    for (const Entry &e : entries) {
        auto *b = new QToolButton(card);
        b->setObjectName(QStringLiteral("fab_") + QString::fromLatin1(e.name)); // fab_add_party, fab_received, ...
        b->setProperty("vkKey", QString::fromLatin1(e.name));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setMinimumSize(72, 72);
        // Four equal columns whatever the labels' lengths; a long label is cut with "…".
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        b->installEventFilter(this);
        const QColor tile = QColor::fromRgba(e.tile), ink = QColor::fromRgba(e.ink);
        b->setIcon(glyphIcon(e.icon, ink, 28));
        b->setIconSize(QSize(28, 28));
        b->setStyleSheet(QStringLiteral("QToolButton{border-radius:12px;background:%1;color:%2;padding:6px;}")
                             .arg(tile.name(), ink.name()));
        auto action = e.action;
        connect(b, &QToolButton::clicked, this, [this, action] {
            closeFab();
            action();
        });
        grid->addWidget(b, i / 4, i % 4);
        m_fabItems.append(b);
        ++i;
    }
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, 1);
    v->addLayout(grid);
    v->addWidget(new BannerAdWidget(QSize(320, 50), card));
    return layer;
}

void DashboardScreen::placeFabMenu()
{
    if (!m_fabLayer)
        return;
    const QRect bodyRect = m_body->geometry();
    m_fabLayer->setGeometry(bodyRect);
    if (auto *card = m_fabLayer->findChild<QFrame *>(QStringLiteral("fabCard"))) {
        const int w = std::min(bodyRect.width() - 24, 520);
        const int maxH = int(height() * 0.72);
        const int h = std::min(card->sizeHint().height(), maxH);
        card->setGeometry((bodyRect.width() - w) / 2, bodyRect.height() - h - 12, w, h);
    }
}

void DashboardScreen::retranslate()
{
    const char *names[] = {"nav_home", "nav_parties", "nav_note", "nav_ledger"};
    for (int i = 0; i < m_navButtons.size(); ++i) {
        const QString label = appTr(this, names[i]);
        m_navButtons[i]->setText(label);
        m_navButtons[i]->setAccessibleName(label);
    }
    retranslateFab();
    m_fabButton->setAccessibleName(appTr(this, m_fabOpen ? "close" : "quick_actions"));
    m_greeting->setText(appTr(this, "hello"));
    m_adminButton->setToolTip(appTr(this, "admin"));
    m_adminButton->setAccessibleName(m_adminButton->toolTip());
    rebuildTitleBar();
    showTab();
}

void DashboardScreen::retranslateFab()
{
    for (QToolButton *b : m_fabItems) {
        const QString label = appTr(this, b->property("vkKey").toString());
        b->setProperty("vkLabel", label);
        b->setAccessibleName(label);
        elideFabLabel(b);
    }
    if (m_fabTitle)
        m_fabTitle->setText(appTr(this, "quick_actions"));
}

void DashboardScreen::elideFabLabel(QToolButton *tile)
{
    const QString label = tile->property("vkLabel").toString();
    const int room = tile->width() - 2 * 8;
    const QString shown = room > 0 ? tile->fontMetrics().elidedText(label, Qt::ElideRight, room) : label;
    tile->setText(shown);
    tile->setToolTip(shown == label ? QString() : label);
}

void DashboardScreen::rebuildTitleBar()
{
    const auto &user = m_services.auth->currentUser();
    const QString name = user ? user->name.value_or(QString()).trimmed() : QString();
    m_userName->setText((name.isEmpty() ? appTrStatic(this, "app_user") : name).toUpper());
    m_adminButton->setVisible(userIsAdmin());
    const bool offline = m_services.auth->isOfflineMode();
    m_syncButton->setText(QString(QChar(offline ? Icon::shieldOutline : Icon::verifiedUser)));
    m_syncButton->setToolTip(appTrStatic(this, offline ? "offline_mode_badge" : "cloud_sync_active"));
    m_syncButton->setAccessibleName(m_syncButton->toolTip());
}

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
    m_bottomBar->setVisible(m_currentTab == 0);
    if (m_currentTab == 0) {
        m_body->setCurrentWidget(m_home);
    }
    if (m_fabLayer) {
        m_fabLayer->setVisible(m_fabOpen);
        if (m_fabOpen) {
            placeFabMenu();
            m_fabLayer->raise();
        }
    }
}

void DashboardScreen::setCurrentTab(int tab)
{
    if (tab < 0 || tab > 3)
        return;
    if (tab != m_currentTab || (tab != 0 && !m_otherTab)) {
        // The other tabs are made afresh each time; the home tab's state lives here.
        if (m_otherTab) {
            m_body->removeWidget(m_otherTab);
            m_otherTab->deleteLater();
        }
        if (tab != 0) {
            const DashboardPage page = tab == 1 ? DashboardPage::parties
                                       : tab == 2 ? DashboardPage::notes
                                                  : DashboardPage::ledger;
            QPointer<DashboardScreen> self(this);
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
    if (m_fabOpen && !m_fabLayer) {
        m_fabLayer = buildFabMenu();
        retranslateFab();
    }
    m_fabButton->setAccessibleName(appTrStatic(this, m_fabOpen ? "close" : "quick_actions"));
    showTab();
    if (m_fabOpen && !m_fabItems.isEmpty())
        m_fabItems.first()->setFocus();
}

void DashboardScreen::closeFab()
{
    if (m_fabOpen)
        toggleFab();
}

void DashboardScreen::setHomeFilter(const PartyListFilter &filter)
{
    m_filter = filter;
    m_home->refresh();
}

// ---- navigation -------------------------------------------------------------------

QCoro::Task<bool> DashboardScreen::handleBack()
{
    if (m_fabOpen) {
        closeFab();
        co_return false;
    }
    if (m_currentTab != 0) {
        setCurrentTab(0);
        co_return false;
    }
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
    if (auto *nav = Navigator::of(this))
        nav->push(m_services.page(page, {}));
}

void DashboardScreen::openPartyDetail(const PartyModel &party)
{
    QWidget *page = openPartyPage(DashboardPartyPage::detail, party);
    // The reminders may have changed on that page: read them again once it is gone.
    if (page && m_services.pendingReminderIds)
        connect(page, &QObject::destroyed, this, [this] { detach(rereadReminders(), QStringLiteral("Dashboard")); });
}

QWidget *DashboardScreen::openPartyPage(DashboardPartyPage page, const PartyModel &party)
{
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
    if (m_services.partyPage) {
        widget = m_services.partyPage(page, party);
    } else {
        PartyDetailHooks hooks = PartyDetailHooks::standard();
        AppScope &scope = m_scope;
        hooks.openStatement = [&scope](QWidget *from, const PartyModel &shown) {
            pushPartyStatement(scope, from, shown);
        };
        widget = new PartyDetailScreen(LedgerScreenDeps::fromScope(m_scope), party, std::move(hooks));
    }
    nav->push(widget);
    return widget;
}

QCoro::Task<void> DashboardScreen::scheduleReminder(PartyModel party)
{
    QPointer<DashboardScreen> self(this);
    co_await PartyReminderScheduler::show(this, std::move(party), m_currencies);
    if (self && m_services.pendingReminderIds)
        co_await rereadReminders();
}

QCoro::Task<void> DashboardScreen::rereadReminders()
{
    QPointer<DashboardScreen> self(this);
    try {
        QSet<int> ids = co_await m_services.pendingReminderIds();
        if (!self)
            co_return;
        m_pendingReminderIds = std::move(ids);
        m_home->refresh();
    } catch (const std::exception &) {
    }
}

void DashboardScreen::openAdmin()
{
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
    if (window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
        m_wasActive = m_watchedWindow->isActiveWindow();
    }
    if (m_openingStarted) {
        // Back from a page above it: the profile may have changed the business logo.
        if (auto *logo = findChild<BusinessLogo *>(QStringLiteral("dashboardLogo")))
            logo->reload();
    }
    if (!m_openingStarted) {
        m_openingStarted = true;
        // After the first frame: the opening reload and checks would otherwise run
        // (and take the CPU) before the dashboard is drawn.
        QPointer<DashboardScreen> self(this);
        runAfterNextFrame(this, window(), [self] {
            if (self)
                detach(self->openingSequence(), QStringLiteral("Dashboard"));
        }, std::chrono::milliseconds(250));
    }
}

void DashboardScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_fabOpen)
        placeFabMenu();
}

void DashboardScreen::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

bool DashboardScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_fabLayer && event->type() == QEvent::MouseButtonPress) {
        auto *card = m_fabLayer->findChild<QFrame *>(QStringLiteral("fabCard"));
        const auto *me = static_cast<QMouseEvent *>(event);
        if (!card || !card->geometry().contains(me->position().toPoint())) {
            closeFab();
            return true;
        }
    }
    if (event->type() == QEvent::Resize)
        if (auto *tile = qobject_cast<QToolButton *>(watched); tile && m_fabItems.contains(tile))
            elideFabLabel(tile);
    if (watched == m_watchedWindow && event->type() == QEvent::ActivationChange) {
        const bool active = m_watchedWindow->isActiveWindow();
        if (active && !m_wasActive)
            onResumed();
        m_wasActive = active;
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<void> DashboardScreen::openingSequence()
{
    QPointer<DashboardScreen> self(this);
    try {
        co_await refreshData();
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Dashboard] Opening reload failed: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self)
        co_return;
    detach(refreshRemoteLink(), QStringLiteral("Dashboard"));
    m_lastMutationCount = currentMutationCount();
    detach(kickServerBackup(), QStringLiteral("Dashboard"));
    detach(checkLaunchNotices(), QStringLiteral("Dashboard"));
    detach(enforceAppGate(), QStringLiteral("Dashboard"));
    m_openingDone = true;
}

void DashboardScreen::onResumed()
{
    detach(enforceAppGate(), QStringLiteral("Dashboard"));
    if (m_services.displayFlags)
        detach(m_services.displayFlags->load(), QStringLiteral("Dashboard"));
    const auto &user = m_services.auth->currentUser();
    const qint64 id = user && user->id ? *user->id : 0;
    if (id > 0 && !m_services.auth->isGuest() && m_services.checkIntegrityAndSync)
        detach(m_services.checkIntegrityAndSync(id), QStringLiteral("Dashboard"));
    detach(refreshRemoteLink(), QStringLiteral("Dashboard"));
}

void DashboardScreen::followAuth()
{
    rebuildTitleBar();
    m_home->refresh();
    if (m_leaving || m_services.auth->currentUser())
        return;
    // Signed out behind the dashboard's back (a closed account found by any check): the
    // ledger must not stay on screen. A sign-out flow removes the dashboard itself first.
    QPointer<DashboardScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || self->m_leaving || self->m_services.auth->currentUser())
            return;
        Navigator *nav = Navigator::of(self);
        if (!nav || !nav->routes().contains(self.data()))
            return;
        self->m_leaving = true;
        AppToast::error(appTrStatic(self, "account_deactivated"), self);
        nav->replaceAll(self->m_services.loginPage());
    });
}

int DashboardScreen::currentMutationCount() const
{
    return m_ledger.mutationCount() + m_notes.mutationCount();
}

void DashboardScreen::onLedgerChanged()
{
    m_home->refresh();
    const int count = currentMutationCount();
    if (count == m_lastMutationCount)
        return;
    m_lastMutationCount = count;
    m_backupDebounce.start(m_services.timings.backupDebounce);
}

QCoro::Task<void> DashboardScreen::refreshData()
{
    QPointer<DashboardScreen> self(this);
    const auto user = m_services.auth->currentUser();
    if (!user)
        co_return;
    try {
        co_await withTimeout(m_currencies.loadCurrencies({user->primaryCurrencyId, user->secendCurrencyId}),
                             m_services.timings.currencyLoadLimit);
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;
    const qint64 id = user->id.value_or(1);
    co_await m_ledger.loadLedgerData(id, m_currencies);
    if (!self)
        co_return;
    co_await m_notes.loadNotes(id);
    if (!self)
        co_return;
    if (m_services.pendingReminderIds) {
        co_await rereadReminders();
        if (!self)
            co_return;
    }
    if (!m_services.auth->isOfflineMode()) {
        if (m_services.scheduleAutoBackup)
            m_services.scheduleAutoBackup(id);
        detach(withTimeout(m_currencies.refreshFromServer(user->primaryCurrencyId, user->secendCurrencyId),
                           m_services.timings.currencyRefreshLimit),
               QStringLiteral("Dashboard"));
    }
}

QCoro::Task<void> DashboardScreen::kickServerBackup()
{
    if (m_backupRunning) {
        // Remembered once: the run that follows covers every change made meanwhile.
        m_backupAgain = true;
        diag(QStringLiteral("[Dashboard] Server backup already running — it follows once this one ends."));
        co_return;
    }
    QPointer<DashboardScreen> self(this);
    const auto user = m_services.auth->currentUser();
    if (!user || m_services.auth->isOfflineMode() || user->email.isEmpty())
        co_return;
    // Only an administrator asks the server to back up its whole data.
    const QString role = roleOf(user);
    const bool isAdmin = roleIsAdmin(role);
    if (!isAdmin)
        co_return;
    m_backupRunning = true;
    bool online = true;
    try {
        online = co_await m_services.isOnline();
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;
    if (!online) {
        m_backupRunning = false;
        m_backupAgain = false;
        co_return;
    }
    diag(QStringLiteral("[Dashboard] Server backup check: role=") + role + QStringLiteral(", isAdmin=true"));
    try {
        const QJsonObject reply = co_await m_services.serverFullBackup(user->email);
        diag(QStringLiteral("[Dashboard] Server backup result: ")
             + QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
        if (self) {
            auto text = [&reply](const char *key, const QString &absent) {
                const QJsonValue v = reply.value(QLatin1String(key));
                if (v.isUndefined() || v.isNull())
                    return absent;
                if (v.isDouble())
                    return QString::number(v.toDouble(), 'g', 15);
                return v.toVariant().toString();
            };
            if (reply.value(QStringLiteral("status")).toString() == u"success") {
                const QString message = fillPlaceholders(appTrStatic(self, "server_backup_done"),
                                                         {{u"{t}", text("tables", QStringLiteral("?"))},
                                                          {u"{r}", text("rows", QStringLiteral("?"))},
                                                          {u"{f}", text("fileName", QStringLiteral("Drive"))}});
                AppToast::success(message, self);
            } else {
                const QString message = reply.value(QStringLiteral("message")).toString();
                AppToast::error(message.isEmpty() ? appTrStatic(self, "backup_fail") : message, self);
            }
        }
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Dashboard] Server backup failed: ") + QString::fromUtf8(e.what()));
        if (self)
            AppToast::error(appTrStatic(self, "backup_fail"), self);
    }
    if (!self)
        co_return;
    m_backupRunning = false;
    if (std::exchange(m_backupAgain, false))
        co_await kickServerBackup();
}

QCoro::Task<void> DashboardScreen::refreshRemoteLink()
{
    QPointer<DashboardScreen> self(this);
    const qint64 now = m_services.nowMicros();
    if (s_lastRemoteLinkCheck && now - *s_lastRemoteLinkCheck < m_services.timings.remoteLinkIntervalMicros)
        co_return;
    s_lastRemoteLinkCheck = now;
    if (!m_services.refreshRemoteLink)
        co_return;
    try {
        const bool changed = co_await m_services.refreshRemoteLink();
        if (!changed || !self)
            co_return;
        diag(QStringLiteral("[Dashboard] Backend link changed — re-syncing."));
        const auto &user = m_services.auth->currentUser();
        const qint64 id = user && user->id ? *user->id : 0;
        if (id > 0 && !m_services.auth->isGuest()) {
            co_await m_services.checkIntegrityAndSync(id);
            if (self)
                detach(enforceAppGate(), QStringLiteral("Dashboard"));
        }
    } catch (const std::exception &) {
    }
}

QCoro::Task<void> DashboardScreen::enforceAppGate()
{
    if (m_gateRunning || m_leaving)
        co_return;
    m_gateRunning = true;
    QPointer<DashboardScreen> self(this);
    try {
        QCoro::Task<bool> check = m_services.ensureActiveAccount ? m_services.ensureActiveAccount()
                                                                 : m_services.auth->ensureActiveAccount();
        std::optional<bool> answer = co_await withTimeout(std::move(check), m_services.timings.accountCheckLimit);
        if (!self)
            co_return;
        if (answer && !*answer) {
            // The check has signed the user out already.
            if (!m_leaving) {
                m_leaving = true;
                AppToast::error(appTrStatic(this, "account_deactivated"), this);
                if (auto *nav = Navigator::of(this))
                    nav->replaceAll(m_services.loginPage());
            }
            co_return;
        }
        if (m_services.updateGate) {
            co_await m_services.updateGate(this);
            if (!self)
                co_return;
        }
    } catch (const std::exception &) {
    }
    if (self)
        m_gateRunning = false;
}

QCoro::Task<void> DashboardScreen::triggerManualSync()
{
    if (m_services.auth->isOfflineMode()) {
        AppToast::warning(appTrStatic(this, "sync_guest"), this);
        co_return;
    }
    if (m_isSyncing)
        co_return;
    m_isSyncing = true;
    QPointer<DashboardScreen> self(this);
    const qint64 id = ownerId();
    SyncResult result;
    try {
        result = co_await m_services.forcedSync(id);
    } catch (const std::exception &) {
        result.outcome = SyncOutcome::failed;
    }
    if (!self)
        co_return;
    try {
        co_await refreshData();
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Dashboard] Reload after sync failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    const int pending = co_await pendingAfterRun(result, m_services.countPendingRows, id);
    if (!self)
        co_return;
    m_isSyncing = false;
    showSyncOutcome(result, pending, this);
}

QCoro::Task<void> DashboardScreen::checkLaunchNotices()
{
    QPointer<DashboardScreen> self(this);
    if (!m_services.readSettings)
        co_return;
    std::optional<QHash<QString, QString>> settings;
    try {
        auto read = co_await withTimeout(m_services.readSettings(launchNoticeKeys()), m_services.timings.noticeReadLimit);
        if (read)
            settings = std::move(*read);
    } catch (const std::exception &) {
        co_return;
    }
    if (!self || !settings)
        co_return;
    const QHash<QString, QString> &s = *settings;
    diag(QStringLiteral("[Dashboard] Notice config: keys=") + QString::number(s.size()) + QStringLiteral(", popup_status=")
         + s.value(QStringLiteral("popup_image_status")) + QStringLiteral(", image=")
         + (s.value(QStringLiteral("popup_image")).isEmpty() ? QStringLiteral("false") : QStringLiteral("true"))
         + QStringLiteral(", action_type=") + s.value(QStringLiteral("popup_action_type")) + QStringLiteral(", action=")
         + (s.value(QStringLiteral("popup_image_click_value")).isEmpty() ? QStringLiteral("false") : QStringLiteral("true")));
    auto valueOf = [&s](const char *key) -> std::optional<QString> {
        auto it = s.find(QString::fromLatin1(key));
        if (it == s.end())
            return std::nullopt;
        return *it;
    };
    const QString noticeText = s.value(QStringLiteral("notice_text")).trimmed();
    if (isSwitchedOn(valueOf("notice_status")) && !noticeText.isEmpty())
        showNoticePopup(this, noticeText);
    const QString image = s.value(QStringLiteral("popup_image")).trimmed();
    if (isSwitchedOn(valueOf("popup_image_status")) && !image.isEmpty() && !m_imagePopupShown) {
        m_imagePopupShown = true;
        showImagePopup(this, image, s.value(QStringLiteral("popup_image_click_value")).trimmed(),
                       s.value(QStringLiteral("popup_action_type")).trimmed().toLower(), m_services.openUrl);
    }
}

} // namespace vk
