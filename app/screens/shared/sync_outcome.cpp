/*
 * Reports a synchronisation to the user in one toast. The count from pendingAfterRun is what
 * showSyncOutcome takes as pending, and its -1 for an unknown count leads to a warning, not to
 * success.
 */
#include "app/screens/shared/sync_outcome.h"

#include "app/utils/app_tr.h"
#include "app/widgets/app_toast.h"

namespace vk {

// The arguments are taken by value so that the coroutine keeps them alive while it is suspended.
QCoro::Task<int> pendingAfterRun(SyncResult result, std::function<QCoro::Task<int>(qint64 userId)> countPendingRows,
                                 qint64 userId)
{
    if (result.outcome != SyncOutcome::done || !countPendingRows)
        co_return -1;
    try {
        // Awaiting inside the try block brings an exception of the counting task here.
        co_return co_await countPendingRows(userId);
    } catch (const std::exception &) {
        co_return -1;
    }
}

void showSyncOutcome(const SyncResult &result, int pending, const QObject *context)
{
    switch (result.outcome) {
    case SyncOutcome::done:
        // 0 gives success, 3 a warning naming 3, and -1 a warning with "?".
        if (pending == 0)
            AppToast::success(appTrStatic(context, "sync_success"), context);
        else
            AppToast::warning(fillPlaceholder(appTrStatic(context, "sync_pending_left"), u"{n}",
                                              pending < 0 ? QStringLiteral("?") : QString::number(pending)),
                              context);
        break;
    case SyncOutcome::queued:
        AppToast::info(appTrStatic(context, "sync_queued"), context);
        break;
    case SyncOutcome::skipped:
    case SyncOutcome::failed:
        AppToast::warning(appTrStatic(context, "sync_offline_saved"), context);
        break;
    }
}

} // namespace vk
