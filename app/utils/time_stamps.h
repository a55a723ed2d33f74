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

// Parses an ISO-8601 date-time to an instant: a "T" or a blank between date and time,
// a fraction of 1 to 9 digits or none, and "Z" or "z", "+HH:MM", "+HHMM", "+HH" (or "-")
// or no zone; a text without a zone is local time, `offsetWhenNoZone` seconds east of
// UTC. Blanks around the text are ignored; any other text answers none.
std::optional<Micros> parseIsoInstant(QStringView text, int offsetWhenNoZone = 0);

} // namespace vk
