/*
 * Keeps the state and counters around advertisement requests without requesting or drawing one.
 * Preloading is gated by the replaceable adsSupported, then by the unit id and the switch, and
 * ends in a counter; app-open requests are counted with no such gate.
 */
#include "app/services/ads_service.h"

#include "app/utils/predicates.h"

namespace vk {

AdsService::AdsService() : adsSupported([] { return alwaysFalse(0); }) {}

AdsService &AdsService::instance()
{
    static AdsService service;
    return service;
}

void AdsService::setPlan(const std::optional<QString> &plan)
{
    // A missing plan means "free"; a given one is normalised, so " Pro " is stored as "pro".
    m_plan = plan ? plan->trimmed().toLower() : QStringLiteral("free");
}

QCoro::Task<void> AdsService::refreshConfig()
{
    // No advertisement settings exist on this platform.
    co_return;
}

void AdsService::preloadInterstitial()
{
    // An unset function would throw when called, so that is tested first.
    if (!adsSupported || !adsSupported())
        return;
    const QString unit = _unit(QStringLiteral("interstitial_ads"));
    if (_enabled(QStringLiteral("interstitial_ads_enabled")) && !unit.isEmpty())
        _preloadInterstitial(unit);
}

void AdsService::_preloadInterstitial(const QString &)
{
    if (m_haveInterstitial || m_loading)
        return;
    // A supporting platform would request an ad here; none is wired in.
    m_loading = true;
    ++m_requests;
    m_loading = false;
}

void AdsService::showInterstitial()
{
    if (m_haveInterstitial)
        m_haveInterstitial = false;
}

void AdsService::showAppOpenOnce()
{
    if (m_appOpenShown)
        return;
    m_appOpenShown = true;
    showAppOpen();
}

void AdsService::showAppOpen()
{
    ++m_appOpenCount;
}

QString AdsService::_unit(const QString &key) const
{
    return m_settings.value(key).trimmed();
}

// Only the listed words switch off: " OFF " does after trimming and lowering, while "no" or an
// empty text counts as on.
bool AdsService::_enabled(const QString &key) const
{
    const QString v = m_settings.value(key, QStringLiteral("1")).trimmed().toLower();
    return !(v == QLatin1String("0") || v == QLatin1String("false") || v == QLatin1String("inactive") ||
             v == QLatin1String("disabled") || v == QLatin1String("off"));
}

} // namespace vk
