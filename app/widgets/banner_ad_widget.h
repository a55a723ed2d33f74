#pragma once

#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace vk {

// The place of a banner advertisement. No banner is ever loaded on the desktop,
// so the slot stays hidden and takes no room (not even layout spacing). It follows
// the visibility of its parent: while the parent is shown it keeps a refresh timer,
// and it stops the timer when the parent leaves the screen.
class BannerAdWidget : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kStandardBanner{320, 50};
    static constexpr QSize kMediumRectangle{300, 250};
    static constexpr std::chrono::milliseconds kRefreshInterval{60000};

    explicit BannerAdWidget(QSize adSize = kStandardBanner, QWidget *parent = nullptr);
    ~BannerAdWidget() override;

    QSize adSize() const { return m_adSize; }
    bool isLoaded() const { return m_loaded; }
    // The slot is on screen and keeps its state.
    bool isActive() const { return m_active; }
    bool refreshTimerActive() const { return m_refresh.isActive(); }
    int loadAttempts() const { return m_attempts; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QWidget *parent);
    void activate();
    void deactivate();
    void attemptLoad();

    QSize m_adSize;
    QPointer<QWidget> m_watched;
    QTimer m_refresh;
    QTimer m_retry;
    bool m_active = false;
    bool m_loaded = false;
    int m_attempts = 0;
};

} // namespace vk
