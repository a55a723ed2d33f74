/*
 * Asks whether to restore the cloud backup and carries out the choice. The public function starts
 * runPrompt() and does not wait for an answer; runPrompt() builds the dialog, whose buttons start
 * restoreData() or skipRestore() as coroutines of their own. Screen and dialog travel as guarded
 * pointers, since either can be destroyed during a wait. Both paths dismiss the prompt before
 * calling land(), and call it only while the screen exists. AppScope is passed as a bare pointer
 * and must outlive them.
 */
#include "app/screens/auth/restore_backup_prompt.h"

#include "app/providers/app_scope.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/providers/notes_provider.h"
#include "app/screens/shared/screen_kit.h"
#include "app/screens/shared/shared_handlers.h"
#include "app/services/sync_service.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/dialog_action_row.h"
#include "app/widgets/icon_glyph.h"
#include "app/widgets/overlay_dialog.h"
#include "app/widgets/progress_ring.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace vk {

namespace {

constexpr char16_t kCloudDownloadIcon = 0xe2c0;
constexpr char16_t kWarningIcon = 0xe002;

void addIcon(QVBoxLayout *layout, char16_t icon, QRgb color, QWidget *parent)
{
    layout->addWidget(new IconGlyph(icon, 44, QColor::fromRgba(color), parent), 0, Qt::AlignHCenter);
}

QLabel *textLabel(const QString &objectName, const QString &text, QWidget *parent, int size, bool bold)
{
    QLabel *label = plainLabel(objectName, parent, size, bold);
    label->setText(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The skip confirmation: true only when the user confirmed.
QCoro::Task<bool> confirmSkip(QWidget *context)
{
    auto *dialog = new OverlayDialog(context);
    dialog->setObjectName(QStringLiteral("skipRestoreDialog"));
    dialog->setAccessibleName(appTrStatic(context, "skip_restore_q"));
    auto *layout = dialog->contentLayout();
    addIcon(layout, kWarningIcon, 0xFFF59E0B, dialog);
    layout->addWidget(textLabel(QStringLiteral("skipRestoreTitle"), appTrStatic(context, "skip_restore_q"), dialog, 18, true));
    layout->addWidget(textLabel(QStringLiteral("skipRestoreMessage"), appTrStatic(context, "skip_restore_msg"), dialog, 14, false));
    // The callbacks hold a guarded pointer, so one that runs after the dialog is destroyed gets
    // null and not a dangling address.
    QPointer<OverlayDialog> guard(dialog);
    DialogActionRow::Options row;
    row.cancelLabel = appTrStatic(context, "go_back");
    row.confirmLabel = appTrStatic(context, "yes_skip");
    row.onCancel = [guard] { closeDialogFalse(guard); };
    row.onConfirm = [guard] { closeDialogTrue(guard); };
    row.confirmColor = AppColors::color(AppColors::slate);
    layout->addWidget(new DialogActionRow(row, dialog));
    auto answer = dialog->answer();
    const std::optional<QVariant> result = co_await std::move(answer);
    // An empty result counts as a refusal, just like false, so nothing is skipped without an
    // explicit yes.
    co_return result && result->toBool();
}

QCoro::Task<void> reload(AppScope &scope, const UserModel &user)
{
    // The fallback to 1 must stay the same as in restoreData(), or the data would be restored
    // under one id and loaded under another.
    const qint64 id = user.id.value_or(1);
    // The currencies come first because loading the ledger takes the currency provider as input.
    co_await scope.currencies().refreshFromServer(user.primaryCurrencyId, user.secendCurrencyId);
    co_await scope.ledger().loadLedgerData(id, scope.currencies());
    co_await scope.notes().loadNotes(id);
}

// Coroutines take their state as parameters, never as lambda captures: the frame keeps
// parameters alive, while a capturing lambda may be gone before the coroutine ends.
QCoro::Task<void> restoreData(QPointer<QWidget> screen, QPointer<OverlayDialog> dialog, QPointer<QWidget> choices,
                              QPointer<QWidget> progress, AppScope *scope, UserModel user, std::function<void()> land)
{
    // Swapping the buttons for the progress ring also keeps a second restore from being started by
    // another click.
    if (choices)
        choices->hide();
    if (progress)
        progress->show();
    // Declared outside the try block, so that when only the reload throws, the outcome of the
    // finished restore still picks the message below.
    RestoreResult result;
    try {
        // The reload that follows runs for every outcome this call returns, not just a successful
        // one, but is left out once the screen is gone.
        result = co_await scope->sync().restoreFromCloudResult(user.id.value_or(1), user.email);
        if (screen)
            co_await reload(*scope, user);
    } catch (const std::exception &e) {
        // The exception is logged and goes no further: the code below must still dismiss the
        // prompt, or the user would be left with a progress ring and no buttons.
        diag(QStringLiteral("[Login] Reload after the restore failed: ") + QString::fromUtf8(e.what()));
    }
    if (dialog)
        dialog->dismiss();
    if (!screen)
        co_return;
    // A restore the server's state refused says that cause, not the network's.
    if (result.outcome == RestoreOutcome::restored)
        AppToast::success(appTrStatic(screen, "restore_success"), screen);
    else if (result.outcome == RestoreOutcome::serverEmpty)
        AppToast::info(appTrStatic(screen, "restore_server_empty"), screen);
    else if (result.outcome == RestoreOutcome::serverIncomplete)
        AppToast::warning(appTrStatic(screen, "restore_server_incomplete"), screen);
    else if (result.outcome == RestoreOutcome::stoppedPending)
        AppToast::warning(fillPlaceholder(appTrStatic(screen, "restore_stopped_pending"), u"{n}",
                                          QString::number(result.pending)),
                          screen);
    else
        AppToast::info(appTrStatic(screen, "restore_no_data"), screen);
    // Every outcome ends here, whichever message was shown, so a failed restore does not keep the
    // user from moving on.
    land();
}

QCoro::Task<void> skipRestore(QPointer<QWidget> screen, QPointer<OverlayDialog> dialog, std::function<void()> land)
{
    const bool confirmed = co_await confirmSkip(dialog);
    // Going back leaves the prompt open with both choices still in place.
    if (!confirmed)
        co_return;
    if (dialog)
        dialog->dismiss();
    if (screen)
        land();
}

QCoro::Task<void> runPrompt(QPointer<QWidget> screen, AppScope *scope, UserModel user, RestorePromptOptions options)
{
    // Within this code only the two button paths dismiss the prompt.
    QPointer<OverlayDialog> dialog = new OverlayDialog(screen, OverlayDialog::Dismissal::none);
    dialog->setObjectName(QStringLiteral("restorePrompt"));
    dialog->setAccessibleName(appTrStatic(screen, "restore_cloud_q"));
    auto *layout = dialog->contentLayout();
    addIcon(layout, kCloudDownloadIcon, AppColors::accent, dialog);
    layout->addWidget(textLabel(QStringLiteral("restoreTitle"), appTrStatic(screen, "restore_cloud_q"), dialog, 18, true));
    // The caller's key selects the greeting; a user without a name gives an empty text in place of
    // {name}.
    layout->addWidget(textLabel(QStringLiteral("restoreMessage"),
                                fillPlaceholder(appTrStatic(screen, options.messageKey), u"{name}", user.name.value_or(QString())),
                                dialog, 14, false));

    QPointer<QWidget> choices = new QWidget(dialog);
    auto *choiceColumn = new QVBoxLayout(choices);
    choiceColumn->setContentsMargins(0, 8, 0, 0);
    auto *restore = new BusyButton(QStringLiteral("restoreDataButton"), choices);
    restore->setLabel(appTrStatic(screen, "restore_data"));
    QPushButton *skip = outlinedButton(QStringLiteral("skipRestoreButton"), choices);
    skip->setText(appTrStatic(screen, "skip_restore"));
    skip->setAccessibleName(skip->text());
    choiceColumn->addWidget(restore);
    choiceColumn->addWidget(skip);
    layout->addWidget(choices);

    QPointer<QWidget> progress = new QWidget(dialog);
    progress->setObjectName(QStringLiteral("restoreProgress"));
    auto *progressColumn = new QVBoxLayout(progress);
    progressColumn->addWidget(new ProgressRing(AppColors::color(AppColors::accent), 28, progress), 0, Qt::AlignHCenter);
    progressColumn->addWidget(textLabel(QStringLiteral("restoringText"), appTrStatic(screen, "restoring_data"), progress, 14, false));
    progress->hide();
    layout->addWidget(progress);

    const std::function<void()> land = options.land;
    // The capture copies the guarded pointers, the user and land, so the handler needs nothing
    // from the frame of runPrompt(). With the dialog as context object, the connection ends when
    // the dialog does.
    QObject::connect(restore, &QPushButton::clicked, dialog, [=] {
        detach(restoreData(screen, dialog, choices, progress, scope, user, land), QStringLiteral("Login"));
    });
    QObject::connect(skip, &QPushButton::clicked, dialog,
                     [=] { detach(skipRestore(screen, dialog, land), QStringLiteral("Login")); });
    auto answer = dialog->answer();
    // The answer itself is not read, since the button handlers do the work; waiting only keeps
    // this coroutine alive as long as the prompt.
    co_await std::move(answer);
}

} // namespace

void showRestoreBackupPrompt(QWidget *screen, AppScope &scope, const UserModel &user, RestorePromptOptions options)
{
    // The user is copied into a by-value parameter here, because the caller's reference may be
    // gone once the coroutine has suspended.
    detach(runPrompt(screen, &scope, user, std::move(options)), QStringLiteral("Login"));
}

} // namespace vk
