/*
 * Checks that a RowMap keeps its key order and the types of its values on the way through JSON and
 * SQLite. Integers, reals, text and null must stay distinct, and maps are compared whole after a
 * round trip. The SQLite test uses an in-memory database, so it leaves nothing on disk.
 */
#include "app/utils/row_map.h"

#include <QJsonDocument>

#include <sqlite3.h>

#include <gtest/gtest.h>

using vk::RowMap;
using vk::RowValue;

TEST(RowMap, KeepsInsertionOrderAndReplacesInPlace)
{
    RowMap m{{QStringLiteral("z"), 1}, {QStringLiteral("a"), 2.5}, {QStringLiteral("m"), QStringLiteral("t")}};
    // A known key keeps its place when its value is replaced, even by null; the new key b goes to
    // the end.
    m.set(QStringLiteral("a"), nullptr);
    m.set(QStringLiteral("b"), 3);
    EXPECT_EQ(m.keys(), (QStringList{"z", "a", "m", "b"}));
    EXPECT_TRUE(m.value(QStringLiteral("a")).isNull());
    EXPECT_TRUE(m.value(QStringLiteral("missing")).isNull());
    EXPECT_EQ(m.toJsonText(), QByteArray(R"({"z":1,"a":null,"m":"t","b":3})"));
}

TEST(RowMap, TextFormsTellIntegersFromReals)
{
    EXPECT_EQ(RowValue(16).textForm(), QStringLiteral("16"));
    EXPECT_EQ(RowValue(16.0).textForm(), QStringLiteral("16.0"));
    EXPECT_EQ(RowValue(2.5).textForm(), QStringLiteral("2.5"));
    EXPECT_EQ(RowValue(QStringLiteral("x")).textForm(), QStringLiteral("x"));
    EXPECT_FALSE(RowValue().textForm().has_value());
}

TEST(RowMap, JsonRoundTripKeepsTypes)
{
    const auto doc = QJsonDocument::fromJson(R"({"i":12,"r":12.5,"t":"O'Neil","n":null,"w":16.0})");
    const RowMap m = RowMap::fromJson(doc.object());
    EXPECT_TRUE(m.value(QStringLiteral("i")).isInt());
    EXPECT_TRUE(m.value(QStringLiteral("r")).isReal());
    EXPECT_EQ(m.value(QStringLiteral("t")), RowValue(QStringLiteral("O'Neil")));
    EXPECT_TRUE(m.value(QStringLiteral("n")).isNull());
    // w is covered by this comparison alone: whether 16.0 from JSON reads as an integer or a real
    // is not pinned.
    EXPECT_EQ(RowMap::fromJson(m.toJsonObject()), m);
    const QByteArray escaped = RowMap{{QStringLiteral("k\"ey"), QStringLiteral("v\"\n")}}.toJsonText();
    EXPECT_EQ(QJsonDocument::fromJson(escaped).object().value(QStringLiteral("k\"ey")).toString(),
              QStringLiteral("v\"\n"));
}

TEST(RowMap, SqliteRoundTripKeepsTypes)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ?1 AS i, ?2 AS r, ?3 AS t, ?4 AS n", -1, &stmt, nullptr), SQLITE_OK);
    const RowMap in{{QStringLiteral("i"), 42}, {QStringLiteral("r"), 1.25},
                    {QStringLiteral("t"), QStringLiteral("৳ টাকা")}, {QStringLiteral("n"), nullptr}};
    // SQLite numbers parameters from 1, and the loop relies on map order matching ?1 to ?4. The
    // SELECT reads no table, so no column affinity can convert a bound value.
    int idx = 1;
    for (const auto &[k, v] : in)
        vk::bindRowValue(stmt, idx++, v);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(vk::readRowMap(stmt), in);
    // The statement has to go first; sqlite3_close refuses to close while one is still open.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}
