/*
 * Builds each page the shell can open and wires it to the scope's providers. A caller hands in the
 * scope, plus a page value or a party, and gets back a new widget without a parent, so placing and
 * owning it is the caller's part. The links a page calls back through are moved into its hooks.
 * Pages and hooks keep using the scope after the function returns, so it has to outlive them.
 */
#include "app/screens/routes.h"

#include "app/providers/app_scope.h"
#include "app/screens/admin/admin_home_screen.h"
#include "app/screens/auth/login_screen.h"
#include "app/screens/categories/categories_screen.h"
#include "app/screens/dashboard/dashboard_screen.h"
#include "app/screens/notes/note_editor_page.h"
#include "app/screens/notes/notes_screen.h"
#include "app/screens/parties/parties_screen.h"
#include "app/screens/parties/party_detail_screen.h"
#include "app/screens/profile/profile_screen.h"
#include "app/screens/settings/settings_screen.h"
#include "app/screens/statements/party_statement_screen.h"
#include "app/screens/support/support_screen.h"
#include "app/screens/transactions/add_edit_transaction_screen.h"
#include "app/screens/transactions/ledger_screen_deps.h"
#include "app/screens/transactions/transaction_filter_dialog.h"
#include "app/screens/transactions/transactions_screen.h"
#include "app/widgets/navigator.h"

#include <QPointer>

#include <memory>

namespace vk {

QWidget *dashboardRoute(AppScope &scope)
{
    return new DashboardScreen(scope);
}

QWidget *loginRoute(AppScope &scope)
{
    return new LoginScreen(scope);
}

// Takes the links by value so that their callbacks can be moved out. Just one case runs per call,
// so nothing is moved twice, and a page that takes no links simply drops them.
QWidget *dashboardPageRoute(AppScope &scope, DashboardPage page, DashboardPageLinks links)
{
    switch (page) {
    case DashboardPage::parties:
        return new PartiesScreen(scope, {.onBack = std::move(links.onBack),
                                         .openPartyPage = std::move(links.openPartyPage),
                                         .pendingReminderIds = std::move(links.pendingReminderIds)});
    case DashboardPage::ledger:
        return new TransactionsScreen(LedgerScreenDeps::fromScope(scope), {.onBack = std::move(links.onBack)});
    case DashboardPage::transactionReceived:
    case DashboardPage::transactionGiven:
        // One page serves both directions: transactionReceived gives isCredit = true,
        // transactionGiven gives false.
        return new AddEditTransactionScreen(LedgerScreenDeps::fromScope(scope),
                                            {.isCredit = page == DashboardPage::transactionReceived});
    case DashboardPage::support:
        return new SupportScreen();
    case DashboardPage::notes:
        return new NotesScreen(scope.notes(), scope.auth(), {.onBack = std::move(links.onBack)});
    case DashboardPage::noteEditor:
        return new NoteEditorPage(scope.notes(), scope.auth());
    case DashboardPage::admin:
        return new AdminHomeScreen(scope);
    case DashboardPage::categories: {
        // The back arrow closes this page's own route.
        auto route = std::make_shared<QPointer<QWidget>>();
        // The callback is needed before the screen it closes exists, so it holds a shared QPointer
        // that is filled in right after construction. The QPointer turns null when the screen is
        // deleted, and a late call then does nothing.
        auto *screen = new CategoriesScreen(LedgerScreenDeps::fromScope(scope), {.onBack = [route] {
            if (*route)
                if (Navigator *nav = Navigator::of(*route))
                    nav->remove(*route);
        }});
        *route = screen;
        return screen;
    }
    case DashboardPage::settings:
        return new SettingsScreen(scope);
    case DashboardPage::profile:
        return new ProfileScreen(scope);
    }
    return nullptr; // every page is handled above; a new one is a -Wswitch warning
}

// Starts from the standard hooks and replaces only openStatement, which needs the scope to push
// the statement page on top of the page it was called from.
QWidget *partyDetailRoute(AppScope &scope, const PartyModel &party)
{
    PartyDetailHooks hooks = PartyDetailHooks::standard();
    hooks.openStatement = [&scope](QWidget *from, const PartyModel &shown) { pushPartyStatement(scope, from, shown); };
    return new PartyDetailScreen(LedgerScreenDeps::fromScope(scope), party, std::move(hooks));
}

} // namespace vk
