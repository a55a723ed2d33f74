#include "app/database/change_log.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace vk;

namespace {

using Written = ChangeLog::Written;

std::optional<std::vector<Written>> since(const ChangeLog &log, quint64 mark)
{
    const auto rows = log.writtenSince(mark);
    if (!rows)
        return std::nullopt;
    return std::vector<Written>(rows->begin(), rows->end());
}

} // namespace

// The rows come oldest first from any mark the log reaches; the current mark gives
// none, and a mark ahead of it is no answer. The hook's table names are told apart.
TEST(ChangeLogTest, RowsSinceAMarkComeInOrder)
{
    ChangeLog log;
    EXPECT_EQ(log.mark(), 0u);
    EXPECT_EQ(since(log, 0), std::vector<Written>{});
    log.noteWrite("transactions", 5);
    log.noteWrite("parties", 7);
    log.noteWrite("users", 1);
    log.noteWrite(WrittenTable::notes, 9);
    EXPECT_EQ(log.mark(), 4u);
    const std::vector<Written> all{{WrittenTable::transactions, 5},
                                   {WrittenTable::parties, 7},
                                   {WrittenTable::other, 1},
                                   {WrittenTable::notes, 9}};
    for (quint64 mark = 0; mark <= 4; ++mark) {
        SCOPED_TRACE(mark);
        EXPECT_EQ(since(log, mark), std::vector<Written>(all.begin() + std::ptrdiff_t(mark), all.end()));
    }
    EXPECT_EQ(since(log, 5), std::nullopt);
}

// Full, the log drops its oldest half: a mark before what it still holds is no
// answer (the holder then reads the whole ledger), a later one still gets its rows.
TEST(ChangeLogTest, WrapsWhenFullAndForgetsTheOldestHalf)
{
    ChangeLog log(4);
    for (qint64 id = 1; id <= 7; ++id)
        log.noteWrite(WrittenTable::transactions, id);
    // The fifth write dropped rows 1 and 2, the seventh rows 3 and 4.
    EXPECT_EQ(log.mark(), 7u);
    for (quint64 mark = 0; mark < 4; ++mark) {
        SCOPED_TRACE(mark);
        EXPECT_EQ(since(log, mark), std::nullopt);
    }
    EXPECT_EQ(since(log, 4), (std::vector<Written>{{WrittenTable::transactions, 5},
                                                   {WrittenTable::transactions, 6},
                                                   {WrittenTable::transactions, 7}}));
    EXPECT_EQ(since(log, 6), (std::vector<Written>{{WrittenTable::transactions, 7}}));
    EXPECT_EQ(since(log, 7), std::vector<Written>{});
}

// Writes the hook cannot see move the mark past every earlier one: no mark taken
// before them gets an answer, and the log starts again from the new mark.
TEST(ChangeLogTest, ForgetMovesTheMarkPastEveryEarlierWrite)
{
    ChangeLog log;
    log.noteWrite(WrittenTable::parties, 1);
    log.noteWrite(WrittenTable::transactions, 2);
    log.forgetWrites();
    EXPECT_EQ(log.mark(), 3u);
    for (quint64 mark = 0; mark < 3; ++mark) {
        SCOPED_TRACE(mark);
        EXPECT_EQ(since(log, mark), std::nullopt);
    }
    EXPECT_EQ(since(log, 3), std::vector<Written>{});
    log.noteWrite(WrittenTable::notes, 4);
    EXPECT_EQ(since(log, 3), (std::vector<Written>{{WrittenTable::notes, 4}}));
    EXPECT_EQ(since(log, 4), std::vector<Written>{});
}
