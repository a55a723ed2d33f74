#pragma once

#include "platform/services.h"

#include <optional>

namespace vk {

class AppScope;
class AuthProvider;
class CurrencyProvider;
class LedgerProvider;

// What the ledger screens read and write through. The dashboard builds it from its
// AppScope and the sign-in state; tests hand in their own holders and a fake clock.
struct LedgerScreenDeps {
    LedgerProvider *ledger = nullptr;
    CurrencyProvider *currencies = nullptr;
    // None, or no user with an id: every write is refused.
    AuthProvider *auth = nullptr;
    // None: the process clock.
    const Clock *clock = nullptr;

    // The scope's holders and sign-in state, the process clock.
    static LedgerScreenDeps fromScope(AppScope &scope);

    const Clock &clockRef() const { return clock ? *clock : vk::clock(); }
    // The id that owns the rows this user writes, none when nobody is signed in.
    std::optional<qint64> ownerId() const;
};

} // namespace vk
