#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace vk {

enum class ConnectionKind { None, Wifi, Ethernet, Mobile, Vpn, Bluetooth, Other };

// "none", "wifi", ... for diagnostic lines.
QString connectionKindName(ConnectionKind kind);
// A list of kinds that contains None means the device is offline.
bool isOffline(const QList<ConnectionKind> &kinds);

// Network connectivity: a one-off query and a change notification that skips repeats.
class ConnectivityMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kInterface = "vk.connectivity";
    using QObject::QObject;
    ~ConnectivityMonitor() override = default;

    // The current connection kinds; none when the query itself failed.
    virtual QCoro::Task<std::optional<QList<ConnectionKind>>> checkConnectivity() = 0;

Q_SIGNALS:
    // Never emitted twice in a row with the same kinds.
    void connectivityChanged(const QList<vk::ConnectionKind> &kinds);

protected:
    // Implementations report every state they see; repeats are dropped here.
    void reportConnectivity(const QList<ConnectionKind> &kinds);

private:
    std::optional<QList<ConnectionKind>> m_lastReported;
};

} // namespace vk
