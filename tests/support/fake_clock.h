#pragma once

#include "platform/clock.h"

#include <atomic>

namespace vk::test {

// A clock that stands still until told to move; the local zone is a fixed offset.
class FakeClock : public Clock {
public:
    explicit FakeClock(qint64 micros = 0, int utcOffsetSeconds = 0)
        : m_now(micros), m_offset(utcOffsetSeconds) {}
    qint64 nowMicros() const override { return m_now.load(); }
    int utcOffsetSeconds(qint64) const override { return m_offset.load(); }
    void set(qint64 micros) { m_now = micros; }
    void advance(qint64 micros) { m_now += micros; }
    void setOffset(int seconds) { m_offset = seconds; }

private:
    std::atomic<qint64> m_now;
    std::atomic<int> m_offset;
};

} // namespace vk::test
