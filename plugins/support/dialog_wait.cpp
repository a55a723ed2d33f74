#include "plugins/support/dialog_wait.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace vk::plugins {

namespace {
struct Wait {
    std::optional<int> result;
    bool done = false;
    std::coroutine_handle<> waiter;
};

// Plain pointer only: see the note on awaiters of our own in utils/async.h.
struct WaitAwaiter {
    Wait *wait;
    bool await_ready() const noexcept { return wait->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { wait->waiter = h; }
    void await_resume() const noexcept {}
};

void settle(const std::shared_ptr<Wait> &wait, std::optional<int> result)
{
    if (wait->done)
        return;
    wait->done = true;
    wait->result = result;
    // Resumed from the event loop, never from inside the dialog's signal or destructor.
    QTimer::singleShot(0, [wait] {
        if (auto h = std::exchange(wait->waiter, {}))
            h.resume();
    });
}
} // namespace

QCoro::Task<std::optional<int>> openAndWait(QDialog *dialog)
{
    auto wait = std::make_shared<Wait>();
    QPointer<QDialog> guard(dialog);
    QObject::connect(dialog, &QDialog::finished, dialog, [wait](int result) { settle(wait, result); });
    QObject::connect(dialog, &QObject::destroyed, [wait] { settle(wait, std::nullopt); });
    dialog->open();
    WaitAwaiter awaiter{wait.get()};
    co_await awaiter;
    if (guard)
        guard->deleteLater();
    co_return wait->result;
}

} // namespace vk::plugins
