#pragma once

#include "platform/connectivity_monitor.h"

namespace vk::test {

// Connectivity that a test sets; `setKinds` reports the change like a real monitor
// (repeats dropped), `failQueries` makes the one-off query fail.
class FakeConnectivityMonitor : public ConnectivityMonitor {
public:
    explicit FakeConnectivityMonitor(QList<ConnectionKind> kinds = {ConnectionKind::Wifi})
        : m_kinds(std::move(kinds)) {}

    QCoro::Task<std::optional<QList<ConnectionKind>>> checkConnectivity() override
    {
        ++queries;
        if (failQueries)
            co_return std::nullopt;
        QList<ConnectionKind> kinds = m_kinds; // co_return would move the member out
        co_return kinds;
    }

    void setKinds(QList<ConnectionKind> kinds)
    {
        m_kinds = std::move(kinds);
        reportConnectivity(m_kinds);
    }
    void setOnline() { setKinds({ConnectionKind::Wifi}); }
    void setOffline() { setKinds({ConnectionKind::None}); }

    bool failQueries = false;
    int queries = 0;

private:
    QList<ConnectionKind> m_kinds;
};

} // namespace vk::test
