#pragma once

#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace vk {

// The tables whose writes the change log tells apart.
enum class WrittenTable : quint8 { categories, parties, transactions, notes, currencies, other };

// The table SQLite's update hook names.
WrittenTable writtenTable(const char *name);

// The rows a connection wrote, in order, behind a change mark: a holder that read the
// ledger at mark M later asks for the rows written since M and reads only those. The
// mark counts every row written and is read from any thread; the rest is touched only
// on the thread that writes (the database worker).
class ChangeLog {
public:
    struct Written {
        WrittenTable table;
        qint64 rowId;
        bool operator==(const Written &) const = default;
    };

    static constexpr std::size_t kDefaultLimit = std::size_t(1) << 18;

    // Keeps up to `limit` rows; the oldest half goes when it is full.
    explicit ChangeLog(std::size_t limit = kDefaultLimit);

    // Any thread.
    quint64 mark() const { return m_changes.load(); }

    // A row was written. The mark moves as the row is noted, before its commit, so a
    // reader on another thread never sees a write without it.
    void noteWrite(WrittenTable table, qint64 rowId);
    void noteWrite(const char *table, qint64 rowId) { noteWrite(writtenTable(table), rowId); }

    // Rows were written that cannot be noted one by one (a table emptied whole): the
    // mark moves and nothing before it can be told apart any more.
    void forgetWrites();

    // The rows written since `mark`, oldest first; none when the log no longer reaches
    // back to it (or it is ahead of the mark). Valid until the next write.
    std::optional<std::span<const Written>> writtenSince(quint64 mark) const;

private:
    std::size_t m_limit;
    std::atomic<quint64> m_changes{0};
    // m_log[i] moved the mark from m_logStart + i.
    std::vector<Written> m_log;
    quint64 m_logStart = 0;
};

} // namespace vk
