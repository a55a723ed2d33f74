#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace vk::test {

// Runs a task to completion under a Qt event loop, at most `limit`. A task that
// does not finish in time fails the test and throws, so the test stops there.
template <class T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    QEventLoop loop;
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    [](QCoro::Task<T> t, QEventLoop &l, bool &d, std::optional<T> &v,
       std::exception_ptr &e) -> QCoro::Task<void> {
        try {
            v.emplace(co_await std::move(t));
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
        l.quit();
    }(std::move(task), loop, done, value, error);
    if (!done) {
        QTimer::singleShot(limit, &loop, [&loop] { loop.exit(1); });
        loop.exec();
    }
    if (!done) {
        ADD_FAILURE() << "task did not finish within " << limit.count() << " ms";
        throw std::runtime_error("task timed out");
    }
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void runTask(QCoro::Task<void> task, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    runTask([](QCoro::Task<void> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task)), limit);
}

// Spins the event loop for `duration` (for timers and late completions).
inline void spin(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace vk::test
