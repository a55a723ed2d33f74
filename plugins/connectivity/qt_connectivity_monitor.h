#pragma once

#include "platform/connectivity_monitor.h"

#include <QNetworkInformation>

namespace vk::plugins {

// Connectivity from Qt's network information backend. Without a backend (a
// headless machine) the device counts as online.
class QtConnectivityMonitor : public ConnectivityMonitor {
    Q_OBJECT
public:
    QtConnectivityMonitor();

    QCoro::Task<std::optional<QList<ConnectionKind>>> checkConnectivity() override;

    static QList<ConnectionKind> kindsFor(QNetworkInformation::Reachability reachability,
                                          QNetworkInformation::TransportMedium medium);

private:
    void ensureBackend();
    QList<ConnectionKind> current() const;
    void refresh();

    bool m_backendAsked = false;
};

} // namespace vk::plugins
