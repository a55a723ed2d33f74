/*
 * Builds the form that composes a push message and sends it either to the public topic or, one
 * device token after another, to picked users. The flags, the user lists and the set of selected
 * emails hold the state; refresh() turns it into captions, visibility and enabled buttons, so a
 * change to the flags or the selection is followed by refresh(). _fetchUsers loads the users that
 * have a token, the search box filters them for display, and _handleSend checks the input, sends
 * and reports. Both coroutines test their QPointer again after waiting, because the screen can be
 * destroyed meanwhile.
 */
#include "app/screens/admin/admin_notification_sender_screen.h"

#include "app/providers/app_scope.h"
#include "app/screens/admin/admin_common.h"
#include "app/screens/shared/screen_kit.h"
#include "app/services/admin_notification_service.h"
#include "app/theme/app_colors.h"
#include "app/utils/diagnostics.h"
#include "app/utils/async.h"
#include "app/widgets/app_title_bar.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/overlay_dialog.h"
#include "app/widgets/progress_ring.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {

const QString kToken = QStringLiteral("device_token");
// Also the key of the selection: m_selected holds emails, not list positions, so it survives
// filtering.
const QString kEmail = QStringLiteral("email");
const QString kName = QStringLiteral("name");
// The values are page indexes of m_userViews, so the constructor has to add its pages in this
// order.
enum UserView { usersLoadingView, usersListView, usersNoneView };

// A missing token, one made of blanks and the literal text null are refused alike; two spaces, for
// example, trim to nothing.
bool hasToken(const RowMap &row)
{
    const std::optional<QString> token = admin::text(row, kToken);
    return token && !token->trimmed().isEmpty() && *token != u"null";
}

// Hands back two things: the frame as result and, through column, the layout inside it. That
// layout is installed on the frame, so column->parentWidget() gives the caller the frame again.
QFrame *card(const QString &objectName, const QString &title, QWidget *parent, QVBoxLayout *&column)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setProperty("vkRole", QStringLiteral("card"));
    column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 16, 16, 16);
    QLabel *heading = plainLabel(objectName + QStringLiteral("Title"), frame, 15, true);
    heading->setText(title);
    column->addWidget(heading);
    return frame;
}

QLineEdit *lineField(const QString &objectName, const QString &label, const QString &hint, QWidget *parent,
                     QVBoxLayout *column)
{
    QLabel *caption = plainLabel(objectName + QStringLiteral("Label"), parent, 12, true);
    caption->setText(label);
    column->addWidget(caption);
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setAccessibleName(label);
    edit->setPlaceholderText(hint);
    caption->setBuddy(edit);
    column->addWidget(edit);
    return edit;
}

// Suspends until the dialog is answered, so whoever awaits it continues after the message is
// closed.
QCoro::Task<void> showFailure(QPointer<QWidget> context, QString message)
{
    auto *dialog = new OverlayDialog(context);
    dialog->setObjectName(QStringLiteral("sendFailedDialog"));
    dialog->setAccessibleName(QStringLiteral("Sending Failed"));
    dialog->addTitle(QStringLiteral("Sending Failed"));
    dialog->addMessage(message)->setObjectName(QStringLiteral("sendFailedMessage"));
    auto *ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("sendFailedOk"));
    ok->setAccessibleName(ok->text());
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog] { dialog->accept(); });
    dialog->contentLayout()->addWidget(ok, 0, Qt::AlignTrailing);
    auto waiting = dialog->answer();
    co_await std::move(waiting);
}

} // namespace

// Without administrator rights the constructor returns early with the refusal view, and the form
// pointers stay null. refresh() and fillList() use these pointers unchecked, which is why
// _fetchUsers and _handleSend test m_authorized before anything else.
AdminNotificationSenderScreen::AdminNotificationSenderScreen(AppScope &scope, QString serviceAccountJson,
                                                             AdminOptions options, QWidget *parent)
    : QWidget(parent)
    , m_scope(scope)
    , m_document(std::move(serviceAccountJson))
    , m_options(std::move(options))
    , m_authorized(admin::isAdmin(scope.auth().currentUser()))
{
    m_bar = admin::setUpPage(this, QStringLiteral("adminNotificationSenderScreen"));
    // The cast is unchecked and relies on setUpPage having given the page a QVBoxLayout.
    auto *outer = static_cast<QVBoxLayout *>(layout());
    m_bar->setTitle(m_authorized ? QStringLiteral("Admin Notifier") : QString());
    if (!m_authorized) {
        outer->addWidget(admin::notAuthorizedView(this), 1);
        return;
    }
    m_barRing = new ProgressRing(Qt::white, 20, m_bar);
    m_bar->addWidget(m_barRing);
    m_sendIcon = m_bar->addAction(0xe163, QStringLiteral("Send Notification"),
                                  [this] { detach(_handleSend(this), QStringLiteral("AdminNotificationSender")); });
    m_sendIcon->setObjectName(QStringLiteral("senderSendIcon"));

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    QVBoxLayout *details = nullptr;
    column->addWidget(card(QStringLiteral("senderDetails"), QStringLiteral("Notification Details"), content, details));
    QWidget *detailsCard = details->parentWidget();
    m_title = lineField(QStringLiteral("senderTitle"), QStringLiteral("Title"), QStringLiteral("e.g. System Update"),
                        detailsCard, details);
    QLabel *bodyCaption = plainLabel(QStringLiteral("senderBodyLabel"), detailsCard, 12, true);
    bodyCaption->setText(QStringLiteral("Message Body"));
    details->addWidget(bodyCaption);
    m_body = new QPlainTextEdit(detailsCard);
    m_body->setObjectName(QStringLiteral("senderBody"));
    m_body->setAccessibleName(QStringLiteral("Message Body"));
    // A fixed English sentence: its "..." stays at its end in a right-to-left field.
    m_body->setPlaceholderText(leftToRightIn(this, QStringLiteral("Enter your notification message here...")));
    m_body->setTabChangesFocus(true);
    m_body->setFixedHeight(m_body->fontMetrics().lineSpacing() * 3 + 16);
    bodyCaption->setBuddy(m_body);
    details->addWidget(m_body);
    m_image = lineField(QStringLiteral("senderImage"), QStringLiteral("Image URL (Optional)"),
                        QStringLiteral("https://example.com/picture.jpg"), detailsCard, details);
    m_link = lineField(QStringLiteral("senderLink"), QStringLiteral("Launch URL (Optional)"),
                       QStringLiteral("https://example.com"), detailsCard, details);

    QVBoxLayout *audience = nullptr;
    column->addWidget(card(QStringLiteral("senderAudience"), QStringLiteral("Target Audience"), content, audience));
    QWidget *audienceCard = audience->parentWidget();
    m_broadcastSwitch = new QCheckBox(QStringLiteral("Broadcast to ALL users via public topic"), audienceCard);
    m_broadcastSwitch->setObjectName(QStringLiteral("senderBroadcast"));
    m_broadcastSwitch->setAccessibleName(QStringLiteral("Target Audience"));
    // Set before the signal is connected: the slot calls refresh(), which needs widgets that are
    // built further down. The value matches the initial m_broadcast.
    m_broadcastSwitch->setChecked(true);
    audience->addWidget(m_broadcastSwitch);
    m_caption = plainLabel(QStringLiteral("senderAudienceCaption"), audienceCard, 12);
    audience->addWidget(m_caption);
    connect(m_broadcastSwitch, &QCheckBox::toggled, this, [this](bool on) {
        m_broadcast = on;
        refresh();
    });

    m_selection = new QWidget(audienceCard);
    auto *selection = new QVBoxLayout(m_selection);
    selection->setContentsMargins(0, 0, 0, 0);
    m_search = new QLineEdit(m_selection);
    m_search->setObjectName(QStringLiteral("senderSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search users by name or email..."));
    m_search->setAccessibleName(m_search->placeholderText());
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, &AdminNotificationSenderScreen::_onSearchChanged);
    selection->addWidget(m_search);
    auto *usersHost = new QWidget(m_selection);
    m_userViews = new QStackedLayout(usersHost);
    auto *ringHolder = new QWidget(usersHost);
    auto *ringColumn = new QVBoxLayout(ringHolder);
    ringColumn->addWidget(new ProgressRing(AppColors::color(AppColors::accent), 28, ringHolder), 0, Qt::AlignCenter);
    m_userViews->addWidget(ringHolder);
    auto *listHolder = new QWidget(usersHost);
    auto *listColumn = new QVBoxLayout(listHolder);
    listColumn->setContentsMargins(0, 0, 0, 0);
    auto *countLine = new QHBoxLayout;
    m_selectedCount = plainLabel(QStringLiteral("senderSelectedCount"), listHolder, 13, true);
    countLine->addWidget(m_selectedCount, 1);
    m_selectAll = linkButton(QStringLiteral("senderSelectAll"), listHolder);
    connect(m_selectAll, &QPushButton::clicked, this, [this] { toggleAll(); });
    countLine->addWidget(m_selectAll);
    listColumn->addLayout(countLine);
    m_list = new QListWidget(listHolder);
    m_list->setObjectName(QStringLiteral("senderUsers"));
    m_list->setAccessibleName(QStringLiteral("Select Users"));
    m_list->setMinimumHeight(220);
    // The signal comes for any change to an item, not just its check box, hence fillList() blocks
    // it. The email under Qt::UserRole tells which user was ticked.
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        const QString email = item->data(Qt::UserRole).toString();
        if (item->checkState() == Qt::Checked)
            m_selected.insert(email);
        else
            m_selected.remove(email);
        refresh();
    });
    listColumn->addWidget(m_list);
    m_userViews->addWidget(listHolder);
    QLabel *none = plainLabel(QStringLiteral("senderNoUsers"), usersHost, 13);
    none->setText(QStringLiteral("No users have active device tokens."));
    none->setAlignment(Qt::AlignCenter);
    m_userViews->addWidget(none);
    selection->addWidget(usersHost);
    audience->addWidget(m_selection);

    m_send = new BusyButton(QStringLiteral("senderSend"), content);
    connect(m_send, &QPushButton::clicked, this,
            [this] { detach(_handleSend(this), QStringLiteral("AdminNotificationSender")); });
    column->addWidget(m_send);
    column->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    refresh();
    // A broadcast can already be sent while this read is still running.
    detach(_fetchUsers(this), QStringLiteral("AdminNotificationSender"));
}

// Derives what is shown from the flags and the user sets without changing them. The list items are
// not touched here; their ticks come from fillList().
void AdminNotificationSenderScreen::refresh()
{
    m_caption->setText(m_broadcast ? QStringLiteral("Broadcast to ALL users via public topic")
                                   : QStringLiteral("Target specific individual users"));
    m_caption->setStyleSheet(m_broadcast ? QStringLiteral("color: #64748B;") : QStringLiteral("color: #6366F1;"));
    m_selection->setVisible(!m_broadcast);
    // Loading is tested before emptiness, otherwise the notice that nobody has a token would show
    // before the first answer.
    m_userViews->setCurrentIndex(m_usersLoading ? usersLoadingView
                                                : (m_allUsers.isEmpty() ? usersNoneView : usersListView));
    m_selectedCount->setText(QStringLiteral("Select Users (") + QString::number(m_selected.size()) + u')');
    // Counts are compared with the full list, not the filtered one: if a search shows 4 of 10
    // users, ticking just these 4 leaves the button at Select All.
    const bool all = m_selected.size() == m_allUsers.size();
    m_selectAll->setText(all ? QStringLiteral("Deselect All") : QStringLiteral("Select All"));
    m_selectAll->setAccessibleName(m_selectAll->text());
    m_barRing->setVisible(m_sending);
    m_sendIcon->setVisible(!m_sending);
    const QString label = m_sending ? QStringLiteral("Processing...")
                          : m_broadcast ? QStringLiteral("Broadcast to Everyone")
                                        : QStringLiteral("Send to Selected (") + QString::number(m_selected.size()) + u')';
    m_send->setLabel(leftToRightIn(this, label));
    m_send->setAccessibleName(label);
    m_send->setEnabled(!m_sending && (m_broadcast || !m_selected.isEmpty()));
}

void AdminNotificationSenderScreen::fillList()
{
    // Without the blocker, setData() would raise itemChanged while the new item is still unticked;
    // the slot would then remove the email from m_selected, and the tick restored below would be
    // lost.
    const QSignalBlocker block(m_list);
    m_list->clear();
    for (const RowMap &row : m_shownUsers) {
        const QString email = admin::textOrEmpty(row, kEmail);
        auto *item = new QListWidgetItem(admin::text(row, kName).value_or(QStringLiteral("Unnamed User")) + u'\n' + email,
                                         m_list);
        item->setData(Qt::UserRole, email);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(m_selected.contains(email) ? Qt::Checked : Qt::Unchecked);
    }
}

// Works on m_allUsers, so users hidden by the search are included. A partial selection is
// completed first: with 3 of 10 picked, one click selects 10 and the next clears them.
void AdminNotificationSenderScreen::toggleAll()
{
    if (m_selected.size() == m_allUsers.size()) {
        m_selected.clear();
    } else {
        for (const RowMap &row : m_allUsers)
            m_selected.insert(admin::textOrEmpty(row, kEmail));
    }
    // The item signals are blocked during the refill, so the count and the buttons need the
    // separate refresh().
    fillList();
    refresh();
}

// Filters from m_allUsers, so shortening the text brings users back. The selection is left alone:
// a ticked user who drops out of view still counts and still gets the message.
void AdminNotificationSenderScreen::_onSearchChanged(const QString &text)
{
    // Typing " Ann " looks for "ann" and finds Joanna as well; blanks alone show the whole list.
    const QString query = text.toLower().trimmed();
    m_shownUsers.clear();
    for (const RowMap &row : m_allUsers)
        if (query.isEmpty() || admin::textOrEmpty(row, kName).toLower().contains(query)
            || admin::textOrEmpty(row, kEmail).toLower().contains(query))
            m_shownUsers.append(row);
    fillList();
}

// Static and guarded by a QPointer, because a member coroutine would go on using a dangling this
// if the screen were destroyed during the read. A reply without rows is handled as an empty table.
QCoro::Task<void> AdminNotificationSenderScreen::_fetchUsers(QPointer<AdminNotificationSenderScreen> self)
{
    if (!self || !self->m_authorized)
        co_return;
    self->m_usersLoading = true;
    self->refresh();
    try {
        auto reading = self->m_options.read(self->m_scope, QStringLiteral("users"));
        RowsReply reply = co_await std::move(reading);
        RowList rows = reply.rows.value_or(RowList{});
        // Runs on the raw rows before they reach the screen's lists.
        admin::dropVerifiers(rows);
        RowList withToken;
        for (RowMap &row : rows)
            if (hasToken(row))
                withToken.append(std::move(row));
        admin::sortByName(withToken);
        if (self) {
            // Copied first, moved second: after the move withToken can no longer supply the rows.
            self->m_allUsers = withToken;
            self->m_shownUsers = std::move(withToken);
            self->fillList();
        }
    } catch (const std::exception &e) {
        // A failed read is logged here, and the lists keep what they had before.
        diag(QStringLiteral("[AdminNotificationSender] Error fetching users: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    // Reached after success and after a caught error alike, so the loading ring does not stay up.
    self->m_usersLoading = false;
    self->refresh();
}

QCoro::Task<void> AdminNotificationSenderScreen::_handleSend(QPointer<AdminNotificationSenderScreen> self)
{
    // The bar icon and the button both start this coroutine; the m_sending test makes a second
    // start end at once while the first is still waiting.
    if (!self || !self->m_authorized || self->m_sending)
        co_return;
    const QString title = self->m_title->text().trimmed();
    const QString body = self->m_body->toPlainText().trimmed();
    const QString image = self->m_image->text().trimmed();
    const QString link = self->m_link->text().trimmed();
    if (title.isEmpty() || body.isEmpty()) {
        AppToast::warning(QStringLiteral("Please enter title and body."), self);
        co_return;
    }
    // Fixed for this run, since the switch can still be flipped while messages are going out.
    const bool broadcast = self->m_broadcast;
    if (!broadcast && self->m_selected.isEmpty()) {
        AppToast::warning(QStringLiteral("Please select at least one user."), self);
        co_return;
    }
    self->m_sending = true;
    self->refresh();
    // Copies held by the coroutine, because the sends below go on after a wait without looking at
    // self.
    const QString document = self->m_document;
    const std::optional<PushEndpoints> endpoints = self->m_options.pushEndpoints;
    int sent = 0;
    int failed = 0;
    std::optional<QString> lastError;
    bool broadcastSent = false;
    try {
        if (broadcast) {
            const FcmSendResult result =
                co_await AdminNotificationService::sendToAll(title, body, image, link, document, endpoints);
            broadcastSent = result.success;
            if (!result.success) {
                failed = 1;
                lastError = result.message;
            }
        } else {
            // Collected before the first wait, while self is known to be valid. A token shared by
            // two selected rows is taken once, so that device gets one message.
            QStringList tokens;
            for (const RowMap &row : self->m_allUsers) {
                const QString token = admin::textOrEmpty(row, kToken);
                if (self->m_selected.contains(admin::textOrEmpty(row, kEmail)) && !token.isEmpty()
                    && !tokens.contains(token))
                    tokens << token;
            }
            // A refused token does not stop the rest: of 5 tokens with 2 refused, sent ends at 3,
            // failed at 2, and lastError holds the message of the later refusal.
            for (const QString &token : tokens) {
                const FcmSendResult result =
                    co_await AdminNotificationService::sendToUser(title, body, image, link, document, token, endpoints);
                if (result.success) {
                    ++sent;
                } else {
                    ++failed;
                    lastError = result.message;
                }
            }
        }
    } catch (const std::exception &e) {
        diag(QStringLiteral("[AdminNotificationSender] Send error: ") + QString::fromUtf8(e.what()));
        lastError = QString::fromUtf8(e.what());
    }
    // Sending carries on without the screen; just the report is skipped.
    if (!self)
        co_return;
    self->m_sending = false;
    self->refresh();
    // A topic reaches devices the list cannot count: no number is made up for it.
    if (broadcastSent)
        AppToast::success(QStringLiteral("Notification sent to all users."), self);
    // sent counts individual tokens alone, so this branch does not run after a broadcast.
    if (sent > 0) {
        AppToast::success(QStringLiteral("Successfully sent to ") + QString::number(sent) + QStringLiteral(" target(s)."),
                          self);
        // Emptied before the new read, so that the list it refills comes up without ticks.
        self->m_selected.clear();
        self->refresh();
        detach(_fetchUsers(self), QStringLiteral("AdminNotificationSender"));
    }
    // Can follow the success toast in the same run: with 3 sent and 2 failed the user sees both.
    if (failed > 0) {
        QString message;
        if (lastError)
            message = QStringLiteral("Failed: ") + *lastError;
        else
            message = QStringLiteral("Failed to send to ") + QString::number(failed) + QStringLiteral(" target(s).");
        co_await showFailure(self.data(), message);
    }
}

} // namespace vk
