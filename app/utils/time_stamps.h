#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace vk {

// Microseconds since the Unix epoch.
using Micros = qint64;

// "2026-03-05T07:04:09.120005Z", or "...09.120Z" when the microseconds within the
// millisecond are zero.
QString formatUtcStamp(Micros at);

// The same layout in local time, a blank for "T" and no zone: "2026-03-05 13:04:09.120".
QString formatLocalStamp(Micros at, int utcOffsetSeconds);

// Parses ISO-8601 date-times to an instant: "T" or a blank between date and time,
// optional fraction (1 to 9 digits, kept to the microsecond), optional "Z" or
// "+hh:mm"/"-hh:mm". A text without a zone is read in `offsetWhenNoZone` seconds
// east of UTC. Answers none for anything else.
std::optional<Micros> parseIsoInstant(QStringView text, int offsetWhenNoZone = 0);

} // namespace vk
