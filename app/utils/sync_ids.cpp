/*
 * Supplies what a synced row is stamped with: a random identity, the current time and the identity
 * of this installation. DeviceIdentity looks in its cache first, then in the preference store, and
 * makes a new UUID only if both are empty.
 */
#include "app/utils/sync_ids.h"

#include "app/utils/diagnostics.h"
#include "app/utils/server_clock.h"
#include "app/utils/time_stamps.h"
#include "platform/services.h"

#include <array>

namespace vk {

QString newUuid()
{
    std::array<unsigned char, 16> b{};
    randomSource().fill(b.data(), b.size());
    // Version and variant bits: byte 6 keeps its low half under a 4 (0xF3 becomes 0x43), and byte
    // 8 starts with binary 10 (0xFF becomes 0xBF).
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += QLatin1Char('-');
        out += QLatin1Char(hex[b[i] >> 4]);
        out += QLatin1Char(hex[b[i] & 0x0F]);
    }
    return out;
}

QString nowUtcIso()
{
    // Takes the time from the shared ServerClock, so a learned server offset is included;
    // nowLocalStamp below uses the plain device clock.
    return formatUtcStamp(ServerClock::process()->now());
}

QString nowLocalStamp()
{
    const auto &c = clock();
    // Read once, so the zone offset belongs to the very instant being formatted.
    const Micros now = c.nowMicros();
    return formatLocalStamp(now, c.utcOffsetSeconds(now));
}

DeviceIdentity::DeviceIdentity(std::shared_ptr<PreferenceStore> store)
    : m_store(std::move(store))
{
}

DeviceIdentity &DeviceIdentity::instance()
{
    static DeviceIdentity identity;
    return identity;
}

QCoro::Task<QString> DeviceIdentity::get()
{
    // The store answers synchronously, so no other call can slip in between the
    // read and the write: overlapping callers share one identity.
    if (!m_cache.isEmpty()) {
        // QCoro moves what co_return names: hand it a copy, never the member.
        QString cached = m_cache;
        co_return cached;
    }
    try {
        PreferenceStore &store = m_store ? *m_store : preferences();
        QString id = store.getString(QStringLiteral("device_uuid")).value_or(QString());
        if (id.isEmpty()) {
            id = newUuid();
            store.setString(QStringLiteral("device_uuid"), id);
        }
        // Set only after the store calls have returned: an exception from them leaves the cache
        // empty.
        m_cache = id;
        co_return id;
    } catch (const std::exception &) {
        co_return QString();
    }
}

QCoro::Task<QString> deviceId()
{
    return DeviceIdentity::instance().get();
}

} // namespace vk
