#include "app/main/splash_screen.h"

#include "app/main/first_frame_report.h"
#include "app/screens/shared/screen_kit.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/widgets/app_logo.h"
#include "app/widgets/navigator.h"
#include "app/widgets/overlay_dialog.h"
#include "app/widgets/progress_ring.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtMath>

#include <cmath>
#include <exception>

namespace vk {

namespace {

constexpr char16_t kFingerprintIcon = 0xe90d;
constexpr char16_t kBlockIcon = 0xe14b;
constexpr char16_t kAdminIcon = 0xe8e8; // verified user
constexpr char16_t kInfoIcon = 0xe88e;  // info
constexpr int kLogoSize = 128;

int runningWork = 0;

// Counts the post-landing and background work while it runs.
struct WorkCount {
    WorkCount() { ++runningWork; }
    ~WorkCount() { --runningWork; }
    WorkCount(const WorkCount &) = delete;
    WorkCount &operator=(const WorkCount &) = delete;
};

// Background work whose failure does not stop the start; it is only written.
template <class T>
QCoro::Task<void> quietly(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    try {
        co_await withTimeout(std::move(task), limit);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Splash] Background step failed: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> quietly(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Splash] Background step failed: ") + QString::fromUtf8(e.what()));
    }
}

// The same, counted until the work itself has ended (a limit ends only the waiting).
QCoro::Task<void> counted(QCoro::Task<void> task)
{
    WorkCount count;
    co_await quietly(std::move(task));
}

QLabel *centredLabel(QWidget *parent, const QString &objectName, QRgb color, int pixelSize)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: ") + QColor::fromRgba(color).name() + u';');
    return label;
}

} // namespace

// The logo and the progress bar, painted here so that both can fade in and the logo
// grow with its slight overshoot: the logo 128 with rounded corners on white, below it
// an indeterminate bar 180 × 6 in the accent on a pale track.
class SplashReveal : public QWidget {
public:
    explicit SplashReveal(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(kLogoSize + 60, kLogoSize + 70);
        m_motion.setInterval(16);
        connect(&m_motion, &QTimer::timeout, this, [this] {
            m_phase = std::fmod(m_phase + 0.012, 1.0);
            update();
        });
    }
    void setProgress(qreal t)
    {
        m_progress = t;
        update();
    }

protected:
    void showEvent(QShowEvent *) override { m_motion.start(); }
    void hideEvent(QHideEvent *) override { m_motion.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        static const QEasingCurve fade(QEasingCurve::OutCubic);
        static const QEasingCurve grow(QEasingCurve::OutBack);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(fade.valueForProgress(m_progress));

        const qreal size = kLogoSize * (0.85 + 0.15 * grow.valueForProgress(m_progress));
        QRectF box(0, 0, size, size);
        box.moveCenter(QPointF(width() / 2.0, 8 + kLogoSize / 2.0));
        p.drawImage(box, logoTile(devicePixelRatioF()));
        p.setPen(Qt::NoPen);

        const QRectF track((width() - 180) / 2.0, 8 + kLogoSize + 40, 180, 6);
        p.setBrush(QColor(0xE0, 0xE7, 0xFF));
        p.drawRoundedRect(track, 3, 3);
        QColor accent = AppColors::color(AppColors::accent);
        // A soft glow under the moving part.
        const qreal runner = 60;
        const qreal x = track.left() - runner + (track.width() + runner) * m_phase;
        QRectF chunk(std::max(track.left(), x), track.top(), 0, track.height());
        chunk.setRight(std::min(track.right(), x + runner));
        if (chunk.width() > 0) {
            QColor glow = accent;
            glow.setAlpha(60);
            p.setBrush(glow);
            p.drawRoundedRect(chunk.adjusted(-2, -2, 2, 2), 5, 5);
            p.setBrush(accent);
            p.drawRoundedRect(chunk, 3, 3);
        }
    }

private:
    // The logo on its white rounded box at full size, drawn once: the animation repaints
    // every 16 ms, and scaling the large picture through a clip path each time would
    // take that time from the start-up's own work.
    const QImage &logoTile(qreal ratio)
    {
        if (!m_tile.isNull() && qFuzzyCompare(m_tile.devicePixelRatio(), ratio))
            return m_tile;
        const int pixels = qCeil(kLogoSize * ratio);
        m_tile = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        m_tile.setDevicePixelRatio(ratio);
        m_tile.fill(Qt::transparent);
        QPainter t(&m_tile);
        t.setRenderHint(QPainter::Antialiasing);
        t.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box(0, 0, kLogoSize, kLogoSize);
        t.setPen(Qt::NoPen);
        t.setBrush(Qt::white);
        t.drawRoundedRect(box, 28, 28);
        const QImage picture = AppLogo::assetPicture();
        if (!picture.isNull()) {
            const qreal inset = kLogoSize * 0.05;
            const QRectF inner = box.adjusted(inset, inset, -inset, -inset);
            QPainterPath clip;
            clip.addRoundedRect(inner, 22, 22);
            t.setClipPath(clip);
            QSizeF fitted = picture.size();
            fitted.scale(inner.size(), Qt::KeepAspectRatio);
            QRectF target(QPointF(), fitted);
            target.moveCenter(inner.center());
            t.drawImage(target, picture);
        }
        return m_tile;
    }

    qreal m_progress = 0;
    qreal m_phase = 0;
    QTimer m_motion;
    QImage m_tile;
};

// The splash screen as the start gate's host. It outlives neither the sequence nor the
// screen: every call asks the guard first.
class SplashScreen::GateView : public GateHost {
public:
    GateView(QPointer<SplashScreen> splash, std::shared_ptr<StartupSteps> steps)
        : m_splash(std::move(splash))
        , m_steps(std::move(steps))
    {
    }
    bool isShown() const override { return !m_splash.isNull(); }
    void setGateMessage(const QString &message) override
    {
        if (m_splash)
            m_splash->setGateMessage(message);
    }
    QCoro::Task<void> showInfoPopup(QString title, QString message) override
    {
        if (m_splash)
            co_await SplashScreen::_showInfoPopup(m_splash, std::move(title), std::move(message));
    }
    QCoro::Task<void> showForceUpdateDialog(QString url, QString versionLine, QString message) override
    {
        if (m_splash)
            co_await m_steps->showForceUpdateDialog(m_splash, std::move(url), std::move(versionLine),
                                                    std::move(message));
    }

private:
    QPointer<SplashScreen> m_splash;
    std::shared_ptr<StartupSteps> m_steps;
};

SplashScreen::SplashScreen(std::shared_ptr<StartupSteps> steps, SplashTimings timings, QWidget *parent)
    : QWidget(parent)
    , m_steps(std::move(steps))
    , m_timings(timings)
{
    setObjectName(QStringLiteral("splashScreen"));
    setAccessibleName(QStringLiteral("Varno Kelto"));
    setAttribute(Qt::WA_StyledBackground);
    reportWindowFrame();
    buildViews();

    m_anim = new QVariantAnimation(this);
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    m_anim->setDuration(int(m_timings.animation.count()));
    connect(m_anim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { applyAnimation(value.toReal()); });
    applyAnimation(0);

    // On the desktop the program "resumes" when its window becomes active again; the
    // activation at start is not a return.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this, seen = false](Qt::ApplicationState state) mutable {
        if (state != Qt::ApplicationActive)
            return;
        if (seen)
            onResumed();
        seen = true;
    });
    // The sequence starts with the screen, not with its first showing: the host draws
    // the first frame off screen before it shows the window, and the database, the
    // gate's reads and the fonts need not wait for that.
    QTimer::singleShot(0, this, &SplashScreen::start);
}

SplashScreen::~SplashScreen() = default;

void SplashScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    start();
}

void SplashScreen::start()
{
    if (m_started)
        return;
    m_started = true;
    m_anim->start();
    detach(_initializeApp(this, m_steps, m_timings), QStringLiteral("Splash"));
}

void SplashScreen::buildViews()
{
    m_views = new QStackedLayout(this);

    // Normal view: logo, progress bar and the room for the lock block.
    auto *normal = new QWidget(this);
    normal->setObjectName(QStringLiteral("splashNormalView"));
    // White from the palette, not a style sheet: a filled background makes the view
    // opaque, so the frame does not paint the window's background under it first.
    QPalette white = normal->palette();
    white.setColor(QPalette::Window, Qt::white);
    normal->setPalette(white);
    normal->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(normal);
    column->addStretch();

    m_reveal = new SplashReveal(normal);
    m_reveal->setObjectName(QStringLiteral("splashReveal"));
    m_reveal->setAccessibleName(QStringLiteral("Varno Kelto"));
    column->addWidget(m_reveal, 0, Qt::AlignHCenter);

    column->addSpacing(24);
    // The lock block goes here when the lock is first shown.
    m_lockSlot = column;
    m_lockSlotIndex = column->count();
    column->addStretch();
    m_views->addWidget(normal);
}

// Built when first needed: most starts never show the lock or the blocked view, and
// their icon font and style sheets would cost the first frame.
void SplashScreen::buildLockBlock()
{
    if (m_lockBlock)
        return;
    const QString accent = AppColors::color(AppColors::accent).name();
    QWidget *normal = m_reveal->parentWidget();
    m_lockBlock = new QWidget(normal);
    m_lockBlock->setObjectName(QStringLiteral("lockBlock"));
    m_lockBlock->setFixedWidth(320);
    auto *lockColumn = new QVBoxLayout(m_lockBlock);
    lockColumn->setSpacing(10);
    m_lockButton = new QToolButton(m_lockBlock);
    m_lockButton->setObjectName(QStringLiteral("lockButton"));
    m_lockButton->setAccessibleName(QStringLiteral("Unlock"));
    m_lockButton->setText(QString(QChar(kFingerprintIcon)));
    m_lockButton->setFont(AppFonts::iconFont(40));
    m_lockButton->setFixedSize(72, 72);
    m_lockButton->setStyleSheet(QStringLiteral("QToolButton { background: #E0E7FF; border-radius: 36px; color: ")
                                + accent + QStringLiteral("; border: none; }"));
    connect(m_lockButton, &QToolButton::clicked, this,
            [this] { detach(_unlockAndEnter(this), QStringLiteral("Splash")); });
    lockColumn->addWidget(m_lockButton, 0, Qt::AlignHCenter);
    m_lockRing = new ProgressRing(AppColors::color(AppColors::accent), 34, m_lockBlock);
    m_lockRing->setObjectName(QStringLiteral("lockProgress"));
    lockColumn->addWidget(m_lockRing, 0, Qt::AlignHCenter);
    m_lockStatus = centredLabel(m_lockBlock, QStringLiteral("lockStatus"), AppColors::slate, 13);
    lockColumn->addWidget(m_lockStatus);
    m_lockErrorLabel = centredLabel(m_lockBlock, QStringLiteral("lockError"), AppColors::error, 13);
    lockColumn->addWidget(m_lockErrorLabel);
    // Centred by a row of its own: a row lays out the block's wrapped status lines at
    // the block's width, where an aligned item would get the height of one long line
    // and its second line would run over the fingerprint circle.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_lockBlock);
    row->addStretch(1);
    m_lockSlot->insertLayout(m_lockSlotIndex, row);
}

void SplashScreen::buildBlockedView()
{
    if (m_gateText)
        return;
    const QString accent = AppColors::color(AppColors::accent).name();
    // Blocked view: the logo and the gate's message on indigo.
    auto *blocked = new QWidget(this);
    blocked->setObjectName(QStringLiteral("splashBlockedView"));
    blocked->setStyleSheet(QStringLiteral("#splashBlockedView { background: ") + accent
                           + QStringLiteral("; } #gateCard { background: white; border-radius: 18px; }"));
    blocked->setAttribute(Qt::WA_StyledBackground);
    auto *blockedColumn = new QVBoxLayout(blocked);
    blockedColumn->addStretch();
    auto *smallLogo = new AppLogo({96, 22, true, Qt::white}, blocked);
    blockedColumn->addWidget(smallLogo, 0, Qt::AlignHCenter);
    blockedColumn->addSpacing(24);
    auto *card = new QFrame(blocked);
    card->setObjectName(QStringLiteral("gateCard"));
    card->setMaximumWidth(420);
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(24, 24, 24, 24);
    auto *blockIcon = centredLabel(card, QStringLiteral("gateIcon"), AppColors::error, 40);
    blockIcon->setFont(AppFonts::iconFont(40));
    blockIcon->setText(QString(QChar(kBlockIcon)));
    cardColumn->addWidget(blockIcon);
    m_gateText = centredLabel(card, QStringLiteral("gateMessage"), AppColors::darkSlate, 14);
    cardColumn->addWidget(m_gateText);
    // Centred by a row of its own, not by alignment: an aligned item gets the height of
    // one long line, and a message of several wrapped lines would be cut off.
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *cardRow = new QHBoxLayout;
    cardRow->addStretch(1);
    cardRow->addWidget(card, 10);
    cardRow->addStretch(1);
    blockedColumn->addLayout(cardRow);
    blockedColumn->addStretch();
    m_views->addWidget(blocked);
}

void SplashScreen::applyAnimation(qreal t)
{
    m_reveal->setProgress(t);
}

void SplashScreen::refreshLock()
{
    if (!m_locked && !m_lockBlock)
        return;
    buildLockBlock();
    m_lockBlock->setVisible(m_locked);
    m_lockButton->setVisible(!m_verifying);
    m_lockRing->setVisible(m_verifying);
    m_lockButton->setEnabled(!m_verifying && m_lockError.has_value());
    // Fixed English texts keep their own direction in a right-to-left layout.
    if (m_verifying)
        m_lockStatus->setText(isolated(verifyingText()));
    else
        m_lockStatus->setText(isolated(m_lockError.value_or(lockedText())));
    m_lockErrorLabel->setVisible(m_lockError.has_value() && !m_verifying);
    m_lockErrorLabel->setText(isolated(m_lockError.value_or(QString())));
}

void SplashScreen::setGateMessage(const QString &message)
{
    m_gateMessage = message;
    buildBlockedView();
    m_gateText->setText(message);
    m_views->setCurrentIndex(1);
}

std::optional<QString> SplashScreen::stopMessage() const
{
    if (!m_stopText || !m_gateText)
        return std::nullopt;
    return m_gateText->text();
}

void SplashScreen::showStop(StartupStop::Text text)
{
    m_stopText = std::move(text);
    setGateMessage(m_stopText(this));
}

void SplashScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && m_stopText)
        setGateMessage(m_stopText(this));
}

void SplashScreen::land(QWidget *page)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator) {
        delete page;
        return;
    }
    QPointer<QWidget> window = navigator->window();
    QPointer<QWidget> landed = page;
    std::optional<QString> settingsMovedTo;
    try {
        settingsMovedTo = m_steps->settingsMovedAside();
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Splash] Settings file check failed: ") + QString::fromUtf8(e.what()));
    }
    navigator->replace(page);
    // The new page is drawn at once: replies of the background work started during
    // the sequence are already queued and would otherwise be handled before it.
    if (window && window->isVisible()) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (window) {
            // Showing the page queued a repaint of each of its widgets; the whole
            // window is drawn now, and they would draw it a second time after.
            if (landed) {
                QCoreApplication::removePostedEvents(landed, QEvent::UpdateLater);
                for (QWidget *child : landed->findChildren<QWidget *>())
                    QCoreApplication::removePostedEvents(child, QEvent::UpdateLater);
            }
            window->repaint();
            flushFrameReports();
        }
    }
    // The settings were reset at this start: the landed page tells so.
    if (settingsMovedTo && landed)
        showSettingsResetNotice(landed, *settingsMovedTo);
}

QCoro::Task<void> SplashScreen::_initializeApp(QPointer<SplashScreen> self, std::shared_ptr<StartupSteps> steps,
                                               SplashTimings timings)
{
    // 1-2: the engine and its reload callback, then the message language.
    steps->startSync([steps] { steps->refreshUiAfterPull(); });
    co_await quietly(steps->loadMessageLang());
    if (!self)
        co_return;

    std::optional<QString> failure;
    std::optional<StartupStop::Text> stopText; // a start that cannot go on
    try {
        steps->checkDeployment();
        steps->lookUpHolders();
        if (!co_await withTimeout(steps->openDatabase(), timings.database))
            throw std::runtime_error("Time-out: the database was not ready within "
                                     + std::to_string(timings.database.count()) + " ms");
        if (!self)
            co_return;
        co_await steps->checkSavedSession();
        if (!self)
            co_return;

        bool currenciesLoaded = false;
        try {
            currenciesLoaded = co_await withTimeout(steps->loadCurrencies(true), timings.currencies);
        } catch (const std::exception &e) {
            diag(QStringLiteral("[Splash] Background step failed: ") + QString::fromUtf8(e.what()));
        }
        if (!currenciesLoaded)
            co_await quietly(steps->loadCurrencies(false));
        if (!self)
            co_return;

        GateView gate(self, steps);
        const GateResult gateResult = co_await steps->checkAppGates(gate);
        if (!self || gateResult == GateResult::blocked)
            co_return;

        if (co_await lockBlocks(self, steps))
            co_return;

        if (steps->isAuthenticated()) {
            if (const auto user = steps->currentUser())
                steps->startLedgerLoads(user->id.value_or(1));
            if (!self)
                co_return;
            self->land(steps->makeDashboard());
            _postLandingInit(steps, timings);
            _backgroundRefresh(steps, timings);
            co_return;
        }
    } catch (const StartupStop &stop) {
        failure = QString::fromUtf8(stop.what());
        stopText = stop.text;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }

    if (failure) {
        diag(QStringLiteral("Initialization error: ") + *failure);
        // Nothing may go on for an account that the sign-in screen shows as signed out.
        try {
            steps->resetSignIn();
        } catch (const std::exception &e) {
            diag(QStringLiteral("[Splash] Sign-in not reset: ") + QString::fromUtf8(e.what()));
        }
        // A start that cannot go on says why in the window and goes no further.
        if (stopText) {
            if (self)
                self->showStop(*stopText);
            co_return;
        }
        // The sign-in screen leads to ledger data (the guest), so the lock is asked
        // first here too.
        if (co_await lockBlocks(self, steps))
            co_return;
    }
    if (!self)
        co_return;
    self->land(steps->makeLogin());
    _postLandingInit(steps, timings);
    _backgroundRefresh(steps, timings);
}

QCoro::Task<bool> SplashScreen::lockBlocks(QPointer<SplashScreen> self, std::shared_ptr<StartupSteps> steps)
{
    if (!self)
        co_return true;
    if (self->m_unlockedThisRun)
        co_return false;
    // A setting that cannot be read counts as on: the lock fails closed.
    bool on = true;
    try {
        on = co_await steps->isLockEnabled();
    } catch (const std::exception &e) {
        diag(QStringLiteral("[AppLock] Could not read the lock setting: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return true;
    if (!on)
        co_return false;
    self->m_locked = true;
    self->refreshLock();
    self->_promptUnlock();
    co_return true;
}

void SplashScreen::_promptUnlock()
{
    if (m_unlockPromptScheduled || m_verifying)
        return;
    m_unlockPromptScheduled = true;
    // After the next frame, so the lock view is on screen before the system's dialog.
    QTimer::singleShot(0, this, [this] { detach(_unlockAndEnter(this), QStringLiteral("Splash")); });
}

QCoro::Task<void> SplashScreen::_unlockAndEnter(QPointer<SplashScreen> self)
{
    if (!self || self->m_verifying)
        co_return;
    self->m_verifying = true;
    self->m_lockError.reset();
    self->refreshLock();
    std::shared_ptr<StartupSteps> steps = self->m_steps;
    const SplashTimings timings = self->m_timings;

    LockAnswer answer;
    try {
        answer = co_await steps->authenticate();
    } catch (const std::exception &e) {
        answer = {false, QString::fromUtf8(e.what())};
    }
    if (!self)
        co_return;
    self->m_verifying = false;
    if (answer.ok) {
        self->m_locked = false;
        self->m_unlockPromptScheduled = false;
        self->m_unlockedThisRun = true;
        self->refreshLock();
        co_await _initializeApp(self, steps, timings);
        co_return;
    }
    if (answer.message)
        self->m_lockError = answer.message;
    self->refreshLock();
}

void SplashScreen::onResumed()
{
    if (!m_steps->isAuthenticated())
        return;
    const auto user = m_steps->currentUser();
    if (user && user->guest)
        return;
    const qint64 id = user && user->id ? *user->id : 0;
    detach(m_steps->checkIntegrityAndSync(id), QStringLiteral("Splash"));
}

int SplashScreen::pendingWork()
{
    return runningWork;
}

void SplashScreen::_postLandingInit(std::shared_ptr<StartupSteps> steps, SplashTimings timings)
{
    detach(counted(steps->openLaunchTap()), QStringLiteral("Splash"));
    auto fetch = [](std::shared_ptr<StartupSteps> s, SplashTimings t) -> QCoro::Task<void> {
        WorkCount count;
        // The configuration fetch goes on past its limit; its late result is dropped.
        co_await quietly(counted(s->fetchRemoteConfig()), t.remoteConfig);
    };
    detach(fetch(std::move(steps), timings), QStringLiteral("Splash"));
}

void SplashScreen::_backgroundRefresh(std::shared_ptr<StartupSteps> steps, SplashTimings timings)
{
    auto run = [](std::shared_ptr<StartupSteps> s, SplashTimings t) -> QCoro::Task<void> {
        WorkCount count;
        co_await quietly(counted(s->refreshRemoteConfig()), t.refreshConfig);
        co_await quietly(counted(s->refreshCurrencies()), t.refreshCurrencies);
        if (!s->isAuthenticated())
            co_return;
        const auto user = s->currentUser();
        qint64 id = 0;
        if (user && user->id)
            id = *user->id;
        co_await quietly(counted(s->checkIntegrityAndSync(id)), t.integrity);
    };
    detach(run(std::move(steps), timings), QStringLiteral("Splash"));
}

namespace {

// A notice over the window: an icon and a bold title, the message, one OK button.
QPointer<OverlayDialog> openNotice(QWidget *context, const QString &name, char16_t glyph, const QString &title,
                                   const QString &message)
{
    QPointer<OverlayDialog> dialog = new OverlayDialog(context);
    dialog->setObjectName(name);
    dialog->setAccessibleName(title);
    auto *titleRow = new QHBoxLayout;
    auto *icon = new QLabel(QString(QChar(glyph)), dialog);
    icon->setFont(AppFonts::iconFont(24));
    icon->setStyleSheet(QStringLiteral("color: ") + AppColors::color(AppColors::accent).name() + u';');
    titleRow->addWidget(icon);
    auto *titleLabel = new QLabel(title, dialog);
    titleLabel->setObjectName(name + QStringLiteral("Title"));
    titleLabel->setTextFormat(Qt::PlainText);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    bold.setPixelSize(17);
    titleLabel->setFont(bold);
    titleRow->addWidget(titleLabel, 1);
    dialog->contentLayout()->addLayout(titleRow);
    auto *text = new QLabel(message, dialog);
    text->setObjectName(name + QStringLiteral("Message"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    dialog->contentLayout()->addWidget(text);
    auto *ok = new QPushButton(appTrStatic(context, "ok_continue"), dialog);
    ok->setObjectName(name + QStringLiteral("Ok"));
    ok->setAccessibleName(ok->text());
    ok->setDefault(true);
    ok->setStyleSheet(QStringLiteral("QPushButton { background: ") + AppColors::color(AppColors::accent).name()
                      + QStringLiteral("; color: white; font-weight: bold; }"));
    QObject::connect(ok, &QPushButton::clicked, dialog, [d = dialog.data()] { d->accept(); });
    dialog->contentLayout()->addWidget(ok);
    return dialog;
}

QCoro::Task<void> awaitNotice(QPointer<OverlayDialog> dialog)
{
    if (!dialog)
        co_return;
    auto answer = dialog->answer();
    co_await std::move(answer);
}

} // namespace

QCoro::Task<void> SplashScreen::_showInfoPopup(QWidget *context, QString title, QString message)
{
    co_await awaitNotice(openNotice(context, QStringLiteral("adminNotice"), kAdminIcon, title, message));
}

void SplashScreen::showSettingsResetNotice(QWidget *context, const QString &movedTo)
{
    const QString message = fillPlaceholder(appTrStatic(context, "settings_reset_message"), u"{path}", isolated(movedTo));
    detach(awaitNotice(openNotice(context, QStringLiteral("settingsResetNotice"), kInfoIcon,
                                  appTrStatic(context, "settings_reset_title"), message)),
           QStringLiteral("Splash"));
}

} // namespace vk
