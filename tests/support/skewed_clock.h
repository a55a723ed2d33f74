#pragma once

#include "platform/clock.h"

#include <atomic>
#include <memory>

namespace vk::test {

// Real time (the system's, or `base`) moved by an amount the test may change as it
// goes: a device whose clock is wrong, then put right.
class SkewedClock : public Clock {
public:
    explicit SkewedClock(qint64 skewMicros = 0, std::shared_ptr<const Clock> base = nullptr)
        : m_base(base ? std::move(base) : std::make_shared<SystemClock>()), m_skew(skewMicros)
    {
    }
    qint64 nowMicros() const override { return m_base->nowMicros() + m_skew.load(); }
    int utcOffsetSeconds(qint64 micros) const override { return m_base->utcOffsetSeconds(micros); }
    void setSkew(qint64 skewMicros) { m_skew.store(skewMicros); }

private:
    std::shared_ptr<const Clock> m_base;
    std::atomic<qint64> m_skew;
};

// Seventy-four years, as a clock set to 2100 is ahead of one in 2026.
inline constexpr qint64 kSeventyFourYearsMicros = qint64(27028) * 86400 * 1000000;

} // namespace vk::test
