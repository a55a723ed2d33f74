#pragma once

#include "app/main/start_gate.h"
#include "app/main/startup_steps.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class QLabel;
class QStackedLayout;
class QVBoxLayout;
class QToolButton;
class QVariantAnimation;

namespace vk {

class ProgressRing;
class SplashReveal;

// Time limits of the start-up sequence; tests scale them down.
struct SplashTimings {
    std::chrono::milliseconds database{3000};
    std::chrono::milliseconds currencies{5000};
    std::chrono::milliseconds remoteConfig{5000};
    std::chrono::milliseconds refreshConfig{40000};
    std::chrono::milliseconds refreshCurrencies{20000};
    std::chrono::milliseconds integrity{20000};
    std::chrono::milliseconds animation{1100};
};

// The first page: the animated logo while the start-up sequence runs, then the
// dashboard or the sign-in screen in its place. A blocking gate keeps it for good; an
// app lock shows the lock block until the user's verification succeeds.
class SplashScreen : public QWidget {
    Q_OBJECT

public:
    explicit SplashScreen(std::shared_ptr<StartupSteps> steps, SplashTimings timings = {},
                          QWidget *parent = nullptr);
    ~SplashScreen() override;

    bool isLocked() const { return m_locked; }
    bool isVerifying() const { return m_verifying; }
    std::optional<QString> lockError() const { return m_lockError; }
    std::optional<QString> gateMessage() const { return m_gateMessage; }
    // The cause of a start that could not go on, as the blocked view shows it.
    std::optional<QString> stopMessage() const;

    // The resume handler (the window became active again).
    void onResumed();

    // Texts of the lock block (fixed English texts).
    static QString verifyingText() { return QStringLiteral("Verifying…"); }
    static QString lockedText() { return QStringLiteral("Locked — tap the icon to retry"); }

    // Post-landing and background work of the start-up still running, the work its
    // callers stopped waiting for included (for an orderly shutdown).
    static int pendingWork();

    // The administrator notice of the start gate; completes when it is closed.
    static QCoro::Task<void> _showInfoPopup(QWidget *context, QString title, QString message);

    // The notice that the settings were reset (a damaged preference file moved aside),
    // over the page the start landed on.
    static void showSettingsResetNotice(QWidget *context, const QString &movedTo);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class GateView;

    // Starts the animation and the start-up sequence, once.
    void start();

    // The sequence works on a guard, never on `this`: the screen may be gone after
    // any wait.
    static QCoro::Task<void> _initializeApp(QPointer<SplashScreen> self, std::shared_ptr<StartupSteps> steps,
                                            SplashTimings timings);
    static QCoro::Task<bool> lockBlocks(QPointer<SplashScreen> self, std::shared_ptr<StartupSteps> steps);
    static QCoro::Task<void> _unlockAndEnter(QPointer<SplashScreen> self);
    void _promptUnlock();
    void land(QWidget *page);

    static void _postLandingInit(std::shared_ptr<StartupSteps> steps, SplashTimings timings);
    static void _backgroundRefresh(std::shared_ptr<StartupSteps> steps, SplashTimings timings);

    void setGateMessage(const QString &message);
    void showStop(StartupStop::Text text);

    void buildViews();
    void buildLockBlock();
    void buildBlockedView();
    void refreshLock();
    void applyAnimation(qreal t);

    std::shared_ptr<StartupSteps> m_steps;
    SplashTimings m_timings;

    bool m_started = false;
    bool m_locked = false;
    bool m_verifying = false;
    bool m_unlockPromptScheduled = false;
    bool m_unlockedThisRun = false;
    std::optional<QString> m_lockError;
    std::optional<QString> m_gateMessage;
    StartupStop::Text m_stopText;

    QStackedLayout *m_views = nullptr;
    SplashReveal *m_reveal = nullptr;
    QVBoxLayout *m_lockSlot = nullptr;
    int m_lockSlotIndex = 0;
    QWidget *m_lockBlock = nullptr;
    QToolButton *m_lockButton = nullptr;
    ProgressRing *m_lockRing = nullptr;
    QLabel *m_lockStatus = nullptr;
    QLabel *m_lockErrorLabel = nullptr;
    QLabel *m_gateText = nullptr;
    QVariantAnimation *m_anim = nullptr;
};

} // namespace vk
