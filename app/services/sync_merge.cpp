/*
 * Decides by update stamps which copy of a row or profile is kept. For rows, a local stamp ahead
 * of the server's clock by more than the slack is not trusted to show which copy is newer. Equal
 * stamps favour neither side.
 */
#include "app/services/sync_merge.h"

#include "app/utils/time_stamps.h"

namespace vk {

namespace {
bool inTheFuture(Micros stamp, std::optional<Micros> serverNow)
{
    // With no known server time, no stamp counts as future.
    return serverNow && stamp > *serverNow + kStampSlackMicros;
}
} // namespace

bool serverRowWins(const QString &localStatus, const std::optional<QString> &localUpdatedAt,
                   const QString &serverUpdatedAt, int localOffsetSeconds, std::optional<Micros> serverNow)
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
    // A plain comparison would let a clock set a day ahead block server changes for that day, so
    // any differing server stamp wins.
    if (inTheFuture(*local, serverNow))
        return *server != *local;
    return *server > *local;
}

bool localRowIsNewer(const std::optional<QString> &localUpdatedAt, const QString &serverUpdatedAt,
                     int localOffsetSeconds, std::optional<Micros> serverNow)
{
    if (!localUpdatedAt || localUpdatedAt->isEmpty() || serverUpdatedAt.isEmpty())
        return false;
    const auto local = parseIsoInstant(*localUpdatedAt, localOffsetSeconds);
    const auto server = parseIsoInstant(serverUpdatedAt, localOffsetSeconds);
    return local && server && *local > *server && !inTheFuture(*local, serverNow);
}

bool serverProfileWins(const QString &localUpdatedAt, const QString &serverUpdatedAt, int localOffsetSeconds)
{
    if (serverUpdatedAt.isEmpty())
        return false;
    if (localUpdatedAt.isEmpty())
        return true;
    // Unlike in serverRowWins, an unreadable local stamp keeps the local copy.
    const auto server = parseIsoInstant(serverUpdatedAt, localOffsetSeconds);
    const auto local = parseIsoInstant(localUpdatedAt, localOffsetSeconds);
    if (!server || !local)
        return false;
    return *server > *local;
}

} // namespace vk
