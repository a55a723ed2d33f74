/*
 * Pins how the record types are read from a RowMap, written back and copied. Input goes through
 * fromMap, where missing or unreadable columns take defaults, and comes out through toMap, whose
 * key order and text forms are compared exactly. The fixture puts a fixed clock in place, so the
 * time stamps the models draw for themselves can be compared with literal text. Amount rounding is
 * checked without the fixture.
 */
#include "app/models/category_model.h"
#include "app/models/currency_model.h"
#include "app/models/note_model.h"
#include "app/models/party_model.h"
#include "app/models/transaction_model.h"
#include "app/models/user_model.h"
#include "app/utils/number_format.h"
#include "platform/platform.h"
#include "tests/support/fake_clock.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace vk;

namespace {
const QString K_ID = QStringLiteral("id");

RowValue txt(const char *s) { return RowValue(QString::fromUtf8(s)); }

class Models : public ::testing::Test {
protected:
    // 2026-03-05T07:04:09.120Z, local zone UTC+6.
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>(1772694249120000LL, 6 * 3600);
    // Members are built in order of declaration, so clock must stay above this line, which takes
    // it as its argument.
    ScopedProvide<Clock> provide{clock};
};
} // namespace

TEST_F(Models, ReadingRulesForIdsIntegersAndReals)
{
    struct Case { RowValue value; std::optional<qint64> id; qint64 userId; double credit; };
    const Case cases[] = {
        {RowValue(12), 12, 12, 12},
        {txt("12"), 12, 12, 12},
        {txt("12.0"), 12, 1, 12},
        {RowValue(12.0), 12, 1, 12},
        {txt("-7.9"), -7, 1, -7.9},
        {txt("x"), std::nullopt, 1, 0},
        {txt("nan"), std::nullopt, 1, 0},
        {txt("inf"), std::nullopt, 1, 0},
        {RowValue(), std::nullopt, 1, 0},
    };
    // The same value is read under three rules. id takes numeric text and cuts off the fraction,
    // so "-7.9" gives -7, and is none for text that is no finite number. user_id accepts integers
    // or integer text; "12.0" and the real 12.0 both fall back to 1. credit keeps the fraction and
    // turns unreadable text, nan and inf into 0.
    for (const auto &c : cases) {
        const RowMap m{{K_ID, c.value}, {QStringLiteral("user_id"), c.value}, {QStringLiteral("credit"), c.value}};
        const auto t = TransactionModel::fromMap(m);
        EXPECT_EQ(t.id, c.id) << c.value.textForm().value_or("null").toStdString();
        EXPECT_EQ(t.userId, c.userId) << c.value.textForm().value_or("null").toStdString();
        EXPECT_DOUBLE_EQ(t.credit, c.credit) << c.value.textForm().value_or("null").toStdString();
    }
    const auto missing = TransactionModel::fromMap(RowMap{});
    EXPECT_FALSE(missing.id);
    EXPECT_EQ(missing.userId, 1);
    EXPECT_EQ(missing.credit, 0);
}

TEST_F(Models, PartyCurrencyDefaultsToOneNotTheColumnDefault)
{
    EXPECT_EQ(PartyModel::fromMap({}).currencyId, 1);
    // A whole number written as a real is refused, as for user_id: "16.0" gives the fallback 1,
    // while "16" gives 16.
    EXPECT_EQ(PartyModel::fromMap({{QStringLiteral("currency_id"), txt("16.0")}}).currencyId, 1);
    EXPECT_EQ(PartyModel::fromMap({{QStringLiteral("currency_id"), txt("16")}}).currencyId, 16);
    EXPECT_EQ(PartyModel::fromMap({{QStringLiteral("currency_id"), 16}}).currencyId, 16);
}

TEST(AmountText, TwoDecimalsTiesAwayFromZero)
{
    struct Case { double v; const char *text; };
    // 0.125 and 0.375 are exact in binary, so they are true ties and move away from zero. 2.675
    // and 1.005 are stored slightly below the tie and go down, 0.005 slightly above it and goes
    // up. Rounding therefore has to work on the stored value, not on its shortest decimal text.
    // Negative zero loses its sign.
    const Case cases[] = {
        {1500, "1500.00"}, {2.5, "2.50"}, {0.125, "0.13"}, {-0.125, "-0.13"}, {2.675, "2.67"},
        {0, "0.00"}, {-0.0, "0.00"}, {0.005, "0.01"}, {1.005, "1.00"}, {-2.5, "-2.50"},
        {123456789.995, "123456790.00"}, {0.375, "0.38"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatFixed2(c.v), QString::fromLatin1(c.text)) << c.v;
}

TEST_F(Models, TransactionMapWritesAmountsAsTextAndKeysInOrder)
{
    TransactionModel t{.id = 5, .userId = 3, .partyId = 9, .dateStr = QStringLiteral("05/03/2026"),
                       .transDatetime = QStringLiteral("2026-03-05 13:04:09"), .credit = 1500, .debit = 0,
                       .categoryId = std::nullopt, .createdAt = QStringLiteral("2026-03-05 13:04:09.120"),
                       .syncStatus = QStringLiteral("pending_insert")};
    // updatedAt is not given, so its text comes from the fixture's clock. The note left out is
    // written as empty text, whereas the category of none keeps its key and is written as null.
    const RowMap m = t.toMap();
    EXPECT_EQ(m.keys(), (QStringList{"uuid", "user_id", "party_id", "date_str", "trans_datetime", "credit",
                                     "debit", "note", "category_id", "created_at", "updated_at", "device_id",
                                     "id", "sync_status"}));
    EXPECT_EQ(m.value(QStringLiteral("credit")), txt("1500.00"));
    EXPECT_EQ(m.value(QStringLiteral("debit")), txt("0.00"));
    EXPECT_EQ(m.value(QStringLiteral("note")), txt(""));
    EXPECT_TRUE(m.value(QStringLiteral("category_id")).isNull());
    EXPECT_EQ(m.value(QStringLiteral("updated_at")), txt("2026-03-05T07:04:09.120Z"));

    const RowMap bad = TransactionModel::fromMap({{QStringLiteral("credit"), txt("abc")}}).toMap();
    EXPECT_EQ(bad.value(QStringLiteral("credit")), txt("0.00"));
}

TEST_F(Models, ServerMapsHaveNoSyncStatusAndNoneIdsAreLeftOut)
{
    const std::vector<RowMap> server = {
        PartyModel{.id = 1}.toMap(true), CategoryModel{.id = 1}.toMap(true),
        TransactionModel{.id = 1}.toMap(true), NoteModel{.id = 1}.toMap(true)};
    for (const auto &m : server) {
        EXPECT_FALSE(m.contains(QStringLiteral("sync_status")));
        EXPECT_TRUE(m.contains(K_ID));
    }
    const std::vector<RowMap> local = {PartyModel{}.toMap(), CategoryModel{}.toMap(),
                                       TransactionModel{}.toMap(), NoteModel{}.toMap()};
    for (const auto &m : local) {
        EXPECT_FALSE(m.contains(K_ID));
        EXPECT_EQ(m.keys().last(), QStringLiteral("sync_status"));
    }
    // The flag of toMap has another meaning here: false drops the id, while for the four models
    // above true drops sync_status, which a user map does not carry.
    const UserModel u{.id = 4, .email = QStringLiteral("a@b.c")};
    EXPECT_TRUE(u.toMap().contains(K_ID));
    EXPECT_FALSE(u.toMap(false).contains(K_ID));
    EXPECT_FALSE(u.toMap().contains(QStringLiteral("sync_status")));
    EXPECT_EQ(u.toMap().keys().first(), QStringLiteral("uuid"));
    EXPECT_EQ(u.toMap().keys().last(), K_ID);
}

TEST_F(Models, DefaultsDrawnWhenMapsLackThem)
{
    const auto a = PartyModel::fromMap({});
    const auto b = PartyModel::fromMap({});
    static const QRegularExpression v4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    EXPECT_TRUE(v4.match(a.uuid).hasMatch());
    EXPECT_NE(a.uuid, b.uuid);
    // One instant in two forms: updatedAt is UTC with a Z, createdAt is local time, 07:04 plus six
    // hours giving 13:04.
    EXPECT_EQ(a.updatedAt, QStringLiteral("2026-03-05T07:04:09.120Z"));
    EXPECT_EQ(a.createdAt, QStringLiteral("2026-03-05 13:04:09.120"));
    EXPECT_EQ(a.syncStatus, QStringLiteral("synced"));
    EXPECT_EQ(a.totalCredit, 0);
    // fromMap leaves a user's missing createdAt as none; the stamp is drawn when toMap writes it.
    EXPECT_FALSE(UserModel::fromMap({}).createdAt.has_value());
    EXPECT_EQ(UserModel{}.toMap().value(QStringLiteral("created_at")), txt("2026-03-05 13:04:09.120"));
}

TEST_F(Models, UserFallbacks)
{
    // The unreadable primary_currency_id does not end the search: primary_currency is tried next
    // and gives 20. With neither key present the default is 16.
    const auto u = UserModel::fromMap({{QStringLiteral("primary_currency_id"), txt("abc")},
                                       {QStringLiteral("primary_currency"), 20}});
    EXPECT_EQ(u.primaryCurrencyId, 20);
    EXPECT_EQ(u.secendCurrencyId, 207);
    EXPECT_EQ(UserModel::fromMap({}).primaryCurrencyId, 16);
    EXPECT_EQ(UserModel::fromMap({{QStringLiteral("secendCurrencyId"), txt("9")}}).secendCurrencyId, 9);
    EXPECT_EQ(u.role, QStringLiteral("User"));
    EXPECT_EQ(u.status, QStringLiteral("active"));
    EXPECT_EQ(u.userPlan, QStringLiteral("free"));
    const RowMap m = UserModel{.email = QStringLiteral("x@y.z")}.toMap();
    EXPECT_EQ(m.value(QStringLiteral("name")), txt(""));
    EXPECT_EQ(m.value(QStringLiteral("role")), txt("User"));
    EXPECT_TRUE(m.value(QStringLiteral("plan_expire")).isNull());
}

TEST_F(Models, CopyWithKeepsIdentityAndUngivenFields)
{
    const TransactionModel t{.id = 3, .partyId = 4, .credit = 2.5, .categoryId = 7,
                             .partyName = QStringLiteral("Rahim")};
    // None in the change set means not given, so categoryId stays 7; a category cannot be cleared
    // this way.
    const auto same = t.copyWith({.categoryId = std::nullopt});
    EXPECT_EQ(same, t);
    const auto pending = t.copyWith({.syncStatus = QStringLiteral("pending_update")});
    EXPECT_EQ(pending.uuid, t.uuid);
    EXPECT_EQ(pending.updatedAt, t.updatedAt);
    EXPECT_EQ(pending.syncStatus, QStringLiteral("pending_update"));
    EXPECT_EQ(pending.partyName, t.partyName);
    EXPECT_EQ(pending.copyWith({.syncStatus = t.syncStatus}), t);

    const PartyModel p{.name = QStringLiteral("A")};
    const auto withTotals = p.copyWith({.totalCredit = 5, .totalDebit = 7});
    // The balance is debit minus credit, 7 - 5 = 2. The totals are not written by toMap, so the
    // two maps below are equal.
    EXPECT_DOUBLE_EQ(withTotals.balance(), 2);
    EXPECT_EQ(withTotals.toMap(), p.toMap());

    const NoteModel n{.pined = 0};
    EXPECT_EQ(n.copyWith({.pined = 1}).pined, 1);
    EXPECT_EQ(n.copyWith({.pined = 1}).uuid, n.uuid);
}

TEST_F(Models, CurrencySymbolNativeFallsBackToSymbol)
{
    const auto c = CurrencyModel::fromMap({{QStringLiteral("currency_symbol"), txt("৳")}});
    // Without a native symbol in the map the plain symbol stands in; with neither, the result is
    // none rather than empty text.
    EXPECT_EQ(c.symbolNative, QStringLiteral("৳"));
    EXPECT_FALSE(CurrencyModel::fromMap({}).symbolNative.has_value());
    EXPECT_EQ(CurrencyModel::fromMap({}).exchangeRate, 1.0);
    EXPECT_EQ(CurrencyModel::fromMap({}).decimalDigits, 2);
    EXPECT_EQ(CurrencyModel::fromMap({{QStringLiteral("exchange_rate"), txt("32.6")}}).exchangeRate, 32.6);
}
