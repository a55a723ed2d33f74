#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>

namespace vk {

class PreferenceStore;

// A new row identity: a random version-4 UUID in lower case.
QString newUuid();

// The current time as a UTC stamp ("2026-03-05T07:04:09.120Z"), from the platform clock.
QString nowUtcIso();

// The current local time in the local stamp form ("2026-03-05 13:04:09.120").
QString nowLocalStamp();

// The installation identity kept in one preference store under `device_uuid`.
// One instance per store: tests make their own for a second device.
class DeviceIdentity {
public:
    // With no store given, the platform's preference store is used at each call.
    explicit DeviceIdentity(std::shared_ptr<PreferenceStore> store = nullptr);

    // The identity, made and stored on first use; "" when the store fails (the
    // cache stays empty, so a later call tries again).
    QCoro::Task<QString> get();
    QString cached() const { return m_cache; }

    static DeviceIdentity &instance();

private:
    std::shared_ptr<PreferenceStore> m_store;
    QString m_cache;
};

// The process-wide installation identity.
QCoro::Task<QString> deviceId();

} // namespace vk
