#pragma once

#include <QCoroTask>
#include <QCoreApplication>
#include <QEvent>
#include <QTest>

#include <memory>
#include <optional>

namespace vk::test {

// Starts a task and lets the test act while it waits; done() tells when it finished.
template <class T>
class Started {
public:
    explicit Started(QCoro::Task<T> task)
        : m_state(std::make_shared<State>())
    {
        [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<void> {
            s->value.emplace(co_await std::move(t));
        }(std::move(task), m_state);
    }
    bool done() const { return m_state->value.has_value(); }
    // Waits (at most limit ms) for the task to finish.
    bool wait(int limitMs = 5000) const
    {
        return QTest::qWaitFor([this] { return done(); }, limitMs);
    }
    const T &value() const { return *m_state->value; }

private:
    struct State {
        std::optional<T> value;
    };
    std::shared_ptr<State> m_state;
};

// Runs the deletions that deleteLater() queued.
inline void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace vk::test
