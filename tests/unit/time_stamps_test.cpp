/*
 * Checks that instants held as microseconds since 1970 UTC turn into text and back without loss.
 * The two formatters are first compared with fixed texts, then the parser is given a table of
 * forms it must read or reject, and after that the two sides are joined so that what one writes
 * the other reads. Local text carries no zone, so the offset in seconds has to be given again when
 * it is read.
 */
#include "app/utils/time_stamps.h"

#include <gtest/gtest.h>

using vk::formatLocalStamp;
using vk::formatUtcStamp;
using vk::parseIsoInstant;

// 2026-03-05T07:04:09Z
constexpr qint64 kBase = 1772694249LL * 1000000;

TEST(TimeStamps, UtcAndLocalForms)
{
    struct Case { qint64 micros; const char *utc; const char *local; };
    // The fraction has three digits when the instant is a whole millisecond and six otherwise:
    // 999000 ends in .999, while 5 ends in .000005.
    const Case cases[] = {
        {0, "1970-01-01T00:00:00.000Z", "1970-01-01 06:00:00.000"},
        {5, "1970-01-01T00:00:00.000005Z", "1970-01-01 06:00:00.000005"},
        {999000, "1970-01-01T00:00:00.999Z", "1970-01-01 06:00:00.999"},
        {kBase + 120005, "2026-03-05T07:04:09.120005Z", "2026-03-05 13:04:09.120005"},
        {kBase + 120000, "2026-03-05T07:04:09.120Z", "2026-03-05 13:04:09.120"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(formatUtcStamp(c.micros), QString::fromLatin1(c.utc));
        EXPECT_EQ(formatLocalStamp(c.micros, 6 * 3600), QString::fromLatin1(c.local));
    }
    // A negative offset moves the epoch back over midnight: 0 less 3600 seconds is 23:00 on the
    // day before.
    EXPECT_EQ(formatLocalStamp(0, -3600), QStringLiteral("1969-12-31 23:00:00.000"));
}

TEST(TimeStamps, ParsesIsoDateTimes)
{
    struct Case { const char *text; std::optional<qint64> micros; };
    // Digits past the sixth are cut, not rounded: .123456789 gives 123456, where rounding would
    // give 123457. A zone is subtracted to reach UTC, so 12:49:09+0545 is 07:04:09.
    const Case cases[] = {
        {"2026-03-05T07:04:09.120005Z", kBase + 120005},
        {"2026-03-05T07:04:09.120Z", kBase + 120000},
        {"2026-03-05 07:04:09.120", kBase + 120000},
        {"2026-03-05 07:04:09.000001", kBase + 1},
        {"2026-03-05T07:04:09.120", kBase + 120000},
        // Other servers' forms: no fraction, 1 to 9 digits, offsets, a blank with a zone.
        {"2026-03-05T07:04:09Z", kBase},
        {"2026-03-05 07:04:09", kBase},
        {"2026-03-05T07:04:09.5Z", kBase + 500000},
        {"2026-03-05T07:04:09.1234Z", kBase + 123400},
        {"2026-03-05T07:04:09.1234567Z", kBase + 123456},
        {"2026-03-05T07:04:09.123456789Z", kBase + 123456},
        {"2026-03-05T09:04:09.120+02:00", kBase + 120000},
        {"2026-03-05T01:34:09.137896-05:30", kBase + 137896},
        {"2026-03-05T12:49:09+0545", kBase},
        {"2026-03-05 07:04:09.120Z", kBase + 120000},
        {"2026-03-05 07:04:09+00:00", kBase},
        // As PostgreSQL and hand-written texts give them: a whole-hour zone, a lower-case
        // zone letter, blanks around the stamp.
        {"2026-03-05 08:04:09.120+01", kBase + 120000},
        {"2026-03-05 07:04:09+00", kBase},
        {"2026-03-05T02:04:09-05", kBase},
        {"2026-03-05T07:04:09.120z", kBase + 120000},
        {" 2026-03-05T07:04:09.120Z", kBase + 120000},
        {"2026-03-05T07:04:09.120Z\n", kBase + 120000},
        {"\t2026-03-05 08:04:09+01  ", kBase},
        // Unreadable.
        {"", std::nullopt},
        {"garbage", std::nullopt},
        {"2026-02-30T00:00:00.000Z", std::nullopt},
        {"2026-03-05T24:00:00.000Z", std::nullopt},
        {"2026-03-05T07:04:09.Z", std::nullopt},
        {"2026-03-05T07:04:09.1234567890Z", std::nullopt},
        {"2026-03-05", std::nullopt},
        {"2026-03-05T07:04", std::nullopt},
        {"2026-03-05T07:04:09.120+99:99", std::nullopt},
        {"2026-03-05T07:04:09.120+05:3", std::nullopt},
        {"2026-03-05T07:04:09.120Z+01:00", std::nullopt},
        {"2026-03-05T07:04:09.120 Z", std::nullopt},
        {"2026-03-05T07:04:09.120+1", std::nullopt},
        {"2026-03-05T07:04:09.120+01x", std::nullopt},
        {"2026-03-05T07:04:09.120+24", std::nullopt},
        {"2026-03-05T07:04:09.120Zz", std::nullopt},
        {"2026-03-05 07:04:09.120 +01", std::nullopt},
    };
    // No offset is passed here, so rows without a zone expect the default to mean UTC.
    for (const auto &c : cases)
        EXPECT_EQ(parseIsoInstant(QString::fromLatin1(c.text)), c.micros) << c.text;
    // Unicode blanks (no-break and ideographic space) around the text are blanks too.
    EXPECT_EQ(parseIsoInstant(QStringLiteral("\u00A02026-03-05T07:04:09.120Z")), kBase + 120000);
    EXPECT_EQ(parseIsoInstant(QStringLiteral("2026-03-05T07:04:09.120Z\u3000")), kBase + 120000);
    // A zone in the text wins over the local offset; without one the offset applies.
    EXPECT_EQ(parseIsoInstant(QStringLiteral("2026-03-05T09:04:09+02:00"), 6 * 3600), kBase);
    EXPECT_EQ(parseIsoInstant(QStringLiteral("2026-03-05T13:04:09"), 6 * 3600), kBase);
}

TEST(TimeStamps, EveryWrittenStampReadsBack)
{
    // 0000-01-01, 9999-12-31 23:59:59.999999 and instants between, in both forms.
    const qint64 first = -62167219200LL * 1000000;
    const qint64 last = 253402300799LL * 1000000 + 999999;
    // -1 is the last microsecond of 1969, so its second has to be found by rounding down:
    // 23:59:59.999999, not a negative fraction after 00:00:00.
    for (const qint64 at : {first, first + 1, qint64(-1), qint64(0), kBase + 120005, last}) {
        EXPECT_EQ(parseIsoInstant(formatUtcStamp(at)), at) << formatUtcStamp(at).toStdString();
        // The same offset goes in both ways; a different one on reading would shift the instant.
        EXPECT_EQ(parseIsoInstant(formatLocalStamp(at, 0), 0), at) << formatLocalStamp(at, 0).toStdString();
    }
}

TEST(TimeStamps, MicrosecondsOrderInstants)
{
    const auto a = parseIsoInstant(QStringLiteral("2024-05-01T10:20:30.123456Z"));
    const auto b = parseIsoInstant(QStringLiteral("2024-05-01T10:20:30.123457Z"));
    // Stops here if either text was not read, since both optionals are dereferenced next.
    ASSERT_TRUE(a && b);
    // The two differ in the sixth digit alone; kept to milliseconds, both would be .123 and
    // compare equal.
    EXPECT_LT(*a, *b);
    EXPECT_EQ(parseIsoInstant(formatUtcStamp(*b)), b);
}

TEST(TimeStamps, TextWithoutZoneUsesTheGivenOffset)
{
    EXPECT_EQ(parseIsoInstant(QStringLiteral("2026-03-05 13:04:09.120"), 6 * 3600), kBase + 120000);
}
