#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace vk::test::sim {

// What one step of a schedule does. Targets are picked at run time from what the
// device holds then (`pick` modulo the candidates), so a shrunk schedule stays valid.
enum class OpKind {
    addParty, editParty, archiveParty, deleteParty,
    addEntry, editEntry, deleteEntry,
    addCategory, editCategory, deleteCategory,
    addNote, editNote, pinNote, deleteNote,
    debounce, tick, forcedRun, backup, restore,
    goOffline, goOnline, serverFault, rejectRow, wait,
    deleteVersusWrite, // one device deletes a party, another then saves an entry of it
};

struct Op {
    OpKind kind = OpKind::wait;
    int device = 0;
    std::uint64_t pick = 0;
};

using Schedule = std::vector<Op>;

// `keyDeletes`: also delete parties and categories, which entries on other devices may
// still name. `races`: also a party deleted on one device and then written to on another.
Schedule makeSchedule(std::uint64_t seed, int operations, bool keyDeletes = true, bool races = false);

// Faults of a server that misleads: a batch answer listing rows it did not store, and
// the account's rows (its user row included) gone between two steps, as after an
// operator restored an older server backup. Off: the faults of the schedules that
// found the earlier faults, as they were.
void setMisleadingServer(bool on);
// Devices whose clocks are wrong: device 1 an hour behind, an hour ahead or a day ahead
// (by `variant`), device 2 in 2100 for the first half of the schedule, then right.
void setWrongClocks(bool on, std::uint64_t variant = 0);
QString describe(const Op &op);

struct Report {
    QStringList failures;    // empty: every check held
    int operations = 0;
    int faults = 0;          // server faults, offline spells and rejected rows put in
    int runs = 0;            // full runs that went to their end, all devices
    int rowsAtEnd = 0;       // the account's rows on the server afterwards
    qint64 elapsedMs = 0;

    bool ok() const { return failures.isEmpty(); }
};

// Runs a schedule on a fresh fake server and three fresh devices of one account,
// brings every device online until nothing is pending, then checks.
Report runSchedule(const Schedule &schedule);

// Drops operations while the schedule still fails, within `budgetMs`.
Schedule shrink(Schedule failing, qint64 budgetMs);

} // namespace vk::test::sim
