/*
 * Checks the two rules that decide whether a server copy replaces a local one. For the first,
 * gtest turns each MergeCase into a test of its own and hands its status and stamps to
 * serverRowWins. The second, serverProfileWins, takes no status and is called directly. The cases
 * share no changing state, so they can run in any order.
 */
#include "app/services/sync_merge.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

struct MergeCase {
    // Becomes part of the gtest name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    const char *localStatus;
    // A missing value and an empty string are separate inputs; both let a readable server stamp
    // win.
    std::optional<QString> local;
    QString server;
    bool serverWins;
};

class MergeRule : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeRule, DecidesPerStampAndStatus)
{
    const MergeCase &c = GetParam();
    // 3600 is the zone offset in seconds, one hour ahead of UTC, and it matters just for stamps
    // without a zone.
    EXPECT_EQ(serverRowWins(QString::fromLatin1(c.localStatus), c.local, c.server, 3600), c.serverWins);
}

const QString kLocal = QStringLiteral("2026-03-05T07:04:09.120000Z");

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeRule,
    ::testing::Values(
        MergeCase{"OneMicrosecondLater", "synced", kLocal, QStringLiteral("2026-03-05T07:04:09.120001Z"), true},
        MergeCase{"SameInstantOtherForm", "synced", kLocal, QStringLiteral("2026-03-05T07:04:09.12Z"), false},
        MergeCase{"Earlier", "synced", kLocal, QStringLiteral("2026-03-05T07:04:09.119999Z"), false},
        MergeCase{"ServerEmpty", "synced", kLocal, QString(), false},
        MergeCase{"ServerUnreadable", "synced", kLocal, QStringLiteral("yesterday"), false},
        MergeCase{"LocalMissing", "synced", std::nullopt, QStringLiteral("2020-01-01T00:00:00Z"), true},
        MergeCase{"LocalEmpty", "synced", QString(), QStringLiteral("2020-01-01T00:00:00Z"), true},
        MergeCase{"LocalUnreadable", "synced", QStringLiteral("??"), QStringLiteral("2020-01-01T00:00:00.000Z"), true},
        // Without a zone the text is local time (here UTC+1): 08:04:09.5 local is 07:04:09.5Z.
        MergeCase{"ServerLocalTimeLater", "synced", kLocal, QStringLiteral("2026-03-05 08:04:09.500"), true},
        MergeCase{"ServerLocalTimeEarlier", "synced", kLocal, QStringLiteral("2026-03-05 08:04:09.000"), false},
        MergeCase{"PendingUpdateNeverReplaced", "pending_update", kLocal, QStringLiteral("2030-01-01T00:00:00Z"),
                  false},
        MergeCase{"PendingInsertNeverReplaced", "pending_insert", std::nullopt, QStringLiteral("2030-01-01T00:00:00Z"),
                  false},
        MergeCase{"PendingDeleteNeverReplaced", "pending_delete", kLocal, QStringLiteral("2030-01-01T00:00:00Z"),
                  false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ProfilePullRule, NeedsAReadableLaterServerStamp)
{
    const QString local = QStringLiteral("2026-03-05T07:04:09.120Z");
    EXPECT_TRUE(serverProfileWins(local, QStringLiteral("2026-03-05T07:04:09.121Z"), 0));
    EXPECT_FALSE(serverProfileWins(local, local, 0));
    EXPECT_FALSE(serverProfileWins(local, QStringLiteral("not a time"), 0));
    EXPECT_FALSE(serverProfileWins(local, QString(), 0));
    // Differs from the row rule, where an unreadable local stamp loses: here garbled text keeps
    // the local profile, while an empty stamp gives way.
    EXPECT_FALSE(serverProfileWins(QStringLiteral("garbled"), QStringLiteral("2030-01-01T00:00:00Z"), 0));
    EXPECT_TRUE(serverProfileWins(QString(), QStringLiteral("2020-01-01T00:00:00Z"), 0));
}

} // namespace
} // namespace vk
