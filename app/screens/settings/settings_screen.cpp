/*
 * Shows the app's settings and runs the actions behind them: app lock, languages, cloud backup,
 * restore, sync and sign-out. The shown state sits in m_state, and render() writes it into the
 * widgets, so a handler stores a value first, then changes m_state and renders. The slow work runs
 * in detached coroutines that can outlive the screen; they keep copies of the services and holders
 * and look at a QPointer after waiting before they touch a member again. The cloud flows share one
 * busy flag, and mayStart() decides whether a flow may begin.
 */
#include "app/screens/settings/settings_screen.h"

#include "app/database/db_helper.h"
#include "app/providers/app_lang.h"
#include "app/providers/app_scope.h"
#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/providers/notes_provider.h"
#include "app/screens/settings/toggle_switch.h"
#include "app/screens/shared/screen_kit.h"
#include "app/screens/shared/sync_outcome.h"
#include "app/services/app_lock_service.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/utils/app_tr.h"
#include "app/utils/display_amount.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/utils/message_lang.h"
#include "app/widgets/app_title_bar.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/banner_ad_widget.h"
#include "app/widgets/dialog_action_row.h"
#include "app/widgets/display_flags.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/icon_glyph.h"
#include "app/widgets/overlay_dialog.h"
#include "app/widgets/progress_ring.h"
#include "app/widgets/named_combo_box.h"
#include "platform/preference_store.h"
#include "platform/services.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {

// These code points are meant for the icon font: text set to one needs AppFonts::iconFont(), as on
// the sync button, while IconGlyph takes the code point itself.
constexpr char16_t kRefreshIcon = 0xe5d5;
constexpr char16_t kLogoutIcon = 0xe879;
constexpr char16_t kChevronRight = 0xe5cc;
constexpr char16_t kChevronLeft = 0xe5cb;

// render() switches the backup subtitle between these two styles, depending on whether an error is
// stored.
const QString kMuted = QStringLiteral("color: #64748B;");
const QString kDanger = QStringLiteral("color: #EF4444;");

// The name serves as object name and as style selector. Without the #name part the border and
// background would also reach the QFrame children, such as the dividers. The side margins are 0 so
// that a divider runs from edge to edge; the rows bring their own side margins.
QFrame *card(const QString &name, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid #E2E8F0; border-radius: 12px; }")
                             .arg(name));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(0);
    return frame;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #F1F5F9; border: none;"));
    return line;
}

// The label lets mouse events through, so a click on the text reaches the row button beneath it.
// Without that, only the free area around the text would react.
ElidedLabel *rowTitle(QWidget *parent)
{
    auto *title = new ElidedLabel({}, parent);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    title->setMaxLines(2);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    return title;
}

ElidedLabel *rowSubtitle(QWidget *parent)
{
    auto *subtitle = new ElidedLabel({}, parent);
    QFont font = subtitle->font();
    // pixelSize() is -1 for a font set in points, so that case takes 12. Otherwise the subtitle is
    // 2 px smaller than the base font but not below 11: 14 gives 12, and 12 gives 11 rather than
    // 10.
    font.setPixelSize(std::max(11, font.pixelSize() > 0 ? font.pixelSize() - 2 : 12));
    subtitle->setFont(font);
    subtitle->setMaxLines(3);
    subtitle->setStyleSheet(kMuted);
    subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    return subtitle;
}

// A row's title over its subtitle, taking the room its control leaves.
void addRowText(QWidget *row, QHBoxLayout *h, ElidedLabel *&title, ElidedLabel *&subtitle, const QString &subtitleName)
{
    // title and subtitle are references to the caller's pointers, which is how the screen's
    // members come to point at labels that render() later fills.
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    title = rowTitle(row);
    subtitle = rowSubtitle(row);
    subtitle->setObjectName(subtitleName);
    text->addWidget(title);
    text->addWidget(subtitle);
    h->addLayout(text, 1);
}

// Copies of what a flow needs after its screen may be gone: the holders outlive it.
struct Holders {
    AuthProvider *auth;
    LedgerProvider *ledger;
    NotesProvider *notes;
    CurrencyProvider *currencies;
};

// One step of a reload: a failure is logged and the steps after it still run.
QCoro::Task<void> reloadStep(std::function<QCoro::Task<void>()> step, QString what)
{
    try {
        co_await step();
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Settings] ") + what + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
    }
}

// The reload after a restore; it runs to its end whether or not the screen is still there.
QCoro::Task<void> reloadAfterRestore(Holders h, SettingsServices services, qint64 userId)
{
    std::optional<qint64> primary;
    std::optional<qint64> secend;
    try {
        // A row that is found also becomes the current user. If there is none, the ids come from
        // the user already signed in, and without a user both stay empty. If the read throws, the
        // reload still goes on with the ids gathered so far.
        std::optional<UserModel> row = co_await services.getUserById(userId);
        if (row) {
            h.auth->setCurrentUser(*row);
            primary = row->primaryCurrencyId;
            secend = row->secendCurrencyId;
        } else if (const auto &user = h.auth->currentUser()) {
            primary = user->primaryCurrencyId;
            secend = user->secendCurrencyId;
        }
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Settings] Reading the restored user failed: ") + QString::fromUtf8(e.what()));
    }
    // The lambdas capture this coroutine's frame by reference, which holds because each step is
    // awaited to its end before the frame moves on.
    co_await reloadStep([&] { return h.currencies->refreshFromServer(primary, secend); },
                        QStringLiteral("Currency reload after restore"));
    co_await reloadStep([&] { return h.ledger->loadLedgerData(userId, *h.currencies); },
                        QStringLiteral("Ledger reload after restore"));
    co_await reloadStep([&] { return h.notes->loadNotes(userId); }, QStringLiteral("Notes reload after restore"));
}

// Takes pointers instead of the screen, so the reload can finish after the screen has been
// deleted.
QCoro::Task<void> reloadLedger(LedgerProvider *ledger, CurrencyProvider *currencies, qint64 userId)
{
    co_await reloadStep([=] { return ledger->loadLedgerData(userId, *currencies); }, QStringLiteral("Ledger reload"));
}

} // namespace

// The callables capture plain pointers to the scope's services, so the scope must outlive every
// copy of the returned struct, including the copies that running flows keep.
SettingsServices SettingsServices::fromScope(AppScope &scope)
{
    SettingsServices s;
    s.auth = &scope.auth();
    s.displayFlags = &DisplayFlags::instance();
    SyncService *sync = &scope.sync();
    DBHelper *db = &scope.db();
    s.isOnline = [sync] { return sync->isOnline(); };
    // The sync button asks for a forced run, unlike scheduleAutoBackup below, which passes nothing
    // but the user id.
    s.forcedSync = [sync](qint64 id) { return sync->runSync(id, SyncFlags{.force = true}); };
    s.backupToCloud = [sync](qint64 id) { return sync->backupToCloudResult(id); };
    s.restoreFromCloud = [sync](qint64 id, std::optional<QString> email) {
        return sync->restoreFromCloudResult(id, std::move(email));
    };
    s.scheduleAutoBackup = [sync](qint64 id) { sync->scheduleAutoBackup(id); };
    s.countPendingRows = [db](qint64 id) { return db->countPendingSyncRows(id); };
    s.getUserById = [db](qint64 id) { return db->getUserById(id); };
    // An empty product version becomes nullopt; loadTimestamps() turns that into an empty string,
    // and render() then hides the version line.
    s.version = []() -> std::optional<QString> {
        const QString v = versionInfo().productVersion();
        if (v.isEmpty())
            return std::nullopt;
        return v;
    };
    s.signOut = SignOutDeps::fromScope(scope);
    return s;
}

// Turns a stored ISO-like time into day/month/year hour:minute. "2024-03-05T07:08:09Z" becomes
// "5/3/2024 7:08", and a date alone, "2024-03-05", becomes "5/3/2024 0:00". Null or empty input
// gives nullopt, for which render() shows the all_time text. Text in another form is returned
// unchanged, so the user still sees what is stored.
std::optional<QString> SettingsScreen::formatDateTime(const std::optional<QString> &stored)
{
    if (!stored || stored->isEmpty())
        return std::nullopt;
    // Shown as written: local times carry no zone, and a zone is not converted either.
    static const QRegularExpression iso(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,]\\d+)?)?)?(?:Z|[+-]\\d{2}(?::?\\d{2})?)?$"));
    const QRegularExpressionMatch m = iso.match(*stored);
    if (!m.hasMatch())
        return stored;
    // The pattern guarantees digits in these groups, so toInt() cannot fail here; the optional
    // time groups are empty when absent and count as 0.
    const int year = m.captured(1).toInt(), month = m.captured(2).toInt(), day = m.captured(3).toInt();
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    // The pattern checks only the shape, so the ranges are checked here. "2024-02-30" or an hour
    // of 24 matches the pattern but is no real time, and comes back as stored.
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59 || second > 59)
        return stored;
    // Only the minute is padded to two digits, so 7:08 does not turn into 7:8; day, month and hour
    // stay without a leading zero.
    return QString::number(day) + u'/' + QString::number(month) + u'/' + QString::number(year) + u' '
           + QString::number(hour) + u':' + QStringLiteral("%1").arg(minute, 2, 10, QLatin1Char('0'));
}

SettingsScreen::SettingsScreen(AppScope &scope, SettingsServices services, QWidget *parent)
    : QWidget(parent)
    , m_scope(scope)
    , m_services(std::move(services))
    , m_ledger(scope.ledger())
    , m_notes(scope.notes())
    , m_currencies(scope.currencies())
{
    // auth decides whether services were passed in. If it is null, the whole struct is replaced by
    // the scope's, so a caller that passes its own services has to set auth along with them. The
    // code below uses auth without a null check.
    if (!m_services.auth)
        m_services = SettingsServices::fromScope(scope);
    setObjectName(QStringLiteral("settingsScreen"));
    // A QWidget subclass paints a style sheet background only with this attribute. In the selector
    // below, Qt writes the namespace separator as two dashes.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("vk--SettingsScreen { background: #F8FAFC; }"));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // The texts start out empty here. render() sets them, which lets a language change go through
    // the same path as the first display.
    m_bar = new AppTitleBar({}, this);
    m_bar->setObjectName(QStringLiteral("settingsTitleBar"));
    root->addWidget(m_bar);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    // The body follows the width of the viewport, and with the horizontal bar off long texts must
    // wrap or be elided instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("settingsBody"));
    body->setStyleSheet(QStringLiteral("QWidget#settingsBody { background: #F8FAFC; }"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(8);
    scroll->setWidget(body);
    root->addWidget(scroll, 1);

    // Adds a heading and remembers it with its translation key in m_sections, so render() can
    // translate it again. Call it just before adding the card it heads, since the column keeps the
    // order of the calls.
    auto section = [&](const char *key) {
        auto *label = new ElidedLabel({}, body);
        label->setObjectName(QStringLiteral("settingsSection_") + QString::fromLatin1(key));
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        label->setStyleSheet(kMuted);
        column->addSpacing(6);
        column->addWidget(label);
        m_sections.append({label, key});
    };

    section("app_lock");
    QFrame *lockCard = card(QStringLiteral("settingsLockCard"), body);
    lockCard->layout()->addWidget(buildSwitchRow(lockCard, m_lock, m_lockTitle, m_lockSubtitle,
                                                 QStringLiteral("settingsLockSwitch")));
    column->addWidget(lockCard);

    // Adds the heading, the card and the box in one go and returns the box. The two language cards
    // differ only in their key and names; what a choice does is connected further down.
    const auto languageCard = [&](const char *key, const QString &cardName, const QString &boxName) {
        section(key);
        QFrame *frame = card(cardName, body);
        QComboBox *box = buildLanguageBox(frame, boxName);
        frame->layout()->addWidget(box);
        column->addWidget(frame);
        return box;
    };
    m_language = languageCard("app_language", QStringLiteral("settingsLanguageCard"), QStringLiteral("settingsLanguage"));
    m_messageLanguage = languageCard("payment_language", QStringLiteral("settingsMessageLanguageCard"),
                                     QStringLiteral("settingsMessageLanguage"));

    section("cloud_backup");
    QFrame *cloud = card(QStringLiteral("settingsCloudCard"), body);
    auto *cloudLayout = cloud->layout();
    cloudLayout->addWidget(buildSwitchRow(cloud, m_secondary, m_secondaryTitle, m_secondarySubtitle,
                                          QStringLiteral("settingsSecondarySwitch")));
    cloudLayout->addWidget(divider(cloud));
    cloudLayout->addWidget(buildSwitchRow(cloud, m_autoBackup, m_autoBackupTitle, m_autoBackupSubtitle,
                                          QStringLiteral("settingsAutoBackupSwitch")));
    cloudLayout->addWidget(divider(cloud));
    m_backup = buildActionRow(cloud, QStringLiteral("settingsBackupRow"), m_backupTitle, m_backupSubtitle, m_backupArrow,
                              m_backupRing);
    cloudLayout->addWidget(m_backup);
    cloudLayout->addWidget(divider(cloud));
    m_restore = buildActionRow(cloud, QStringLiteral("settingsRestoreRow"), m_restoreTitle, m_restoreSubtitle,
                               m_restoreArrow, m_restoreRing);
    cloudLayout->addWidget(m_restore);
    cloudLayout->addWidget(divider(cloud));
    {
        // Only the button in this row can be clicked, so it is a plain widget and not a tappable
        // row like backup and restore.
        auto *row = new QWidget(cloud);
        row->setObjectName(QStringLiteral("settingsSyncRow"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(16, 10, 10, 10);
        addRowText(row, h, m_syncTitle, m_syncSubtitle, QStringLiteral("settingsSyncSubtitle"));
        m_syncButton = new QToolButton(row);
        m_syncButton->setObjectName(QStringLiteral("settingsSyncButton"));
        m_syncButton->setFont(AppFonts::iconFont(24));
        m_syncButton->setText(QString(QChar(kRefreshIcon)));
        m_syncButton->setAutoRaise(true);
        m_syncButton->setFocusPolicy(Qt::StrongFocus);
        m_syncButton->setCursor(Qt::PointingHandCursor);
        m_syncButton->setStyleSheet(QStringLiteral("QToolButton { color: #6366F1; padding: 4px; }"
                                                   "QToolButton:disabled { color: #CBD5E1; }"
                                                   "QToolButton:focus { background: #EEF2FF; border-radius: 16px; }"));
        connect(m_syncButton, &QToolButton::clicked, this, [this] { detach(handleSyncNow(), QStringLiteral("Settings")); });
        h->addWidget(m_syncButton);
        cloudLayout->addWidget(row);
    }
    column->addWidget(cloud);

    column->addSpacing(6);
    m_signOut = tappableRow(QStringLiteral("settingsSignOutRow"), body, true);
    {
        auto *h = new QHBoxLayout(m_signOut);
        h->setContentsMargins(16, 8, 16, 8);
        h->addWidget(new IconGlyph(kLogoutIcon, 22, AppColors::color(AppColors::error), m_signOut));
        m_signOutTitle = rowTitle(m_signOut);
        m_signOutTitle->setStyleSheet(kDanger);
        h->addWidget(m_signOutTitle, 1);
    }
    // The coroutine lambda captures nothing and gets what it needs as parameters, because
    // parameters are copied into the coroutine frame. Captures would live in the temporary lambda
    // object, which is gone once this statement ends, while the sign-out may still be waiting.
    connect(m_signOut, &QPushButton::clicked, this, [this] {
        if (!m_state.busy)
            detach([](QWidget *screen, SignOutDeps deps) -> QCoro::Task<void> {
                co_await confirmSignOut(screen, std::move(deps));
            }(this, m_services.signOut), QStringLiteral("Settings"));
    });
    column->addWidget(m_signOut);

    column->addWidget(new BannerAdWidget(QSize(320, 50), body), 0, Qt::AlignHCenter);
    m_version = plainLabel(QStringLiteral("settingsVersion"), body, 12);
    m_version->setAlignment(Qt::AlignCenter);
    m_version->setStyleSheet(kMuted);
    column->addWidget(m_version);
    column->addStretch(1);

    connect(m_lock, &ToggleSwitch::toggleRequested, this, [this](bool on) { detach(setLock(on), QStringLiteral("Settings")); });
    connect(m_secondary, &ToggleSwitch::toggleRequested, this,
            [this](bool on) { detach(setSecondarySum(on), QStringLiteral("Settings")); });
    connect(m_autoBackup, &ToggleSwitch::toggleRequested, this, [this](bool on) { setAutoBackup(on); });
    // The cloud flows start only while no other one runs.
    const auto startWhenIdle = [this](QPushButton *row, QCoro::Task<void> (SettingsScreen::*flow)()) {
        connect(row, &QPushButton::clicked, this, [this, flow] {
            if (!m_state.busy)
                detach((this->*flow)(), QStringLiteral("Settings"));
        });
    };
    startWhenIdle(m_backup, &SettingsScreen::handleBackup);
    startWhenIdle(m_restore, &SettingsScreen::handleRestore);
    // activated is emitted for a choice by the user and not for setCurrentIndex(). render() can
    // thus set the index without storing the language again.
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        detach(AppLang::of(this).setLang(m_language->itemData(index).toString()), QStringLiteral("Settings"));
    });
    connect(m_messageLanguage, &QComboBox::activated, this, [this](int index) {
        detach(setMessageLang(m_messageLanguage->itemData(index).toString()), QStringLiteral("Settings"));
    });
    // The flags may be missing in a passed-in set of services; render() and the handlers check for
    // that too.
    if (m_services.displayFlags)
        connect(m_services.displayFlags, &DisplayFlags::changed, this, &SettingsScreen::render);
    connect(m_services.auth, &AuthProvider::changed, this, &SettingsScreen::render);

    // The first render() shows the initial state at once. The two loads then run independently,
    // and each renders again when it has its values, so they may finish in either order.
    render();
    detach(loadTimestamps(), QStringLiteral("Settings"));
    detach(checkLock(), QStringLiteral("Settings"));
}

// toggle, title and subtitle are handed back through the references. The subtitle's object name is
// derived from the switch's: settingsLockSwitch gives settingsLockSwitchSubtitle.
QWidget *SettingsScreen::buildSwitchRow(QWidget *parent, ToggleSwitch *&toggle, ElidedLabel *&title,
                                        ElidedLabel *&subtitle, const QString &name)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(16, 10, 12, 10);
    addRowText(row, h, title, subtitle, name + QStringLiteral("Subtitle"));
    toggle = new ToggleSwitch(name, row);
    h->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

// The arrow and the ring share the end of the row, and render() shows one of them depending on the
// busy flag. The ring starts hidden because nothing runs while the screen is being built.
QPushButton *SettingsScreen::buildActionRow(QWidget *parent, const QString &name, ElidedLabel *&title,
                                            ElidedLabel *&subtitle, IconGlyph *&arrow, ProgressRing *&ring)
{
    QPushButton *row = tappableRow(name, parent, false);
    row->setMinimumHeight(64);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(16, 10, 12, 10);
    addRowText(row, h, title, subtitle, name + QStringLiteral("Subtitle"));
    auto *glyph = new IconGlyph(kChevronRight, 22, AppColors::color(AppColors::hint), row);
    arrow = glyph;
    h->addWidget(glyph);
    ring = new ProgressRing(AppColors::color(AppColors::accent), 18, row);
    ring->hide();
    h->addWidget(ring);
    return row;
}

QComboBox *SettingsScreen::buildLanguageBox(QWidget *parent, const QString &name)
{
    auto *box = new NamedComboBox(parent);
    box->setObjectName(name);
    box->setMinimumHeight(44);
    // The language code is stored as item data. The handlers read it back with itemData(), and
    // render() finds the current entry with findData(), so the shown names can change freely.
    for (const LanguageName &lang : AppLang::languageNames())
        box->addItem(lang.name, lang.code);
    box->setStyleSheet(QStringLiteral("QComboBox { border: none; padding: 6px 16px; background: transparent; }"
                                      "QComboBox:focus { background: #EEF2FF; border-radius: 12px; }"));
    return box;
}

// Brings every text, switch position and enabled state in line with m_state, the signed-in user
// and the display flags. It may run at any time after construction and as often as needed. After a
// failed store it also puts a switch back, because the position comes from the unchanged state.
void SettingsScreen::render()
{
    m_bar->setTitle(appTr(this, "app_settings"));
    for (const auto &[label, key] : m_sections)
        label->setText(appTr(this, key));

    const bool guest = m_services.auth->isGuest();
    // A lock that is enabled in the preferences still shows as off when the device cannot verify
    // the user. The subtitle then says that it is not available.
    const bool lockOn = m_state.lockAvailable && m_state.lockEnabled;
    // A switch row: its title names the switch, the subtitle tells what the setting does now.
    const auto showSwitch = [this](ToggleSwitch *toggle, ElidedLabel *title, ElidedLabel *subtitle, const char *titleKey,
                                   const char *subtitleKey, bool checked) {
        title->setText(appTr(this, titleKey));
        subtitle->setText(appTr(this, subtitleKey));
        toggle->setChecked(checked);
        toggle->setAccessibleName(title->text());
    };
    showSwitch(m_lock, m_lockTitle, m_lockSubtitle, "lock_desc",
               !m_state.lockAvailable ? "lock_not_available"
               : m_state.lockEnabled  ? "lock_subtitle_on"
                                      : "lock_subtitle_off",
               lockOn);
    // The switch stays disabled until checkLock() has found a usable lock, during a cloud flow,
    // and while a verification is still open.
    m_lock->setEnabled(m_state.lockAvailable && !m_state.busy && !m_lockRunning);

    const QString uiCode = AppLang::of(this).code();
    // findData() returns -1 for a code that is not in the list; max() turns that into 0, so the
    // first language is shown instead of an empty box.
    m_language->setCurrentIndex(std::max(0, m_language->findData(uiCode)));
    m_language->setAccessibleName(appTr(this, "app_language"));
    m_messageLanguage->setCurrentIndex(std::max(0, m_messageLanguage->findData(m_state.messageLang)));
    m_messageLanguage->setAccessibleName(appTr(this, "payment_language"));

    // Without display flags the second sum counts as shown.
    const bool secondary = m_services.displayFlags ? m_services.displayFlags->showSecondarySum() : true;
    showSwitch(m_secondary, m_secondaryTitle, m_secondarySubtitle, "show_secondary_sum",
               secondary ? "secondary_sum_on" : "secondary_sum_off", secondary);
    showSwitch(m_autoBackup, m_autoBackupTitle, m_autoBackupSubtitle, "auto_backup",
               m_state.autoBackup ? "auto_backup_on" : "auto_backup_off", m_state.autoBackup);
    m_autoBackup->setEnabled(!guest);

    const QString allTime = appTr(this, "all_time");
    m_backupTitle->setText(appTr(this, "backup_cloud"));
    // A stored, non-empty error takes the place of the last backup time in the subtitle and turns
    // it red.
    const bool failed = m_state.lastError && !m_state.lastError->isEmpty();
    // A stored English sentence and a time keep their own order in a right-to-left line.
    const auto shownTime = [&](const std::optional<QString> &stored) {
        const std::optional<QString> time = formatDateTime(stored);
        return time ? leftToRightIn(this, *time) : allTime;
    };
    // An error that contains right-to-left letters is shown as it is. Other errors are wrapped as
    // left-to-right text, so their punctuation does not jump to the other end in a right-to-left
    // layout.
    m_backupSubtitle->setText(failed ? (hasRightToLeftLetter(*m_state.lastError) ? *m_state.lastError
                                                                                 : leftToRightIn(this, *m_state.lastError))
                                     : fillPlaceholder(appTr(this, "last_backup"), u"{time}", shownTime(m_state.lastBackup)));
    m_backupSubtitle->setStyleSheet(failed ? kDanger : kMuted);
    m_backup->setAccessibleName(m_backupTitle->text());
    m_restoreTitle->setText(appTr(this, "restore_cloud"));
    m_restoreSubtitle->setText(fillPlaceholder(appTr(this, "last_restore"), u"{time}", shownTime(m_state.lastRestore)));
    m_restore->setAccessibleName(m_restoreTitle->text());
    // Both rows follow the same flag, so a backup, a restore or a sync turns both rings.
    for (auto [arrow, ring] : {std::pair<IconGlyph *, ProgressRing *>{m_backupArrow, m_backupRing},
                               std::pair<IconGlyph *, ProgressRing *>{m_restoreArrow, m_restoreRing}}) {
        // The arrow points the way the page reads.
        arrow->setCodePoint(layoutDirection() == Qt::RightToLeft ? kChevronLeft : kChevronRight);
        arrow->setVisible(!m_state.busy);
        ring->setVisible(m_state.busy);
    }

    m_syncTitle->setText(appTr(this, "sync_now"));
    m_syncSubtitle->setText(shownTime(m_state.lastSync));
    m_syncButton->setToolTip(m_syncTitle->text());
    m_syncButton->setAccessibleName(m_syncTitle->text());
    // Guests cannot press the button at all, which is why handleSyncNow() passes no guest message
    // to mayStart().
    m_syncButton->setEnabled(!m_state.busy && !guest);

    m_signOutTitle->setText(appTr(this, "sign_out"));
    m_signOut->setAccessibleName(m_signOutTitle->text());
    m_signOut->setEnabled(!m_state.busy);

    m_version->setVisible(!m_state.version.isEmpty());
    m_version->setText(QStringLiteral("Varno Kelto v") + m_state.version);
}

// A language change reaches the widget as an event, and a new render() is enough because the texts
// are set there and not while building.
void SettingsScreen::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        render();
    QWidget::changeEvent(event);
}

void SettingsScreen::keyPressEvent(QKeyEvent *event)
{
    if (!handleEnter(this, event, {}))
        QWidget::keyPressEvent(event);
}

// Changes the flag and renders in one step, so the controls and the rings do not lag behind it.
// Call it only while the screen is alive, which after a wait means after checking the QPointer.
void SettingsScreen::setBusy(bool busy)
{
    m_state.busy = busy;
    render();
}

// Falls back to 1 when there is no user or the user has no id yet, so the callers always have an
// id to pass on.
qint64 SettingsScreen::userId() const
{
    const auto &user = m_services.auth->currentUser();
    return user && user->id ? *user->id : 1;
}

// A store passed in with the services wins over the platform's own.
PreferenceStore &SettingsScreen::prefs() const
{
    return m_services.preferences ? *m_services.preferences : preferences();
}

// Reads the display flags, the version and the stored preferences, then renders. It runs at
// construction and again after each cloud flow, since the stored times and the last error may have
// changed by then.
QCoro::Task<void> SettingsScreen::loadTimestamps()
{
    QPointer<SettingsScreen> self(this);
    if (m_services.displayFlags) {
        co_await m_services.displayFlags->load();
        if (!self)
            co_return;
    }
    QString version;
    try {
        if (m_services.version)
            version = m_services.version().value_or(QString());
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Settings] Reading the version failed: ") + QString::fromUtf8(e.what()));
    }
    // The values are gathered in a copy and taken over together. If a read throws halfway, the
    // fields read so far are new and the rest keep their former value.
    State next = m_state;
    next.version = version;
    try {
        PreferenceStore &store = prefs();
        next.lastSync = store.getString(QStringLiteral("last_sync_time"));
        next.lastBackup = store.getString(QStringLiteral("last_backup_time"));
        next.lastRestore = store.getString(QStringLiteral("last_restore_time"));
        next.lastError = store.getString(QStringLiteral("last_sync_error"));
        // A preference that was never stored gets its default here: auto-backup on, app lock off,
        // payment messages in "en".
        next.autoBackup = store.getBool(QLatin1String(kAutoBackupKey)).value_or(true);
        next.lockEnabled = store.getBool(AppLockService::kEnabledKey).value_or(false);
        next.messageLang = store.getString(QStringLiteral("payment_msg_lang")).value_or(QStringLiteral("en"));
    } catch (const PreferenceError &e) {
        diag(QStringLiteral("[Settings] Reading the preferences failed: ") + QString::fromUtf8(e.what()));
    }
    // These two do not come from the preferences, so the live values are kept. This matters after
    // a cloud flow: the detached load may finish after setBusy(false) and must not bring the busy
    // state back.
    next.busy = m_state.busy;
    next.lockAvailable = m_state.lockAvailable;
    m_state = next;
    m_prefsLoaded = true;
    render();
}

// Asks once, at construction, whether the device can verify the user, and changes only
// lockAvailable. The enabled flag comes from loadTimestamps().
QCoro::Task<void> SettingsScreen::checkLock()
{
    QPointer<SettingsScreen> self(this);
    const bool available = co_await AppLockService::canUseLock(m_services.verifier);
    if (!self)
        co_return;
    m_state.lockAvailable = available;
    m_lockChecked = true;
    render();
}

// Verifies the user, stores the setting and only then changes m_state. If either step fails, the
// state stays as it was and render() puts the switch back.
QCoro::Task<void> SettingsScreen::setLock(bool on)
{
    if (!m_state.lockAvailable || m_state.busy || m_lockRunning)
        co_return;
    QPointer<SettingsScreen> self(this);
    // Set before the first wait, so a second request made while the verification is open returns
    // at the check above. Each later path on which the screen still exists has to clear it, or the
    // switch would stay disabled.
    m_lockRunning = true;
    render();
    // Off as well as on: whoever holds the unlocked device must not drop the lock unverified.
    const AppLockResult verified = co_await AppLockService::authenticateDetailed(m_services.verifier);
    if (!self)
        co_return;
    if (!verified.ok) {
        m_lockRunning = false;
        render();
        // The message is optional; without one, the switch just goes back and no toast appears.
        if (verified.message)
            AppToast::warning(*verified.message, this);
        co_return;
    }
    bool stored = true;
    try {
        co_await AppLockService::setEnabled(on, m_services.preferences);
    } catch (const PreferenceError &e) {
        diag(QStringLiteral("[Settings] Storing the app lock failed: ") + QString::fromUtf8(e.what()));
        stored = false;
    }
    // Storing waits as well, so the screen may have gone since the last check.
    if (!self)
        co_return;
    m_lockRunning = false;
    if (stored)
        m_state.lockEnabled = on;
    render();
    if (!stored)
        AppToast::error(appTrStatic(this, "setting_save_fail"), this);
}

QCoro::Task<void> SettingsScreen::setSecondarySum(bool on)
{
    // The pointer is copied into the coroutine, so the write that takes the change back does not
    // go through the screen, which may be gone by then.
    DisplayFlags *flags = m_services.displayFlags;
    if (!flags)
        co_return;
    QPointer<SettingsScreen> self(this);
    const bool stored = co_await flags->setShowSecondarySum(on);
    if (!stored) {
        // The flag goes back to what is still stored.
        co_await flags->setShowSecondarySum(!on);
        if (self)
            AppToast::error(appTrStatic(this, "setting_save_fail"), this);
    }
    // Reached after success and after failure alike, so the switch ends up showing what the flag
    // says now.
    if (self)
        render();
}

// Runs straight through without waiting, so it needs no QPointer. The state changes only after the
// store has accepted the value; on a PreferenceError the old value is rendered again. Guests are
// turned away, matching the disabled switch.
void SettingsScreen::setAutoBackup(bool on)
{
    if (m_services.auth->isGuest())
        return;
    try {
        prefs().setBool(QLatin1String(kAutoBackupKey), on);
    } catch (const PreferenceError &e) {
        diag(QStringLiteral("[Settings] Storing auto-backup failed: ") + QString::fromUtf8(e.what()));
        render();
        AppToast::error(appTrStatic(this, "setting_save_fail"), this);
        return;
    }
    m_state.autoBackup = on;
    render();
    // Only switching on schedules a backup; switching off just stores the setting.
    if (on && m_services.scheduleAutoBackup)
        m_services.scheduleAutoBackup(userId());
}

QCoro::Task<void> SettingsScreen::setMessageLang(QString code)
{
    // The code is taken by value because the coroutine still needs it after waiting, when the
    // caller's string may be gone.
    QPointer<SettingsScreen> self(this);
    if (m_services.preferences)
        co_await MessageLang::setLang(code, *m_services.preferences);
    else
        co_await MessageLang::setLang(code);
    if (!self)
        co_return;
    // An unsupported code leaves m_state as it was, and render() sets the box back to the former
    // language.
    if (AppLang::isSupported(code))
        m_state.messageLang = code;
    render();
}

// Runs a forced sync, reloads the ledger, counts what is still pending and then reports the
// outcome. An exception from the sync counts as a failed outcome, so the later steps and the
// report still take place.
QCoro::Task<void> SettingsScreen::handleSyncNow()
{
    QPointer<SettingsScreen> self(this);
    // These copies are what the rest of the flow works with, because the screen and its members
    // may be gone after any wait.
    SettingsServices services = m_services;
    LedgerProvider *ledger = &m_ledger;
    CurrencyProvider *currencies = &m_currencies;
    // The network is asked each time here, while backup and restore ask only in offline mode.
    // Guests are turned away silently because the message key is null.
    if (!co_await mayStart(nullptr, true, "no_net_changes"))
        co_return;
    services.auth->markOnline();
    const qint64 id = userId();
    setBusy(true);
    SyncResult result;
    try {
        result = co_await services.forcedSync(id);
    } catch (const std::exception &) {
        result.outcome = SyncOutcome::failed;
    }
    // The reload follows a failed run too, and it does not depend on the screen, because the
    // ledger and currency holders live outside it.
    co_await reloadLedger(ledger, currencies, id);
    const int pending = co_await pendingAfterRun(result, services.countPendingRows, id);
    if (!self)
        co_return;
    detach(loadTimestamps(), QStringLiteral("Settings"));
    setBusy(false);
    showSyncOutcome(result, pending, this);
}

// Decides in this order: guests are refused, with a message if a key is given; a running flow
// refuses silently; then the network is asked if requested. It returns true only while the screen
// still exists, which is why the callers go on using members right after it without a check of
// their own. It does not set the busy flag; the caller does that.
QCoro::Task<bool> SettingsScreen::mayStart(const char *guestKey, bool askNetwork, const char *offlineKey)
{
    if (m_services.auth->isGuest()) {
        if (guestKey)
            AppToast::warning(appTrStatic(this, guestKey), this);
        co_return false;
    }
    if (m_state.busy)
        co_return false;
    // Backup and restore pass isOfflineMode() here, so when the app is not in offline mode they
    // start without a network check.
    if (!askNetwork)
        co_return true;
    QPointer<SettingsScreen> self(this);
    // The callable is copied into the coroutine, so it stays alive during the wait even if the
    // screen and its services are deleted.
    auto isOnline = m_services.isOnline;
    // Stays false when the check throws, so a failed check is reported the same way as being
    // offline.
    bool online = false;
    try {
        online = co_await isOnline();
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Settings] Network check failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return false;
    if (!online)
        AppToast::warning(appTrStatic(this, offlineKey), this);
    co_return online;
}

// Uploads, counts the rows still pending, and reloads the ledger if nothing is left over. The busy
// flag stays set until all of this is done.
QCoro::Task<void> SettingsScreen::handleBackup()
{
    QPointer<SettingsScreen> self(this);
    AuthProvider *auth = m_services.auth;
    SettingsServices services = m_services;
    LedgerProvider *ledger = &m_ledger;
    CurrencyProvider *currencies = &m_currencies;
    if (!co_await mayStart("backup_guest", auth->isOfflineMode(), "backup_offline_queue"))
        co_return;
    auth->markOnline();
    const qint64 id = userId();
    setBusy(true);
    SyncResult backup;
    try {
        backup = co_await services.backupToCloud(id);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Settings] Backup failed: ") + QString::fromUtf8(e.what()));
    }
    const bool ok = backup.outcome == SyncOutcome::done;
    // -1 means the count is unknown, either because the backup failed or because counting threw.
    // It must stay apart from 0, which stands for a complete backup.
    int pending = -1;
    if (ok) {
        try {
            pending = co_await services.countPendingRows(id);
        } catch (const std::exception &e) {
            diag(QStringLiteral("[Settings] Pending count failed: ") + QString::fromUtf8(e.what()));
        }
    }
    // The reload needs a complete backup and a screen that is still there. A restore differs: its
    // reload runs in any case, because the holders would otherwise keep the rows from before it.
    if (ok && pending == 0 && self)
        co_await reloadLedger(ledger, currencies, id);
    if (!self)
        co_return;
    detach(loadTimestamps(), QStringLiteral("Settings"));
    setBusy(false);
    // A failed backup has its own text when storing the preferences was the cause. After a
    // finished one, 0 pending rows give the success toast, 3 give the warning with "3", and -1
    // gives it with "?".
    if (!ok)
        AppToast::error(appTrStatic(this, backup.preferencesFailed ? "backup_store_fail" : "backup_fail"), this);
    else if (pending == 0)
        AppToast::success(appTrStatic(this, "backup_success"), this);
    else
        AppToast::warning(fillPlaceholder(appTrStatic(this, "backup_incomplete"), u"{n}",
                                          pending < 0 ? QStringLiteral("?") : QString::number(pending)),
                          this);
}

QCoro::Task<void> SettingsScreen::handleRestore()
{
    QPointer<SettingsScreen> self(this);
    AuthProvider *auth = m_services.auth;
    SettingsServices services = m_services;
    // Taken before the first wait, so the reload after the restore can reach the holders without
    // the screen.
    const Holders holders{auth, &m_ledger, &m_notes, &m_currencies};
    if (!co_await mayStart("restore_guest", auth->isOfflineMode(), "restore_offline"))
        co_return;
    auth->markOnline();

    auto *dialog = new OverlayDialog(this);
    dialog->setObjectName(QStringLiteral("settingsRestoreDialog"));
    // The button callbacks hold a QPointer, so a click that arrives after the dialog has been
    // deleted does nothing.
    QPointer<OverlayDialog> guard = dialog;
    dialog->addTitle(appTrStatic(this, "restore_q"));
    dialog->addMessage(appTrStatic(this, "restore_msg"));
    dialog->contentLayout()->addWidget(new DialogActionRow({.cancelLabel = std::nullopt,
                                                            .confirmLabel = appTrStatic(this, "restore_data"),
                                                            .onCancel = [guard] { if (guard) guard->accept(false); },
                                                            .onConfirm = [guard] { if (guard) guard->accept(true); },
                                                            .confirmColor = AppColors::color(AppColors::accent),
                                                            .busy = false},
                                                           dialog->panel()));
    const std::optional<QVariant> answer = co_await dialog->answer();
    // Closing the dialog without a choice counts the same as cancelling; only an explicit true
    // goes on.
    if (!self || !answer || !answer->toBool())
        co_return;
    // mayStart() looked at the flag before the dialog opened. Another flow may have started while
    // the question was waiting, so it is checked again.
    if (m_state.busy)
        co_return;

    // The id and the email are read after the answer, so they belong to the user signed in now.
    // The email is copied because the reference into the auth holder may change during the
    // restore.
    const qint64 id = userId();
    const auto &user = auth->currentUser();
    const std::optional<QString> email = user ? std::optional<QString>(user->email) : std::nullopt;
    setBusy(true);
    RestoreResult restore;
    try {
        restore = co_await services.restoreFromCloud(id, email);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Settings] Restore failed: ") + QString::fromUtf8(e.what()));
    }
    // Only a full restore triggers the reload; the other outcomes leave the holders as they are.
    // The reload comes before the check for the screen on purpose.
    const bool ok = restore.outcome == RestoreOutcome::restored;
    // The holders take the restored rows whether or not this screen is still there.
    if (ok)
        co_await reloadAfterRestore(holders, services, id);
    if (!self)
        co_return;
    detach(loadTimestamps(), QStringLiteral("Settings"));
    setBusy(false);
    // Each outcome gets its own message. stoppedPending names the number of rows still waiting,
    // and an outcome not listed here falls through to the general error.
    if (ok)
        AppToast::success(appTrStatic(this, "restore_success"), this);
    else if (restore.outcome == RestoreOutcome::stoppedPending)
        AppToast::warning(fillPlaceholder(appTrStatic(this, "restore_stopped_pending"), u"{n}",
                                          QString::number(restore.pending)),
                          this);
    else if (restore.outcome == RestoreOutcome::serverEmpty)
        AppToast::warning(appTrStatic(this, "restore_server_empty"), this);
    else if (restore.outcome == RestoreOutcome::serverIncomplete)
        AppToast::warning(appTrStatic(this, "restore_server_incomplete"), this);
    else
        AppToast::error(appTrStatic(this, "restore_fail"), this);
}

} // namespace vk
