/*
 * Ties the load attempts of a banner to the visibility of its parent. The banner itself starts
 * hidden, so it watches the parent's show and hide events through an event filter. Showing the
 * parent makes one attempt at once and starts the refresh timer; hiding it stops both timers. A
 * change of parent moves the filter along.
 */
#include "app/widgets/banner_ad_widget.h"

#include <QEvent>

namespace vk {

BannerAdWidget::BannerAdWidget(QSize adSize, QWidget *parent)
    : QWidget(parent)
    , m_adSize(adSize)
{
    // Hidden, not merely empty: a visible zero-size widget would still add spacing.
    setVisible(false);
    m_refresh.setInterval(kRefreshInterval);
    connect(&m_refresh, &QTimer::timeout, this, &BannerAdWidget::attemptLoad);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &BannerAdWidget::attemptLoad);
    watch(parent);
}

BannerAdWidget::~BannerAdWidget()
{
    deactivate();
}

QSize BannerAdWidget::sizeHint() const
{
    return m_loaded ? m_adSize : QSize(0, 0);
}

void BannerAdWidget::watch(QWidget *parent)
{
    // The former parent must no longer report its events here once the banner has moved.
    if (m_watched)
        m_watched->removeEventFilter(this);
    m_watched = parent;
    if (!parent) {
        deactivate();
        return;
    }
    parent->installEventFilter(this);
    // A parent that is already visible sends no further Show event, so its present state is
    // applied directly.
    if (parent->isVisible())
        activate();
    else
        deactivate();
}

bool BannerAdWidget::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange)
        watch(parentWidget());
    return QWidget::event(event);
}

bool BannerAdWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watched) {
        if (event->type() == QEvent::Show)
            activate();
        else if (event->type() == QEvent::Hide)
            deactivate();
    }
    return QWidget::eventFilter(watched, event);
}

void BannerAdWidget::activate()
{
    // A repeated call, such as a move between two visible parents, neither adds an attempt nor
    // restarts the refresh interval.
    if (m_active)
        return;
    m_active = true;
    attemptLoad();
    m_refresh.start();
}

void BannerAdWidget::deactivate()
{
    m_retry.stop();
    m_refresh.stop();
    m_active = false;
    if (m_loaded) {
        m_loaded = false;
        setVisible(false);
    }
}

void BannerAdWidget::attemptLoad()
{
    // Advertisements exist only on mobile platforms: the attempt loads nothing.
    ++m_attempts;
}

} // namespace vk
