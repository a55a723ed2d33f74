#pragma once

#include "app/utils/diagnostics.h"

#include <QCoroTask>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

namespace vk {

namespace detail {

template <class T>
struct RaceState {
    std::optional<T> value;
    std::exception_ptr error;
    bool settled = false;
    bool completed = false;
    std::coroutine_handle<> waiter;
    // Keeps the state alive while the work runs.
    std::shared_ptr<RaceState> driverHold;

    void settle()
    {
        if (settled)
            return;
        settled = true;
        if (auto w = std::exchange(waiter, {}))
            w.resume();
    }
};

// Holds a plain pointer: g++ 12 can destroy a brace-initialised temporary of a
// co_await expression twice, which would drop a shared_ptr count too many.
template <class T>
struct RaceAwaiter {
    RaceState<T> *state;
    bool await_ready() const noexcept { return state->settled; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    void await_resume() const noexcept {}
};

struct Unit {};

template <class T>
QCoro::Task<void> driveInto(QCoro::Task<T> task, RaceState<T> *state)
{
    try {
        T result = co_await std::move(task);
        state->value.emplace(std::move(result));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->completed = true;
    auto hold = std::move(state->driverHold);
    state->settle();
}

inline QCoro::Task<void> driveIntoVoid(QCoro::Task<void> task, RaceState<Unit> *state)
{
    try {
        co_await std::move(task);
        state->value.emplace();
    } catch (...) {
        state->error = std::current_exception();
    }
    state->completed = true;
    auto hold = std::move(state->driverHold);
    state->settle();
}

template <class T>
QCoro::Task<std::optional<T>> awaitRace(std::shared_ptr<RaceState<T>> state,
                                        std::chrono::milliseconds limit)
{
    if (!state->settled) {
        // The timer holds only a weak reference: once the race is settled and both
        // sides are gone, its late shot does nothing.
        std::weak_ptr<RaceState<T>> weak = state;
        QTimer::singleShot(limit, [weak] {
            if (auto s = weak.lock())
                s->settle();
        });
        co_await RaceAwaiter<T>{state.get()};
    }
    if (!state->completed)
        co_return std::nullopt; // the work goes on; its late result is dropped
    if (state->error)
        std::rethrow_exception(state->error);
    co_return std::move(state->value);
}

} // namespace detail

// Waits for `task` at most `limit`. The limit ends only the waiting: the task keeps
// running and its late result is dropped. An exception of the task before the limit
// reaches the caller.
template <class T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    auto state = std::make_shared<detail::RaceState<T>>();
    state->driverHold = state;
    detail::driveInto<T>(std::move(task), state.get());
    return detail::awaitRace<T>(state, limit);
}

// For a task without a result: true when it finished within the limit.
inline QCoro::Task<bool> withTimeout(QCoro::Task<void> task, std::chrono::milliseconds limit)
{
    auto state = std::make_shared<detail::RaceState<detail::Unit>>();
    state->driverHold = state;
    detail::driveIntoVoid(std::move(task), state.get());
    auto r = co_await detail::awaitRace<detail::Unit>(state, limit);
    co_return r.has_value();
}

// Fire and forget: the task runs to its end; an exception it throws is written as a
// diagnostic line under `tag` instead of escaping into the event loop.
template <class T>
void detach(QCoro::Task<T> task, QString tag)
{
    [](QCoro::Task<T> t, QString tag) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            diag(QLatin1Char('[') + tag + QStringLiteral("] Uncaught error: ")
                 + QString::fromUtf8(e.what()));
        } catch (...) {
            diag(QLatin1Char('[') + tag + QStringLiteral("] Uncaught error"));
        }
    }(std::move(task), std::move(tag));
}

} // namespace vk
