#include "plugins/connectivity/qt_connectivity_monitor.h"

namespace vk::plugins {

QtConnectivityMonitor::QtConnectivityMonitor() = default;

// The backend pulls in GLib or D-Bus, which costs the start a noticeable slice before
// the first screen; it is loaded when connectivity is first asked for. Until then no
// change can be missed that matters: nobody has seen a state to compare with.
void QtConnectivityMonitor::ensureBackend()
{
    if (m_backendAsked)
        return;
    m_backendAsked = true;
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadDefaultBackend();
    if (auto *info = QNetworkInformation::instance()) {
        connect(info, &QNetworkInformation::reachabilityChanged, this, &QtConnectivityMonitor::refresh);
        connect(info, &QNetworkInformation::transportMediumChanged, this, &QtConnectivityMonitor::refresh);
    }
}

QList<ConnectionKind> QtConnectivityMonitor::kindsFor(QNetworkInformation::Reachability reachability,
                                                      QNetworkInformation::TransportMedium medium)
{
    if (reachability == QNetworkInformation::Reachability::Disconnected)
        return {ConnectionKind::None};
    switch (medium) {
    case QNetworkInformation::TransportMedium::Ethernet: return {ConnectionKind::Ethernet};
    case QNetworkInformation::TransportMedium::WiFi: return {ConnectionKind::Wifi};
    case QNetworkInformation::TransportMedium::Cellular: return {ConnectionKind::Mobile};
    case QNetworkInformation::TransportMedium::Bluetooth: return {ConnectionKind::Bluetooth};
    default: return {ConnectionKind::Other};
    }
}

QList<ConnectionKind> QtConnectivityMonitor::current() const
{
    const auto *info = QNetworkInformation::instance();
    if (!info)
        return {ConnectionKind::Other};
    return kindsFor(info->reachability(), info->transportMedium());
}

QCoro::Task<std::optional<QList<ConnectionKind>>> QtConnectivityMonitor::checkConnectivity()
{
    ensureBackend();
    co_return current();
}

void QtConnectivityMonitor::refresh()
{
    reportConnectivity(current());
}

} // namespace vk::plugins
