#include "tests/sync/simulation/sync_simulation.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace vk::test::sim {
namespace {

int envInt(const char *name, int fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// Runs one seed; on a failure prints the seed, what failed and the shortest failing
// schedule the shrink loop found.
void runSeed(std::uint64_t seed, int operations, bool keyDeletes)
{
    const Schedule schedule = makeSchedule(seed, operations, keyDeletes);
    const Report report = runSchedule(schedule);
    std::printf("[sim] seed %llu: %d ops, %d faults, %d runs, %d rows at end, %lld ms\n",
                static_cast<unsigned long long>(seed), report.operations, report.faults, report.runs,
                report.rowsAtEnd, static_cast<long long>(report.elapsedMs));
    if (report.ok())
        return;
    QString text = QStringLiteral("seed ") + QString::number(seed) + QStringLiteral(" failed:\n  ") +
                   report.failures.mid(0, 12).join(QStringLiteral("\n  "));
    const qint64 budget = qint64(envInt("VK_SIM_SHRINK_SECONDS", 120)) * 1000;
    if (budget > 0) {
        QElapsedTimer timer;
        timer.start();
        const Schedule small = shrink(schedule, budget);
        const Report again = runSchedule(small);
        text += QStringLiteral("\nshrunk to ") + QString::number(small.size()) + QStringLiteral(" ops in ") +
                QString::number(timer.elapsed()) + QStringLiteral(" ms") +
                (again.ok() ? QStringLiteral(" (passes on rerun: timing-dependent)") : QString()) +
                QStringLiteral(":");
        for (const Op &op : small)
            text += QStringLiteral("\n  ") + describe(op);
        if (!again.ok())
            text += QStringLiteral("\nits failures:\n  ") + again.failures.mid(0, 6).join(QStringLiteral("\n  "));
    }
    ADD_FAILURE() << text.toStdString();
}

// Fixed seeds, a few hundred operations each; seeds that once found a fault stay here.
TEST(SyncSimulation, FixedSeedsConverge)
{
    // 1: an older edit pushed last won at the server. 17: deleted rows came back when a
    // write given up on landed after the delete. 201: lost rows when a batch is marked
    // synced by count.
    for (const std::uint64_t seed : {1u, 2u, 3u, 17u, 201u})
        runSeed(seed, 300, envInt("VK_SIM_KEY_DELETES", 0) != 0);
}

// The soak: VK_SIM_SEEDS seeds of VK_SIM_OPS operations, from VK_SIM_FIRST_SEED.
TEST(SyncSimulation, Soak)
{
    const int seeds = envInt("VK_SIM_SEEDS", 0);
    if (seeds <= 0)
        return; // a local soak only: VK_SIM_SEEDS (and VK_SIM_OPS) ask for it
    const int ops = envInt("VK_SIM_OPS", 10000);
    const int first = envInt("VK_SIM_FIRST_SEED", 1000);
    for (int i = 0; i < seeds; ++i)
        runSeed(std::uint64_t(first + i), ops, envInt("VK_SIM_KEY_DELETES", 0) != 0);
}

} // namespace
} // namespace vk::test::sim
