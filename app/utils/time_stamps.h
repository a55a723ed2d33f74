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

// Parses a stamp in a form written above to an instant: the UTC form, or local time
// (the blank form, or the same with "T" and no zone) read in `offsetWhenNoZone`
// seconds east of UTC. Answers none for any other text (no other zone, fraction
// length or surrounding blank).
std::optional<Micros> parseIsoInstant(QStringView text, int offsetWhenNoZone = 0);

} // namespace vk
