/*
 * Converts between microseconds since 1970 in UTC and text stamps. Both format functions share
 * formatStamp, the local one by shifting the instant first. Parsing walks a Cursor over the text
 * from left to right, refuses it at the first part that does not fit, and checks the ranges of
 * date and time once everything has been read.
 */
#include "app/utils/time_stamps.h"

#include <chrono>
#include <cstdio>

namespace vk {

namespace {

using namespace std::chrono;

QString formatStamp(Micros at, char separator, bool zulu)
{
    const sys_time<microseconds> tp{microseconds{at}};
    // floor rounds down before 1970 too, so the time of day is never negative: -1 becomes
    // 23:59:59.999999 on 1969-12-31.
    const auto day = floor<days>(tp);
    const year_month_day ymd{day};
    const hh_mm_ss hms{tp - day};
    const auto micro = static_cast<int>(hms.subseconds().count());
    const int millis = micro / 1000;
    const int rest = micro % 1000;
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02u%c%02d:%02d:%02d.%03d",
                          static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                          static_cast<unsigned>(ymd.day()), separator,
                          static_cast<int>(hms.hours().count()),
                          static_cast<int>(hms.minutes().count()),
                          static_cast<int>(hms.seconds().count()), millis);
    // Microseconds appear only when there are some: 120000 prints as ".120", 120045 as ".120045".
    if (rest != 0)
        n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "%03d", rest);
    if (zulu)
        std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "Z");
    return QString::fromLatin1(buf);
}

// A read position over the text. expect moves on only when the character matches; digits may stop
// partway through a failed number but then leaves its output untouched, so a failure has to end
// the parse unless a single digit was asked for.
struct Cursor {
    QStringView s;
    qsizetype pos = 0;
    bool atEnd() const { return pos >= s.size(); }
    QChar peek() const { return atEnd() ? QChar() : s[pos]; }
    bool digits(int count, int &out)
    {
        int v = 0;
        for (int i = 0; i < count; ++i) {
            // isDigit also accepts the digits of other scripts, for which subtracting '0' would
            // give a wrong value.
            if (atEnd() || !s[pos].isDigit() || s[pos].unicode() > '9')
                return false;
            v = v * 10 + (s[pos].unicode() - '0');
            ++pos;
        }
        out = v;
        return true;
    }
    bool expect(char c)
    {
        if (atEnd() || s[pos] != QLatin1Char(c))
            return false;
        ++pos;
        return true;
    }
};

} // namespace

QString formatUtcStamp(Micros at)
{
    return formatStamp(at, 'T', true);
}

QString formatLocalStamp(Micros at, int utcOffsetSeconds)
{
    // Shifts the instant by the offset and formats it as if it were UTC: with 21600 seconds,
    // 07:04:09 prints as 13:04:09. The cast comes first because 21600 * 1000000 does not fit a
    // 32-bit int.
    return formatStamp(at + static_cast<Micros>(utcOffsetSeconds) * 1000000, ' ', false);
}

std::optional<Micros> parseIsoInstant(QStringView text, int offsetWhenNoZone)
{
    // ISO-8601 date-times as servers write them: "YYYY-MM-DD", a "T" or a blank,
    // "HH:MM:SS", a fraction of 1 to 9 digits or none, then "Z" or "z", "+HH:MM",
    // "+HHMM", "+HH" (or "-") or no zone, which is local time; blanks around it are
    // ignored. Digits past the microsecond are cut.
    Cursor c{text.trimmed()};
    int y, mo, d, h, mi, sec;
    if (!c.digits(4, y) || !c.expect('-') || !c.digits(2, mo) || !c.expect('-') || !c.digits(2, d))
        return std::nullopt;
    if (!c.expect('T') && !c.expect(' '))
        return std::nullopt;
    if (!c.digits(2, h) || !c.expect(':') || !c.digits(2, mi) || !c.expect(':') || !c.digits(2, sec))
        return std::nullopt;
    int micros = 0;
    if (c.expect('.')) {
        int count = 0;
        int digit = 0;
        while (count < 9 && c.digits(1, digit)) {
            if (count < 6)
                micros = micros * 10 + digit;
            ++count;
        }
        // Refuses a point without digits and a tenth digit.
        if (count == 0 || (!c.atEnd() && c.peek().isDigit()))
            return std::nullopt;
        // Scales a short fraction to microseconds: ".12" is read as 12 and multiplied by 10 four
        // times, giving 120000.
        for (int i = count; i < 6; ++i)
            micros *= 10;
    }
    std::optional<int> zone; // seconds east of UTC
    if (c.expect('Z') || c.expect('z')) {
        zone = 0;
    } else if (c.peek() == QLatin1Char('+') || c.peek() == QLatin1Char('-')) {
        const int sign = c.peek() == QLatin1Char('-') ? -1 : 1;
        ++c.pos;
        int zh = 0;
        int zm = 0;
        if (!c.digits(2, zh))
            return std::nullopt;
        // "+HH" alone, as PostgreSQL writes whole-hour zones.
        if (!c.atEnd() && (!(c.expect(':') || c.peek().isDigit()) || !c.digits(2, zm)))
            return std::nullopt;
        if (zh > 23 || zm > 59)
            return std::nullopt;
        // "+05:30" and "+0530" both give 19800, "-03" gives -10800. Without a zone the optional
        // stays empty and offsetWhenNoZone applies.
        zone = sign * (zh * 3600 + zm * 60);
    }
    if (!c.atEnd())
        return std::nullopt;

    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ok() refuses days the month does not have, such as February 30; a leap second written as 60
    // is refused as well.
    if (!ymd.ok() || h > 23 || mi > 59 || sec > 59)
        return std::nullopt;
    const int offset = zone.value_or(offsetWhenNoZone);
    const auto daysSinceEpoch = sys_days{ymd}.time_since_epoch().count();
    // The offset is subtracted to get back to UTC: 13:04:09 at +06:00 is 07:04:09. The days are
    // widened first, since from 2038 on their seconds exceed a 32-bit int.
    const Micros seconds = static_cast<Micros>(daysSinceEpoch) * 86400 + h * 3600 + mi * 60 + sec - offset;
    return seconds * 1000000 + micros;
}

} // namespace vk
