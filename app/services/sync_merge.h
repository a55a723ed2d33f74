#pragma once

#include <QString>

#include <optional>

namespace vk {

// Whether a pulled server row replaces the local row of the same uuid. Only a
// "synced" local row can be replaced; a later server instant replaces it, an equal
// one keeps it. Texts without a zone are read at `localOffsetSeconds`.
bool serverRowWins(const QString &localStatus, const std::optional<QString> &localUpdatedAt,
                   const QString &serverUpdatedAt, int localOffsetSeconds);

// Whether a synced local row carries a later edit than the server's copy (both stamps
// readable): then the server was overwritten by an older edit and this one goes up again.
bool localRowIsNewer(const std::optional<QString> &localUpdatedAt, const QString &serverUpdatedAt,
                     int localOffsetSeconds);

// Whether the server's copy of the user's profile replaces the local one: the server
// stamp must be readable and later; an empty local stamp lets it through.
bool serverProfileWins(const QString &localUpdatedAt, const QString &serverUpdatedAt, int localOffsetSeconds);

} // namespace vk
