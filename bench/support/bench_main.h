#pragma once

// What a bench's main() shares with the others: pinning to CPUs, and its coroutine
// run once the event loop is up.
#include <QCoreApplication>
#include <QCoroTask>
#include <QList>
#include <QTimer>

#include <sched.h>

#include <utility>

namespace vk::bench {

// Pins this process to the CPUs; threads it starts later inherit them. False when the
// system refused.
inline bool pinToCpus(const QList<int> &cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

// Runs start() (a QCoro::Task<int>) under app's event loop; its answer is the exit code.
template <class Start>
int runInEventLoop(QCoreApplication &app, Start start)
{
    int rc = 1;
    QTimer::singleShot(0, [&] {
        [](Start s, int &code) -> QCoro::Task<void> {
            code = co_await s();
            QCoreApplication::quit();
        }(std::move(start), rc);
    });
    app.exec();
    return rc;
}

} // namespace vk::bench
