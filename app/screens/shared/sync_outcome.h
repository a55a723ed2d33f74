#pragma once

#include "app/services/sync_service.h"

#include <QCoroTask>

#include <functional>

class QObject;

namespace vk {

// Rows still pending after a run that went to its end; -1 when the run did not, or
// when they could not be counted.
QCoro::Task<int> pendingAfterRun(SyncResult result, std::function<QCoro::Task<int>(qint64 userId)> countPendingRows,
                                 qint64 userId);

// The one toast after a hand-started synchronisation: success only when the run went
// to its end and nothing is left pending.
void showSyncOutcome(const SyncResult &result, int pending, const QObject *context);

} // namespace vk
