#pragma once

#include "app/utils/time_stamps.h"

#include <QString>

#include <optional>

namespace vk {

// A local stamp later than this past the server's now (`serverNow`, when given) was
// made by a clock that was wrong: it proves no newer edit.
inline constexpr Micros kStampSlackMicros = 3000000;

// Whether a pulled server row replaces the local row of the same uuid. Only a
// "synced" local row can be replaced; a later server instant replaces it, an equal
// one keeps it, and so does any other server copy when the local stamp lies in the
// future. Texts without a zone are read at `localOffsetSeconds`.
bool serverRowWins(const QString &localStatus, const std::optional<QString> &localUpdatedAt,
                   const QString &serverUpdatedAt, int localOffsetSeconds,
                   std::optional<Micros> serverNow = std::nullopt);

// Whether a synced local row carries a later edit than the server's copy (both stamps
// readable, the local one not in the future): then the server was overwritten by an
// older edit and this one goes up again.
bool localRowIsNewer(const std::optional<QString> &localUpdatedAt, const QString &serverUpdatedAt,
                     int localOffsetSeconds, std::optional<Micros> serverNow = std::nullopt);

// Whether the server's copy of the user's profile replaces the local one: the server
// stamp must be readable and later; an empty local stamp lets it through.
bool serverProfileWins(const QString &localUpdatedAt, const QString &serverUpdatedAt, int localOffsetSeconds);

} // namespace vk
