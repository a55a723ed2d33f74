/*
 * Checks by item addresses that a list from largeListWithRoom keeps its storage while growing at
 * both ends.
 */
#include "app/database/large_list.h"
#include "app/models/transaction_model.h"

#include <gtest/gtest.h>

using namespace vk;

namespace {

// Filled to `count`, the list takes `room` more at each end without moving an item.
template <class T>
void keepsItsRoomAtBothEnds(qsizetype count, qsizetype room, const T &item)
{
    SCOPED_TRACE(testing::Message() << count << " items, room " << room);
    QList<T> list = largeListWithRoom<T>(count, room);
    EXPECT_TRUE(list.isEmpty());
    for (qsizetype i = 0; i < count; ++i)
        list.append(item);
    // constData() never detaches, so taking the address cannot itself move the items.
    const T *first = list.constData();
    for (qsizetype i = 0; i < room; ++i) {
        list.prepend(item);
        list.append(item);
    }
    EXPECT_EQ(list.size(), count + 2 * room);
    // Each prepend shifts the start by one, so the old first item now sits at index `room`: 266 of
    // 1532 items in the first case.
    EXPECT_EQ(list.constData() + room, first) << "the items moved";
}

} // namespace

TEST(LargeListTest, ARoomyListMovesNothingWhenItGrowsAtEitherEnd)
{
    keepsItsRoomAtBothEnds<qint64>(1000, 266, 7);
    keepsItsRoomAtBothEnds<TransactionModel>(400, 116, TransactionModel{.note = QStringLiteral("n")});
}
