/*
 * Checks how a time limit and a detached run treat a coroutine that is early, late or throws. Two
 * helper coroutines sleep and then return a value or throw; the tests pass them to withTimeout and
 * block on the answer through runTask, or hand them to detach. Where work outlasts its limit, a
 * spin keeps events turning so that the late result or exception lands inside the test.
 */
#include "app/utils/async.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <QCoroTimer>
#include <QPointer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vk::test::runTask;

namespace {

QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value, bool *finished = nullptr)
{
    co_await QCoro::sleepFor(delay);
    if (finished)
        *finished = true;
    co_return value;
}

QCoro::Task<int> throwAfter(std::chrono::milliseconds delay)
{
    co_await QCoro::sleepFor(delay);
    throw std::runtime_error("boom");
}

} // namespace

TEST(WithTimeout, AnswersTheResultWhenInTime)
{
    auto r = runTask(vk::withTimeout(valueAfter(5ms, 7), 500ms));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, 7);
}

TEST(WithTimeout, AnswersImmediatelyForAnAlreadyFinishedTask)
{
    auto ready = []() -> QCoro::Task<int> { co_return 3; };
    auto r = runTask(vk::withTimeout(ready(), 1ms));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, 3);
}

TEST(WithTimeout, LimitEndsOnlyTheWaitingAndTheWorkGoesOn)
{
    bool finished = false;
    auto r = runTask(vk::withTimeout(valueAfter(80ms, 1, &finished), 10ms));
    EXPECT_FALSE(r.has_value());
    EXPECT_FALSE(finished);
    // The wait gave up at 10 ms, but the work sleeps for 80 ms and needs a running event loop to
    // wake. The flag is a local, so this spin also keeps it alive until the late write.
    vk::test::spin(150ms);
    EXPECT_TRUE(finished); // the late result was produced and dropped without harm
}

TEST(WithTimeout, ExceptionInTimeReachesTheCaller)
{
    EXPECT_THROW(runTask(vk::withTimeout(throwAfter(1ms), 500ms)), std::runtime_error);
}

TEST(WithTimeout, LateExceptionIsDropped)
{
    auto r = runTask(vk::withTimeout(throwAfter(50ms), 5ms));
    EXPECT_FALSE(r.has_value());
    vk::test::spin(100ms);
}

TEST(WithTimeout, VoidTaskAnswersWhetherItFinished)
{
    auto work = [](std::chrono::milliseconds d) -> QCoro::Task<void> { co_await QCoro::sleepFor(d); };
    EXPECT_TRUE(runTask(vk::withTimeout(work(1ms), 500ms)));
    EXPECT_FALSE(runTask(vk::withTimeout(work(60ms), 5ms)));
    vk::test::spin(100ms);
}

TEST(WithTimeout, LateCompletionAfterTheCallerIsGone)
{
    // The caller is an object that is deleted while its waiting coroutine is
    // suspended; the late completion must touch nothing of it.
    auto *owner = new QObject;
    bool resumedAfterDelete = false;
    // The guard is copied into the coroutine and turns null when the owner is deleted. The call
    // runs up to its first suspension, so the delete falls before the resumption at 10 ms; the 40
    // ms result then arrives after the caller has finished.
    auto caller = [](QPointer<QObject> guard, bool &flag) -> QCoro::Task<void> {
        auto r = co_await vk::withTimeout(valueAfter(40ms, 5), 10ms);
        if (!guard)
            flag = true;
        (void)r;
    };
    auto t = caller(owner, resumedAfterDelete);
    delete owner;
    vk::test::spin(100ms);
    EXPECT_TRUE(resumedAfterDelete);
}

TEST(Detach, RunsToTheEndAndLogsAnException)
{
    vk::test::LogCapture log;
    bool finished = false;
    vk::detach(valueAfter(5ms, 1, &finished), QStringLiteral("Test"));
    vk::detach(throwAfter(5ms), QStringLiteral("Test"));
    vk::test::spin(60ms);
    EXPECT_TRUE(finished);
    // The task that succeeds logs nothing, so the exception accounts for the single line.
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[Test] Uncaught error: boom")});
}
