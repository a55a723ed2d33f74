/*
 * Turns a version decision into the matching dialog and the user's answer into leave to go on or
 * not. Both gates ask AppVersionService for a decision and pass it to showOutcome(), which picks
 * the dialog and, after a maintenance dialog, goes round again with the decision that closed it.
 * Dialogs are awaited as coroutines, so a widget may vanish at any co_await; whatever is used
 * after one is held by QPointer and tested first. Administrators pass whatever else the decision
 * says.
 */
#include "app/screens/gates/app_version_dialogs.h"

#include "app/theme/app_colors.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/widgets/dialog_action_row.h"
#include "app/widgets/icon_glyph.h"
#include "app/widgets/overlay_dialog.h"
#include "platform/url_launcher.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vk {

namespace {

// Icon font code points used only by these dialogs.
constexpr char16_t kSystemUpdateIcon = 0xe62a;
constexpr char16_t kBlockIcon = 0xe14b;

const QString kNoLink = QStringLiteral("No update link configured. Contact support.");
const QString kCannotOpen = QStringLiteral("Could not open update link. Contact support.");

QString colorStyle(const QColor &color)
{
    return QStringLiteral("color: ") + color.name() + QLatin1Char(';');
}

QLabel *plainLabel(const QString &text, QWidget *parent, const char *objectName)
{
    auto *label = new QLabel(text, parent);
    // Messages and version lines come from outside this function; as plain text, any markup in
    // them is shown literally instead of being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setAccessibleName(text);
    return label;
}

void addTitle(OverlayDialog *dialog, char16_t icon, QColor iconColor, const QString &text)
{
    auto *row = new QHBoxLayout;
    row->addWidget(new IconGlyph(icon, 24, iconColor, dialog->panel()));
    QLabel *title = plainLabel(text, dialog->panel(), "gateDialogTitle");
    QFont font = title->font();
    font.setPixelSize(18);
    font.setBold(true);
    title->setFont(font);
    row->addWidget(title, 1);
    dialog->contentLayout()->addLayout(row);
}

QPushButton *fullWidthButton(OverlayDialog *dialog, const QString &text, const char *objectName)
{
    auto *button = new QPushButton(text, dialog->panel());
    button->setObjectName(QString::fromLatin1(objectName));
    button->setAccessibleName(text);
    button->setDefault(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    dialog->contentLayout()->addWidget(button);
    return button;
}

// The arguments are taken by value because the coroutine outlives the click that started it. A
// blank link gets its own message; a link that yields no URL, an absent launcher, a launch that
// throws and one that reports false all end in the same "could not open" text.
QCoro::Task<void> openFromForceDialog(QPointer<QLabel> error, QPointer<QPushButton> button, QString link)
{
    if (link.trimmed().isEmpty()) {
        error->setText(kNoLink);
        error->setVisible(true);
        co_return;
    }
    bool opened = false;
    if (const auto url = AppVersionService::updateLinkUrl(link)) {
        if (const auto urls = AppVersionService::instance().launcher()) {
            // Disabled while the launch is pending, so a second click cannot start another one.
            button->setEnabled(false);
            try {
                opened = co_await urls->launch(*url, LaunchMode::ExternalApplication);
            } catch (const std::exception &) {
                opened = false;
            }
            // The dialog may be destroyed during the launch. The label and the button share its
            // panel as parent and go together, so this one test also covers the use of error
            // below.
            if (!button)
                co_return;
            button->setEnabled(true);
        }
    }
    if (!opened) {
        error->setText(kCannotOpen);
        error->setVisible(true);
    }
}

// The maintenance dialog's run: the decision that closed it, or none when it was
// taken away.
QCoro::Task<std::optional<AppVersionDecision>> runMaintenanceDialog(QWidget *context, std::optional<QString> role)
{
    auto *dialog = new OverlayDialog(context, OverlayDialog::Dismissal::none);
    dialog->setObjectName(QStringLiteral("maintenanceDialog"));
    addTitle(dialog, kBlockIcon, AppColors::color(AppColors::error), QStringLiteral("App Unavailable"));
    dialog->contentLayout()->addWidget(
        plainLabel(QStringLiteral("Varno Kelto is currently unavailable.\nPlease try again later or contact support."),
                   dialog->panel(), "maintenanceMessage"));
    QPushButton *retry = fullWidthButton(dialog, QStringLiteral("Retry"), "maintenanceRetryButton");

    QPointer<OverlayDialog> guard = dialog;
    // The dialog's answer is only a yes, so the decision itself travels through this shared slot.
    // Shared ownership keeps it alive for a retry that is still running after the waiting side has
    // returned.
    auto closedBy = std::make_shared<std::optional<AppVersionDecision>>();
    QObject::connect(retry, &QPushButton::clicked, dialog, [guard, retry, role, closedBy] {
        retry->setEnabled(false);
        // Everything is passed as a parameter and nothing captured: parameters are copied into the
        // coroutine's frame, while captures would live in the temporary lambda, which is gone by
        // the time checkAccess() resumes.
        detach([](QPointer<OverlayDialog> guard, QPointer<QPushButton> retry, std::optional<QString> role,
                  std::shared_ptr<std::optional<AppVersionDecision>> closedBy) -> QCoro::Task<void> {
            const AppVersionDecision d = co_await AppVersionService::instance().checkAccess(role);
            // While the check ran the dialog may have been taken away or finished; its answer is
            // then settled and the late decision is dropped.
            if (!guard || guard->isFinished())
                co_return;
            // Any outcome but maintenance lets the user past this dialog; the caller
            // shows the new outcome's own dialog.
            if (d.isAdmin || d.access != AppAccess::maintenance) {
                *closedBy = d;
                // The slot is filled before this call, since accepting may resume the waiting
                // coroutine, which reads it.
                guard->accept(true);
                co_return;
            }
            // Still in maintenance: the dialog stays open and the user can try again.
            if (retry)
                retry->setEnabled(true);
        }(guard, retry, role, closedBy), QStringLiteral("Gate"));
    });

    const std::optional<QVariant> answer = co_await dialog->answer();
    if (!answer)
        co_return std::nullopt;
    co_return *closedBy;
}

} // namespace

QCoro::Task<bool> AppVersionDialogs::showForceUpdateDialog(QWidget *context, QString updateUrl, QString versionLine,
                                                           std::optional<QString> message)
{
    auto *dialog = new OverlayDialog(context, OverlayDialog::Dismissal::none);
    dialog->setObjectName(QStringLiteral("forceUpdateDialog"));
    addTitle(dialog, kSystemUpdateIcon, AppColors::color(AppColors::accent), appTrStatic(dialog, "update_now"));
    dialog->contentLayout()->addWidget(plainLabel(
        message.value_or(QStringLiteral("A new version of Varno Kelto is available. Please update to continue.")),
        dialog->panel(), "forceUpdateMessage"));
    if (!versionLine.isEmpty()) {
        QLabel *line = plainLabel(versionLine, dialog->panel(), "forceUpdateVersionLine");
        QFont font = line->font();
        font.setPixelSize(12);
        line->setFont(font);
        line->setStyleSheet(colorStyle(AppColors::color(AppColors::slate)));
        dialog->contentLayout()->addWidget(line);
    }
    QPointer<QLabel> error = plainLabel(QString(), dialog->panel(), "forceUpdateError");
    error->setStyleSheet(colorStyle(AppColors::color(AppColors::error)));
    error->setVisible(false);
    dialog->contentLayout()->addWidget(error);
    QPointer<QPushButton> button = fullWidthButton(dialog, appTrStatic(dialog, "update_now"), "forceUpdateButton");
    QObject::connect(button, &QPushButton::clicked, dialog, [error, button, updateUrl] {
        detach(openFromForceDialog(error, button, updateUrl), QStringLiteral("Gate"));
    });
    co_await dialog->answer();
    co_return false;
}

QCoro::Task<bool> AppVersionDialogs::showMaintenanceDialog(QWidget *context, std::optional<QString> role)
{
    // Any decision other than maintenance gives true here, a required update included. A caller
    // that must act on the new decision uses runMaintenanceDialog() itself, as showOutcome() does.
    const auto closedBy = co_await runMaintenanceDialog(context, std::move(role));
    co_return closedBy.has_value();
}

QCoro::Task<void> AppVersionDialogs::showOptionalUpdateDialog(QWidget *context, QString updateUrl)
{
    auto *dialog = new OverlayDialog(context, OverlayDialog::Dismissal::outsideClick);
    dialog->setObjectName(QStringLiteral("optionalUpdateDialog"));
    addTitle(dialog, kSystemUpdateIcon, AppColors::color(AppColors::accent), appTrStatic(dialog, "update_now"));
    dialog->contentLayout()->addWidget(
        plainLabel(QStringLiteral("A new version of Varno Kelto is available. Update for the latest features."),
                   dialog->panel(), "optionalUpdateMessage"));
    // The callbacks below are stored in a child of the dialog, so they hold it weakly and test it
    // before use.
    QPointer<OverlayDialog> guard = dialog;
    auto *row = new DialogActionRow(
        {.cancelLabel = appTrStatic(dialog, "later"),
         .confirmLabel = appTrStatic(dialog, "update"),
         .onCancel = [guard] { if (guard) guard->dismiss(); },
         .onConfirm = [guard] { if (guard) guard->accept(true); },
         .confirmColor = AppColors::color(AppColors::accent),
         .busy = false},
        dialog->panel());
    dialog->contentLayout()->addWidget(row);
    const std::optional<QVariant> answer = co_await dialog->answer();
    // The link is opened after the dialog has been answered. No answer and a false one both skip
    // it.
    if (answer && answer->toBool())
        co_await AppVersionService::instance()._openUpdateUrl(updateUrl);
}

namespace {

// Shows the dialog of one decision, following a maintenance dialog that closed
// with the outcome that came after it. True when the user may go on.
QCoro::Task<bool> showOutcome(QPointer<QWidget> context, AppVersionDecision d, std::optional<QString> role)
{
    // For example, a maintenance decision whose retry yields updateRequired takes two passes: the
    // first shows the maintenance dialog and replaces d, the second shows the forced update and
    // returns its false.
    for (;;) {
        // Tested before the context, so an administrator goes on even when the screen is gone,
        // while others get false then.
        if (d.isAdmin)
            co_return true;
        if (!context)
            co_return false;
        switch (d.access) {
        case AppAccess::allowed:
            co_return true;
        case AppAccess::updateAvailable:
            co_await AppVersionDialogs::showOptionalUpdateDialog(context, d.updateUrl);
            // An optional update never holds the user back, whichever way its dialog was closed.
            co_return true;
        case AppAccess::updateRequired:
            co_return co_await AppVersionDialogs::showForceUpdateDialog(context, d.updateUrl,
                                                                        AppVersionService::versionLine(d));
        case AppAccess::maintenance: {
            const auto next = co_await runMaintenanceDialog(context, role);
            if (!next)
                co_return false;
            // The new decision is an administrator's or something other than maintenance, so the
            // next pass does not come back to this case. The break leaves only the switch; the
            // loop then runs again.
            d = *next;
            break;
        }
        }
    }
}

} // namespace

QCoro::Task<void> AppVersionDialogs::enforceDashboard(QWidget *context, std::optional<QString> role)
{
    QPointer<QWidget> guard = context;
    const AppVersionDecision d = co_await AppVersionService::instance().checkAccess(role);
    if (!guard || d.isAdmin)
        co_return;
    co_await showOutcome(guard, d, role);
}

QCoro::Task<bool> AppVersionDialogs::enforceLogin(QWidget *context, std::optional<QString> role)
{
    QPointer<QWidget> guard = context;
    const AppVersionDecision d = co_await AppVersionService::instance().checkAccess(role);
    // The order matters for a screen lost during the check: an administrator still gets true,
    // others false.
    if (d.isAdmin)
        co_return true;
    if (!guard)
        co_return false;
    co_return co_await showOutcome(guard, d, role);
}

} // namespace vk
