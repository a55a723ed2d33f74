#pragma once

#include <QtGlobal>

namespace vk {

// Wall-clock time in microseconds since the Unix epoch, and the local zone's
// offset at a given instant.
class Clock {
public:
    static constexpr const char *kInterface = "vk.clock";
    virtual ~Clock() = default;
    virtual qint64 nowMicros() const = 0;
    virtual int utcOffsetSeconds(qint64 micros) const = 0;
};

class SystemClock : public Clock {
public:
    qint64 nowMicros() const override;
    int utcOffsetSeconds(qint64 micros) const override;
};

} // namespace vk
