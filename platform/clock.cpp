/*
 * Reads the system's wall clock and asks Qt for the local zone's offset, which can differ between
 * summer and winter instants.
 */
#include "platform/clock.h"

#include <QDateTime>
#include <QTimeZone>

#include <chrono>

namespace vk {

qint64 SystemClock::nowMicros() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

int SystemClock::utcOffsetSeconds(qint64 micros) const
{
    // Rounding to whole milliseconds cannot matter to an offset counted in seconds.
    const auto at = QDateTime::fromMSecsSinceEpoch(micros / 1000, QTimeZone::utc());
    return QTimeZone::systemTimeZone().offsetFromUtc(at);
}

} // namespace vk
