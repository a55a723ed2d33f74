#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

namespace vk {

// One dedicated thread that runs jobs in submission order. The thread never
// expires, so the connection it owns is always used from the same thread.
class DbWorker {
public:
    DbWorker()
    {
        m_pool.setMaxThreadCount(1);
        m_pool.setExpiryTimeout(-1);
    }
    ~DbWorker() { m_pool.waitForDone(); }
    DbWorker(const DbWorker &) = delete;
    DbWorker &operator=(const DbWorker &) = delete;

    // The future finishes with the job's result, or with the exception it threw.
    template <class R>
    QFuture<R> submit(std::function<R()> job)
    {
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        promise->start();
        m_pool.start([promise, job = std::move(job)] {
            try {
                if constexpr (std::is_void_v<R>)
                    job();
                else
                    promise->addResult(job());
            } catch (const std::exception &) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

private:
    QThreadPool m_pool;
};

} // namespace vk
