#pragma once

#include "app/utils/time_stamps.h"

#include <QByteArrayView>

#include <atomic>
#include <memory>

namespace vk {

class Clock;

// The server's time as this device knows it: the device clock moved by the offset
// learned from the Date header of the server's replies. Stamps follow it, so a device
// whose clock is wrong still stamps its edits in the order they were made. Until a
// reply has told the offset, it is the device clock.
class ServerClock {
public:
    // No clock given: the platform clock at each call.
    explicit ServerClock(std::shared_ptr<Clock> device = nullptr);

    Micros deviceNow() const;
    // The device time `deviceTime` on the server's clock.
    Micros correct(Micros deviceTime) const;
    Micros now() const { return correct(deviceNow()); }
    bool known() const { return m_known.load(); }

    // A reply stamped `serverSecond` (whole seconds, as the Date header gives them) to a
    // request sent at device time `sentAt` and answered at `receivedAt`: the server's
    // clock read between the two, somewhere within that second. The offset moves only
    // as far as it must to agree with that, so a right clock keeps no offset at all and
    // the replies of a run close in on the true one.
    void learn(Micros serverSecond, Micros sentAt, Micros receivedAt);
    // As a new start of the program: nothing known.
    void forget();
    // The latest whole second a reply has stated; none before the first.
    std::optional<Micros> latestServerSecond() const;

    // The one the process's database and server client share.
    static std::shared_ptr<ServerClock> process();

private:
    std::shared_ptr<Clock> m_device;
    std::atomic<Micros> m_offset{0};
    std::atomic<bool> m_known{false};
    std::atomic<Micros> m_latest{0};
    std::atomic<bool> m_anyReply{false};
};

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") as an instant; none when unreadable.
std::optional<Micros> parseHttpDate(QByteArrayView text);

} // namespace vk
