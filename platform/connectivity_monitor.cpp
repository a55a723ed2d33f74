/*
 * Names connection kinds, tells whether a list means offline, and turns an implementation's raw
 * reports into a signal that skips repeats.
 */
#include "platform/connectivity_monitor.h"

namespace vk {

QString connectionKindName(ConnectionKind kind)
{
    switch (kind) {
    case ConnectionKind::None: return QStringLiteral("none");
    case ConnectionKind::Wifi: return QStringLiteral("wifi");
    case ConnectionKind::Ethernet: return QStringLiteral("ethernet");
    case ConnectionKind::Mobile: return QStringLiteral("mobile");
    case ConnectionKind::Vpn: return QStringLiteral("vpn");
    case ConnectionKind::Bluetooth: return QStringLiteral("bluetooth");
    case ConnectionKind::Other: return QStringLiteral("other");
    }
    return QStringLiteral("other");
}

bool isOffline(const QList<ConnectionKind> &kinds)
{
    // An empty list does not count as offline.
    return kinds.contains(ConnectionKind::None);
}

void ConnectivityMonitor::reportConnectivity(const QList<ConnectionKind> &kinds)
{
    // Order matters: {Vpn, Wifi} after {Wifi, Vpn} counts as a change. The first report passes, as
    // nothing is stored yet.
    if (m_lastReported && *m_lastReported == kinds)
        return;
    // Stored before the signal, so a slot that reports again is compared with this state.
    m_lastReported = kinds;
    Q_EMIT connectivityChanged(kinds);
}

} // namespace vk
