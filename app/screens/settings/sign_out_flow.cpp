/*
 * Takes a user from the sign-out question to the sign-in page and asks before unsynced rows are
 * lost. confirmSignOut() keeps one Flow alive and awaits its run(), which confirms, counts pending
 * rows, checks the network and then repeats series() until the rows are uploaded or the user
 * decides otherwise. The paths that really sign out meet in finish(). The screen can be destroyed
 * during a wait, so it is held through a QPointer and tested after the wait before the next dialog
 * uses it. Exceptions from the services are logged and lead to the more cautious branch.
 */
#include "app/screens/settings/sign_out_flow.h"

#include "app/database/db_helper.h"
#include "app/providers/app_scope.h"
#include "app/providers/auth_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/routes.h"
#include "app/services/sync_service.h"
#include "app/theme/app_colors.h"
#include "app/utils/app_tr.h"
#include "app/utils/diagnostics.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/dialog_action_row.h"
#include "app/widgets/navigator.h"
#include "app/widgets/overlay_dialog.h"

#include <QBoxLayout>
#include <QFrame>
#include <QPointer>

namespace vk {

namespace {

// A retry from the problem dialog starts a new series, so the limit counts passes between two
// questions, not passes in the whole flow.
constexpr int kPassesPerSeries = 3;

// Passes through the dialog as an int in a QVariant and is cast back in askAfterProblem().
enum class ProblemAnswer { cancel, retry, anyway };

// Used by the offline and the problem dialog with the number from shownCount(), which is negative
// when no count has been read yet.
QString lossSentence(const QWidget *context, int count)
{
    // A count that could not be read is shown as unknown, never as none.
    return fillPlaceholder(appTrStatic(context, "unsynced_lost"), u"{count}",
                           count < 0 ? QStringLiteral("?") : QString::number(count));
}

// Two buttons whose labels do not fit side by side in a narrow panel go one above the
// other, in reading order, each the panel's width.
void fitActionRow(DialogActionRow *row)
{
    // Measured against the row's own minimum width: a row that needs 340 is stacked, one that
    // needs exactly 300 stays side by side.
    constexpr int kSideBySide = 300;
    if (row->minimumWidth() <= kSideBySide)
        return;
    if (auto *box = qobject_cast<QBoxLayout *>(row->layout()))
        box->setDirection(QBoxLayout::TopToBottom);
    // Without this the stacked row would keep asking for the width that both buttons needed next
    // to each other.
    row->setMinimumWidth(0);
}

// A two-button question; true only for the confirm button.
QCoro::Task<bool> ask(QWidget *context, const QString &objectName, const QString &title, const QString &message,
                      const QString &confirmLabel, QRgb confirmColor)
{
    auto *dialog = new OverlayDialog(context);
    dialog->setObjectName(objectName);
    // The button callbacks hold the dialog through this pointer, so a callback that runs after the
    // dialog is destroyed does nothing.
    QPointer<OverlayDialog> guard = dialog;
    dialog->addTitle(title);
    dialog->addMessage(message);
    auto *row = new DialogActionRow({.cancelLabel = std::nullopt,
                                     .confirmLabel = confirmLabel,
                                     .onCancel = [guard] { if (guard) guard->accept(false); },
                                     .onConfirm = [guard] { if (guard) guard->accept(true); },
                                     .confirmColor = AppColors::color(confirmColor),
                                     .busy = false},
                                    dialog->panel());
    fitActionRow(row);
    dialog->contentLayout()->addWidget(row);
    const std::optional<QVariant> answer = co_await dialog->answer();
    // No answer counts as a refusal, the same as the cancel button.
    co_return answer && answer->toBool();
}

// The dialog after a series that left rows behind: cancel, retry (the Enter key), or
// sign out anyway behind the red button.
QCoro::Task<ProblemAnswer> askAfterProblem(QWidget *context, bool stuck, int pending)
{
    auto *dialog = new OverlayDialog(context);
    dialog->setObjectName(QStringLiteral("signOutProblemDialog"));
    QPointer<OverlayDialog> guard = dialog;
    dialog->addTitle(appTrStatic(context, "backup_failed"));
    // The stuck text is for passes that succeeded and still left rows; the other one is for a
    // failed pass or a count that could not be read.
    dialog->addMessage(appTrStatic(context, stuck ? "backup_stuck_retry" : "backup_fail_signout_msg")
                       + QStringLiteral("\n\n") + lossSentence(context, pending));
    auto *row = new DialogActionRow({.cancelLabel = std::nullopt,
                                     .confirmLabel = appTrStatic(context, "retry"),
                                     .onCancel = [guard] { if (guard) guard->accept(int(ProblemAnswer::cancel)); },
                                     .onConfirm = [guard] { if (guard) guard->accept(int(ProblemAnswer::retry)); },
                                     .confirmColor = AppColors::color(AppColors::accent),
                                     .busy = false},
                                    dialog->panel());
    fitActionRow(row);
    dialog->contentLayout()->addWidget(row);
    // The way out that loses the rows gets a line of its own, under the two safe choices.
    auto *anyway = new AppButton(appTrStatic(context, "sign_out_anyway"), dialog->panel());
    anyway->setObjectName(QStringLiteral("signOutAnywayButton"));
    anyway->setAccessibleName(anyway->label());
    // An auto-default button can take the Enter key in a dialog, and here that key belongs to
    // retry.
    anyway->setAutoDefault(false);
    anyway->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; }")
                              .arg(AppColors::color(AppColors::error).name()));
    QObject::connect(anyway, &QPushButton::clicked, dialog, [guard] {
        if (guard)
            guard->accept(int(ProblemAnswer::anyway));
    });
    dialog->contentLayout()->addWidget(anyway);
    const std::optional<QVariant> answer = co_await dialog->answer();
    // A dialog that ends without an answer is read as cancel, so the user stays signed in and the
    // rows are kept.
    co_return answer ? ProblemAnswer(answer->toInt()) : ProblemAnswer::cancel;
}

// One line per row that three passes left pending; a table that cannot be read is
// skipped, the others are still listed.
QCoro::Task<void> logStuckRows(const SignOutDeps &deps, qint64 userId)
{
    // deps is a reference that is used across the waits below. series() awaits this call directly,
    // so the Flow member behind the reference outlives it.
    for (const char *table : {"categories", "parties", "transactions", "notes"}) {
        const QString name = QString::fromLatin1(table);
        try {
            const QList<RowMap> rows = co_await deps.pendingRows(name, userId);
            for (const RowMap &row : rows)
                diag(QStringLiteral("[SignOut] Stuck row: ") + name + QStringLiteral(" id=")
                     + row.value(QStringLiteral("id")).textForm().value_or(QStringLiteral("null"))
                     + QStringLiteral(" status=")
                     + row.value(QStringLiteral("sync_status")).textForm().value_or(QStringLiteral("null")));
        } catch (const std::exception &e) {
            diag(QStringLiteral("[SignOut] Reading the stuck rows of ") + name + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
        }
    }
}

// The state of one sign-out, kept across its waits. The counts and the stuck mark are written by
// run() and series() and read when a dialog needs its text.
class Flow {
public:
    // The navigator is looked up now because finish() may need it after the screen is gone, when
    // it could no longer be found from there.
    Flow(QWidget *screen, SignOutDeps deps)
        : m_screen(screen)
        , m_nav(Navigator::of(screen))
        , m_deps(std::move(deps))
    {
        const auto &user = m_deps.auth->currentUser();
        // Without a user, or with a user that has no id, the flow works on id 1.
        m_userId = user && user->id ? *user->id : 1;
    }

    QCoro::Task<SignOutOutcome> run()
    {
        const bool guest = m_deps.auth->isGuest();
        bool confirmed = false;
        if (guest) {
            // Without a guestData function the warning names 0 parties and 0 entries.
            const GuestDataCount count = m_deps.guestData ? m_deps.guestData() : GuestDataCount{};
            const QString message = fillPlaceholders(appTrStatic(m_screen, "guest_sign_out_erase"),
                                                     {{u"{parties}", QString::number(count.parties)},
                                                      {u"{entries}", QString::number(count.entries)}});
            confirmed = co_await ask(m_screen, QStringLiteral("signOutGuestDialog"), appTrStatic(m_screen, "sign_out_q"),
                                     message, appTrStatic(m_screen, "erase_sign_out"), AppColors::error);
        } else {
            confirmed = co_await ask(m_screen, QStringLiteral("signOutConfirmDialog"),
                                     appTrStatic(m_screen, "sign_out_q"), appTrStatic(m_screen, "sign_out_msg"),
                                     appTrStatic(m_screen, "sign_out"), AppColors::error);
        }
        // Tested before the answer: a screen that closed under the dialog is reported as
        // abandoned, not as a cancelled sign-out.
        if (!m_screen)
            co_return SignOutOutcome::abandoned;
        if (!confirmed)
            co_return SignOutOutcome::kept;
        // A guest goes straight to the sign-out: no pending count, no network check and no backup
        // pass.
        if (guest)
            co_return co_await finish();

        int pending = 0;
        try {
            pending = co_await m_deps.countPendingRows(m_userId);
        } catch (const std::exception &e) {
            // An unreadable count is not "nothing pending": ask as if the backup failed.
            diag(QStringLiteral("[SignOut] Pending count failed: ") + QString::fromUtf8(e.what()));
            // Being different from 0, this value misses the shortcut below and leads on to the
            // network check and the backup.
            pending = -1;
        }
        if (!m_screen)
            co_return SignOutOutcome::abandoned;
        if (pending == 0)
            co_return co_await finish();
        // From here on m_initialPending keeps the first count, while m_lastPending follows the
        // later passes.
        m_initialPending = pending;
        m_lastPending = pending;

        bool online = false;
        try {
            online = co_await m_deps.isOnline();
        } catch (const std::exception &e) {
            // Taken as offline: the user is asked before anything is lost.
            diag(QStringLiteral("[SignOut] Network check failed: ") + QString::fromUtf8(e.what()));
        }
        if (!m_screen)
            co_return SignOutOutcome::abandoned;
        // No backup is tried while offline, so the choice is between losing the rows and staying
        // signed in.
        if (!online) {
            const bool anyway = co_await ask(m_screen, QStringLiteral("signOutOfflineDialog"),
                                             appTrStatic(m_screen, "no_internet"), lossSentence(m_screen, shownCount()),
                                             appTrStatic(m_screen, "sign_out_anyway"), AppColors::error);
            if (!m_screen)
                co_return SignOutOutcome::abandoned;
            if (!anyway)
                co_return SignOutOutcome::kept;
            co_return co_await finish();
        }

        // Each turn runs one full series. Retry is the answer that falls through to the next turn;
        // the others return.
        for (;;) {
            // Three results: none ends the flow as abandoned, true signs out without another
            // question, false opens the problem dialog.
            const std::optional<bool> clean = co_await series();
            if (!clean)
                co_return SignOutOutcome::abandoned;
            if (*clean)
                co_return co_await finish();
            const ProblemAnswer answer = co_await askAfterProblem(m_screen, m_stuck, shownCount());
            if (!m_screen)
                co_return SignOutOutcome::abandoned;
            if (answer == ProblemAnswer::anyway)
                co_return co_await finish();
            if (answer == ProblemAnswer::cancel)
                co_return SignOutOutcome::kept;
        }
    }

private:
    // With 12 rows at the start and 4 left after a pass this gives 4. If the first count failed
    // and none has been read since, both fields are -1 and the loss sentence shows the count as
    // unknown.
    int shownCount() const { return m_lastPending < 0 ? m_initialPending : m_lastPending; }

    // Up to three backup passes; true when nothing is left pending, false when a pass
    // failed or rows stayed, none when the screen went away.
    QCoro::Task<std::optional<bool>> series()
    {
        // The loop has no condition because its body returns in every final case. With counts of
        // 7, 3 and 3 after the passes, the first two go round again and the third ends the series
        // as stuck.
        for (int pass = 1;; ++pass) {
            if (!m_screen)
                co_return std::nullopt;
            // A QPointer, since the overlay may be destroyed together with the screen while the
            // backup runs.
            QPointer<ProgressOverlay> overlay = ProgressOverlay::showOver(
                m_screen, fillPlaceholder(appTrStatic(m_screen, "backing_up"), u"{n}", QString::number(m_initialPending))
                              + QStringLiteral("\n") + appTrStatic(m_screen, "please_wait"));
            overlay->setObjectName(QStringLiteral("signOutProgress"));
            // Stays false when the backup throws, so an exception ends the series just as a
            // reported failure does.
            bool ok = false;
            try {
                ok = co_await m_deps.backupToCloud(m_userId);
            } catch (const std::exception &e) {
                diag(QStringLiteral("[SignOut] Backup failed: ") + QString::fromUtf8(e.what()));
            }
            // Never left standing: nobody else can close it.
            if (overlay)
                overlay->dismiss();
            if (!m_screen)
                co_return std::nullopt;
            // Clears the mark of an earlier series. Otherwise a retry whose backup fails would
            // still show the text for stuck rows.
            m_stuck = false;
            if (!ok)
                co_return false;
            // A successful backup does not prove that nothing is left, so the rows are counted
            // again after each pass.
            int pending = -1;
            try {
                pending = co_await m_deps.countPendingRows(m_userId);
            } catch (const std::exception &e) {
                diag(QStringLiteral("[SignOut] Pending count failed: ") + QString::fromUtf8(e.what()));
            }
            if (!m_screen)
                co_return std::nullopt;
            // m_lastPending is left alone here, so the dialog names the last number that could be
            // read.
            if (pending < 0)
                co_return false;
            m_lastPending = pending;
            if (pending == 0)
                co_return true;
            if (pass >= kPassesPerSeries) {
                m_stuck = true;
                // Logged before the dialog opens. Reading the tables is another wait, hence the
                // new test of the screen after it.
                co_await logStuckRows(m_deps, m_userId);
                if (!m_screen)
                    co_return std::nullopt;
                co_return false;
            }
        }
    }

    // The common end of the guest, nothing-pending, backed-up and sign-out-anyway paths. It does
    // not ask again, so callers must have the user's consent first.
    QCoro::Task<SignOutOutcome> finish()
    {
        try {
            co_await m_deps.auth->logout();
        } catch (const std::exception &e) {
            diag(QStringLiteral("[SignOut] Sign-out failed: ") + QString::fromUtf8(e.what()));
        }
        // The remaining user decides, not the exception: if logout() throws after the user was
        // cleared, the flow still moves on to the sign-in page.
        if (m_deps.auth->currentUser()) {
            if (m_screen)
                AppToast::error(appTrStatic(m_screen, "sign_out_failed"), m_screen);
            co_return SignOutOutcome::kept;
        }
        // A signed-out user never stays on the ledger, even when the screen closed
        // while the device was emptied.
        if (m_nav && m_deps.loginPage)
            m_nav->replaceAll(m_deps.loginPage());
        // Also returned when there was no navigator or no loginPage function, in which case the
        // route is left as it was.
        co_return SignOutOutcome::signedOut;
    }

    // Turns null when the widget is destroyed; the tests after the waits rely on that.
    QPointer<QWidget> m_screen;
    QPointer<Navigator> m_nav;
    SignOutDeps m_deps;
    qint64 m_userId = 1;
    int m_initialPending = 0;
    // The newest count that could be read, negative until there is one.
    int m_lastPending = -1;
    // Set when the last allowed pass succeeded but rows remained; it picks the message of the
    // problem dialog.
    bool m_stuck = false;
};

} // namespace

SignOutDeps SignOutDeps::fromScope(AppScope &scope)
{
    SignOutDeps d;
    // This pointer and the lambdas below refer to the scope's own objects, so the scope must
    // outlive the returned deps and any flow that uses them.
    d.auth = &scope.auth();
    DBHelper *db = &scope.db();
    SyncService *sync = &scope.sync();
    LedgerProvider *ledger = &scope.ledger();
    d.countPendingRows = [db](qint64 id) { return db->countPendingSyncRows(id); };
    d.pendingRows = [db](QString table, qint64 id) { return db->getPendingSyncRows(std::move(table), id); };
    d.isOnline = [sync] { return sync->isOnline(); };
    d.backupToCloud = [sync](qint64 id) { return sync->backupToCloud(id); };
    // The sizes are read when the warning is built, not when the deps are wired.
    d.guestData = [ledger] {
        return GuestDataCount{.parties = int(ledger->parties().size()), .entries = int(ledger->transactions().size())};
    };
    d.loginPage = [&scope] { return loginRoute(scope); };
    return d;
}

QCoro::Task<SignOutOutcome> confirmSignOut(QWidget *screen, SignOutDeps deps)
{
    // flow lives in this coroutine's frame. Returning the task of run() without awaiting it would
    // destroy flow while run() still needs it.
    Flow flow(screen, std::move(deps));
    co_return co_await flow.run();
}

} // namespace vk
