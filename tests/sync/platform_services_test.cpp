/*
 * Checks that AdsService runs the step behind a rewarded ad, counts the app-open ad once,
 * normalises plan names and requests no interstitial, and that two predicate helpers answer as
 * expected. Tasks are run to their end by runTask, and LogCapture shows which diagnostic lines
 * were written.
 */
#include "app/services/ads_service.h"
#include "app/utils/predicates.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vk {
namespace {

TEST(AdsService, RewardedStepRunsItsActionOnceAndSwallowsItsFailure)
{
    AdsService ads;
    int runs = 0;
    test::runTask(ads.showRewardedThen([&runs] { ++runs; }));
    EXPECT_EQ(runs, 1);

    int asyncRuns = 0;
    test::runTask(ads.showRewardedThen([&asyncRuns]() -> QCoro::Task<void> {
        ++asyncRuns;
        co_return;
    }));
    EXPECT_EQ(asyncRuns, 1);

    test::LogCapture log;
    test::runTask(ads.showRewardedThen([]() -> QCoro::Task<void> {
        throw std::runtime_error("boom");
        // Never reached, but its presence makes the lambda a coroutine, so the exception travels
        // in the task instead of leaving the call itself.
        co_return;
    }));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[Ads] Proceed after rewarded failed: boom")});
}

TEST(AdsService, AppOpenOncePerProcessAndPlanNormalised)
{
    AdsService ads;
    ads.showAppOpenOnce();
    ads.showAppOpenOnce();
    EXPECT_EQ(ads.appOpenShownCount(), 1);

    ads.setPlan(QStringLiteral("  Premium "));
    EXPECT_EQ(ads.plan(), QStringLiteral("premium"));
    ads.setPlan(std::nullopt);
    EXPECT_EQ(ads.plan(), QStringLiteral("free"));
}

TEST(AdsService, NothingIsRequestedOnThisPlatform)
{
    test::LogCapture log;
    AdsService ads;
    ads.preloadInterstitial();
    ads.showInterstitial();
    EXPECT_EQ(ads.interstitialRequests(), 0);
    EXPECT_TRUE(log.lines().isEmpty());
    // With no settings the switch reads as on and the unit as empty.
    EXPECT_TRUE(ads._enabled(QStringLiteral("interstitial_ads_enabled")));
    EXPECT_TRUE(ads._unit(QStringLiteral("interstitial_ads")).isEmpty());
}

TEST(Predicates, AlwaysFalseAndIdEquals)
{
    EXPECT_FALSE(alwaysFalse(0));
    EXPECT_FALSE(alwaysFalse(QStringLiteral("x")));
    // Two shapes of model, since idEquals must accept an id that is optional and one that is
    // plain; an empty optional matches no number.
    struct WithOptional {
        std::optional<qint64> id;
    };
    struct WithPlain {
        qint64 id;
    };
    EXPECT_TRUE(idEquals(7)(WithOptional{7}));
    EXPECT_FALSE(idEquals(7)(WithOptional{std::nullopt}));
    EXPECT_FALSE(idEquals(7)(WithPlain{8}));
}

} // namespace
} // namespace vk
