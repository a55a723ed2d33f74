/*
 * Gathers the ledger screens' providers from the scope and reads the current user's id.
 */
#include "app/screens/transactions/ledger_screen_deps.h"

#include "app/providers/app_scope.h"
#include "app/providers/auth_provider.h"

namespace vk {

LedgerScreenDeps LedgerScreenDeps::fromScope(AppScope &scope)
{
    // Plain addresses, so the scope's providers must outlive every copy of these deps.
    return {&scope.ledger(), &scope.currencies(), &scope.auth(), nullptr};
}

std::optional<qint64> LedgerScreenDeps::ownerId() const
{
    if (!auth || !auth->currentUser())
        return std::nullopt;
    return auth->currentUser()->id;
}

} // namespace vk
