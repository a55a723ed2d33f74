#pragma once

#include "app/utils/diagnostics.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <concepts>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace vk {

// Advertising requests of the screens. This desktop build loads and shows no
// advertisement; every request behaves as if the advertisement had been skipped.
class AdsService {
public:
    AdsService();
    static AdsService &instance();

    void setPlan(const std::optional<QString> &plan);
    QString plan() const { return m_plan; }

    QCoro::Task<void> refreshConfig();
    void preloadInterstitial();
    void showInterstitial();
    void showAppOpenOnce();
    void showAppOpen();

    // Runs `action` exactly once and completes when it has completed. A failure of
    // the action is written as a diagnostic line and not passed on.
    template <class F>
    QCoro::Task<void> showRewardedThen(F action)
    {
        try {
            if constexpr (std::is_same_v<std::invoke_result_t<F>, QCoro::Task<void>>)
                co_await std::invoke(action);
            else
                std::invoke(action);
        } catch (const std::exception &e) {
            diag(QStringLiteral("[Ads] Proceed after rewarded failed: ") + QString::fromUtf8(e.what()));
        }
    }

    // Ad settings readers: the unit id trimmed, and the switch (absent counts as on).
    QString _unit(const QString &key) const;
    bool _enabled(const QString &key) const;

    // Seams for the paths a supporting platform would take.
    std::function<bool()> adsSupported;
    int appOpenShownCount() const { return m_appOpenCount; }
    int interstitialRequests() const { return m_requests; }

private:
    void _preloadInterstitial(const QString &unit);

    QString m_plan = QStringLiteral("free");
    QHash<QString, QString> m_settings;
    bool m_haveInterstitial = false;
    bool m_loading = false;
    bool m_appOpenShown = false;
    int m_appOpenCount = 0;
    int m_requests = 0;
};

} // namespace vk
