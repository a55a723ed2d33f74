#include "app/services/sync_merge.h"

#include "app/utils/time_stamps.h"

namespace vk {

bool serverRowWins(const QString &localStatus, const std::optional<QString> &localUpdatedAt,
                   const QString &serverUpdatedAt, int localOffsetSeconds)
{
    if (localStatus != QLatin1String("synced"))
        return false; // the local change wins and goes up with a later push
    if (serverUpdatedAt.isEmpty())
        return false;
    if (!localUpdatedAt || localUpdatedAt->isEmpty())
        return true;
    const auto server = parseIsoInstant(serverUpdatedAt, localOffsetSeconds);
    if (!server)
        return false;
    const auto local = parseIsoInstant(*localUpdatedAt, localOffsetSeconds);
    if (!local)
        return true;
    return *server > *local;
}

bool localRowIsNewer(const std::optional<QString> &localUpdatedAt, const QString &serverUpdatedAt,
                     int localOffsetSeconds)
{
    if (!localUpdatedAt || localUpdatedAt->isEmpty() || serverUpdatedAt.isEmpty())
        return false;
    const auto local = parseIsoInstant(*localUpdatedAt, localOffsetSeconds);
    const auto server = parseIsoInstant(serverUpdatedAt, localOffsetSeconds);
    return local && server && *local > *server;
}

bool serverProfileWins(const QString &localUpdatedAt, const QString &serverUpdatedAt, int localOffsetSeconds)
{
    if (serverUpdatedAt.isEmpty())
        return false;
    if (localUpdatedAt.isEmpty())
        return true;
    const auto server = parseIsoInstant(serverUpdatedAt, localOffsetSeconds);
    const auto local = parseIsoInstant(localUpdatedAt, localOffsetSeconds);
    if (!server || !local)
        return false;
    return *server > *local;
}

} // namespace vk
