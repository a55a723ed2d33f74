/*
 * Keeps written rows in a vector where index plus m_logStart is the mark just before that write,
 * so both trimming and forgetting come down to moving m_logStart.
 */
#include "app/database/change_log.h"

#include <QByteArray>

#include <algorithm>
#include <utility>

namespace vk {

WrittenTable writtenTable(const char *name)
{
    static const std::pair<const char *, WrittenTable> known[] = {
        {"transactions", WrittenTable::transactions}, {"parties", WrittenTable::parties},
        {"categories", WrittenTable::categories},     {"notes", WrittenTable::notes},
        {"currencies", WrittenTable::currencies}};
    for (const auto &[n, t] : known)
        if (qstrcmp(name, n) == 0)
            return t;
    return WrittenTable::other;
}

ChangeLog::ChangeLog(std::size_t limit) : m_limit(std::max<std::size_t>(limit, 2)) {}

void ChangeLog::noteWrite(WrittenTable table, qint64 rowId)
{
    if (m_log.size() >= m_limit) {
        // With a limit of 4 and rows held from start 0, the fifth write drops two and the start
        // becomes 2, so marks 0 and 1 can no longer be answered.
        const std::size_t drop = m_limit / 2;
        m_log.erase(m_log.begin(), m_log.begin() + std::ptrdiff_t(drop));
        m_logStart += drop;
    }
    m_log.push_back(Written{table, rowId});
    m_changes.fetch_add(1);
}

void ChangeLog::forgetWrites()
{
    m_log.clear();
    m_logStart = m_changes.fetch_add(1) + 1;
}

std::optional<std::span<const ChangeLog::Written>> ChangeLog::writtenSince(quint64 mark) const
{
    // A mark equal to the end is valid and gives an empty span.
    if (mark < m_logStart || mark > m_logStart + m_log.size())
        return std::nullopt;
    return std::span<const Written>(m_log).subspan(std::size_t(mark - m_logStart));
}

} // namespace vk
