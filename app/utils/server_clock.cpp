/*
 * Estimates how far the server's clock is from the device's and applies that to device times. Each
 * reply goes through learn, which narrows the possible offset and notes the newest server second;
 * correct then adds the offset once one is known. The state is held in separate atomics, so each
 * value is stored before the flag that announces it. parseHttpDate turns the text of a Date header
 * into the kind of instant learn takes.
 */
#include "app/utils/server_clock.h"

#include "platform/clock.h"
#include "platform/services.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <chrono>

namespace vk {

ServerClock::ServerClock(std::shared_ptr<Clock> device) : m_device(std::move(device)) {}

Micros ServerClock::deviceNow() const
{
    return m_device ? m_device->nowMicros() : clock().nowMicros();
}

Micros ServerClock::correct(Micros deviceTime) const
{
    return deviceTime + (m_known.load() ? m_offset.load() : 0);
}

void ServerClock::learn(Micros serverSecond, Micros sentAt, Micros receivedAt)
{
    constexpr Micros kSecond = 1000000;
    if (receivedAt < sentAt)
        return; // the device clock moved back during the exchange: it tells nothing
    // The offset is server time minus device time. The server read its clock between serverSecond
    // and one second later, while the device stood between sentAt and receivedAt, which gives
    // these bounds. With second 100, sent at 97.0 and received at 97.4, the offset lies between
    // 2.6 and 4.0; an earlier 0 moves to 2.6, an earlier 3 stays.
    const Micros low = serverSecond - receivedAt;
    const Micros high = serverSecond + kSecond - sentAt;
    const Micros was = m_known.load() ? m_offset.load() : 0;
    m_offset.store(low <= high ? std::clamp(was, low, high) : (low + high) / 2);
    m_known.store(true);
    // The separate flag lets the first reply count whatever its value; after that the latest
    // second only grows until forget, even if replies arrive out of order.
    if (!m_anyReply.load() || serverSecond > m_latest.load())
        m_latest.store(serverSecond);
    m_anyReply.store(true);
}

std::optional<Micros> ServerClock::latestServerSecond() const
{
    if (!m_anyReply.load())
        return std::nullopt;
    return m_latest.load();
}

void ServerClock::forget()
{
    m_known.store(false);
    m_offset.store(0);
    m_anyReply.store(false);
    m_latest.store(0);
}

std::shared_ptr<ServerClock> ServerClock::process()
{
    static const auto one = std::make_shared<ServerClock>();
    return one;
}

std::optional<Micros> parseHttpDate(QByteArrayView text)
{
    // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
    const QList<QByteArray> parts = QByteArray(text.data(), text.size()).simplified().split(' ');
    // The weekday is not compared with the date; only its comma is required.
    if (parts.size() != 6 || !parts[0].endsWith(',') || parts[5] != "GMT")
        return std::nullopt;
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (parts[2] == months[i])
            month = i + 1;
    // The fixed widths keep out forms parseIsoInstant would take, such as a fraction after the
    // seconds. Whether the fields are digits and in range is left to that call.
    if (month == 0 || parts[1].size() != 2 || parts[3].size() != 4 || parts[4].size() != 8)
        return std::nullopt;
    const QByteArray iso = parts[3] + '-' + QByteArray::number(month).rightJustified(2, '0') + '-' + parts[1] + 'T' +
                           parts[4] + 'Z';
    return parseIsoInstant(QString::fromLatin1(iso));
}

} // namespace vk
