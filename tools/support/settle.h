#pragma once

// For programs that set up samples before they draw or time anything (the gallery,
// the benches): no screen is there to await the set-up.
#include <QCoroTask>
#include <QEventLoop>

#include <optional>

namespace vk {

// Runs a task to its end on a local event loop and answers its result.
template <class T>
T settle(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> out;
    [](QCoro::Task<T> t, std::optional<T> &o, QEventLoop &l) -> QCoro::Task<void> {
        o.emplace(co_await std::move(t));
        l.quit();
    }(std::move(task), out, loop);
    if (!out)
        loop.exec();
    return std::move(*out);
}

inline void settle(QCoro::Task<void> task)
{
    settle([](QCoro::Task<void> t) -> QCoro::Task<int> {
        co_await std::move(t);
        co_return 0;
    }(std::move(task)));
}

} // namespace vk
