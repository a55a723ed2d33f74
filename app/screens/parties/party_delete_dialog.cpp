/*
 * Asks before a party is deleted, carries out the delete, and toggles a party's archive state,
 * each for the signed-in user. confirmAndDeleteParty opens the dialog and waits for its answer,
 * while the confirm button starts runDelete as a separate coroutine. That one closes the dialog
 * with true only after the ledger call has succeeded. Both share a DeleteRun, whose QPointers show
 * what is still alive after a wait.
 */
#include "app/screens/parties/party_delete_dialog.h"

#include "app/providers/auth_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/theme/app_colors.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/dialog_action_row.h"
#include "app/widgets/overlay_dialog.h"

#include <QFrame>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace vk {

namespace {

// Holds what the confirm handler needs. Widgets can vanish during a wait and are held weakly; the
// provider pointers are plain, so the providers must outlive the run.
struct DeleteRun {
    QPointer<QWidget> from;
    QPointer<OverlayDialog> dialog;
    QPointer<DialogActionRow> row;
    const AuthProvider *auth;
    LedgerProvider *ledger;
    CurrencyProvider *currencies;
    qint64 partyId;
    QString area;
};

QCoro::Task<void> runDelete(std::shared_ptr<DeleteRun> run)
{
    // A second confirm while a delete is running finds the row busy and ends here.
    if (!run->dialog || run->row->isBusy())
        co_return;
    if (!run->from) {
        // The screen that asked is gone: nothing is deleted in its name.
        run->dialog->dismiss();
        co_return;
    }
    // The user is read again because the sign-in state can change while the question is open.
    const auto &user = run->auth ? run->auth->currentUser() : std::optional<UserModel>{};
    if (!user || !user->id) {
        AppToast::warning(appTrStatic(run->from, "sign_in_to_save"), run->from);
        run->dialog->accept(false);
        co_return;
    }
    // One delete at a time, and the question cannot be waved away meanwhile.
    run->row->setBusy(true);
    run->dialog->setDismissal(OverlayDialog::Dismissal::none);
    try {
        co_await run->ledger->deleteParty(run->partyId, *user->id, *run->currencies);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[") + run->area + QStringLiteral("] Delete failed: ") + QString::fromUtf8(e.what()));
        // The dialog may have gone during the wait. If it is still there, both locks are undone so
        // the user can retry or leave.
        if (run->row) {
            run->row->setBusy(false);
            run->dialog->setDismissal(OverlayDialog::Dismissal::outsideClick);
        }
        if (run->from)
            AppToast::error(appTrStatic(run->from, "delete_failed"), run->from);
        co_return;
    }
    if (run->dialog)
        run->dialog->accept(true);
}

} // namespace

QCoro::Task<bool> confirmAndDeleteParty(QWidget *from, const AuthProvider *auth, LedgerProvider &ledger,
                                        CurrencyProvider &currencies, PartyModel party, PartyDeleteOptions options)
{
    if (!party.id)
        co_return false;
    if (!auth || !auth->currentUser() || !auth->currentUser()->id) {
        // Nobody owns the rows: never delete them in a made-up user's name.
        AppToast::warning(appTrStatic(from, "sign_in_to_save"), from);
        co_return false;
    }
    auto *dialog = new OverlayDialog(from);
    dialog->setObjectName(QStringLiteral("partyDeleteDialog"));
    dialog->addTitle(appTrStatic(from, "delete_party_q"));
    dialog->addMessage(appTrStatic(from, "delete_confirm_party"));
    // Made before the button row, whose confirm handler captures it; the row is filled in
    // afterwards. The weak pointer back to the row avoids an ownership cycle.
    auto run = std::make_shared<DeleteRun>(
        DeleteRun{from, dialog, nullptr, auth, &ledger, &currencies, *party.id, std::move(options.area)});
    QPointer<OverlayDialog> guard(dialog);
    auto *row = new DialogActionRow(
        {.cancelLabel = std::nullopt,
         .confirmLabel = options.confirmLabel.isEmpty() ? appTrStatic(from, "delete") : options.confirmLabel,
         .onCancel = [guard] { if (guard) guard->accept(false); },
         .onConfirm = [run] { detach(runDelete(run), run->area); },
         .confirmColor = AppColors::color(AppColors::error),
         .busy = false},
        dialog->panel());
    row->setObjectName(QStringLiteral("partyDeleteActions"));
    run->row = row;
    dialog->contentLayout()->addWidget(row);
    auto answer = dialog->answer();
    // Waits through failed attempts too, as those leave the dialog open. An answer without a value
    // counts as not deleted.
    const std::optional<QVariant> result = co_await std::move(answer);
    co_return result && result->toBool();
}

QCoro::Task<bool> toggleArchiveParty(QWidget *from, const AuthProvider *auth, LedgerProvider &ledger,
                                     CurrencyProvider &currencies, PartyModel party, QString area)
{
    // The caller's widget may be gone when the ledger call fails, so the error toast goes through
    // this guard and not through from.
    QPointer<QWidget> self(from);
    // Without an owner nothing is written (never for a made-up user id).
    if (!auth || !auth->currentUser()) {
        AppToast::warning(appTrStatic(from, "sign_in_to_save"), from);
        co_return false;
    }
    try {
        co_await ledger.toggleArchiveParty(party, currencies);
    } catch (const std::exception &e) {
        diag(QLatin1Char('[') + area + QStringLiteral("] Archive failed: ") + QString::fromUtf8(e.what()));
        if (self)
            AppToast::error(appTrStatic(self, "save_failed"), self);
        co_return false;
    }
    co_return true;
}

} // namespace vk
