/*
 * Edits one note, new or existing, and stores it through NotesProvider. The content sits in a
 * stack of two widgets: a label showing the text with live links, and a plain text field that
 * replaces it while typing; eventFilter switches between them, and the field holds the real text
 * throughout. Saving, pinning, deleting and sharing are coroutines, so each checks through a
 * QPointer that the page still exists before touching it after a wait. An empty m_note means
 * nothing is stored yet, and the m_stored fields hold the last stored state, which decides whether
 * going back has to save.
 */
#include "app/screens/notes/note_editor_page.h"

#include "app/providers/auth_provider.h"
#include "app/providers/notes_provider.h"
#include "app/screens/shared/screen_kit.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/widgets/app_title_bar.h"
#include "app/widgets/app_toast.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/share_sheet.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {

constexpr char16_t kPinIcon = 0xf10d;      // push pin
constexpr char16_t kShareIcon = 0xe80d;    // share
constexpr QRgb kPinnedColor = 0xFFF59E0B;
constexpr QRgb kHintColor = 0xFF94A3B8;

// A clock registered with Platform takes precedence over the system one, so every time this page
// stores can be controlled from one place.
qint64 nowMicros()
{
    if (auto clock = Platform::get<Clock>())
        return clock->nowMicros();
    return SystemClock().nowMicros();
}

QDateTime localNow()
{
    return QDateTime::fromMSecsSinceEpoch(nowMicros() / 1000);
}

// The date-time's plain text form with microseconds, as stored for created_at.
QString createdAtText()
{
    // The clock is read once, so the seconds and the fraction belong to the same instant. Qt's
    // date-time stops at milliseconds, hence the fraction is added by hand: 1700000000042137
    // leaves a remainder of 42137, which is padded to six digits and gives ".042137". Without the
    // padding it would read as a larger fraction.
    const qint64 micros = nowMicros();
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(micros / 1000);
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.")) + QStringLiteral("%1").arg(micros % 1'000'000, 6, 10, QChar(u'0'));
}

} // namespace

QString noteDateText(const QDateTime &local)
{
    // The locale is fixed, so the stored text does not vary with the interface language or the
    // system: 14:07 on 5 March 2024 becomes "05 Mar 2024, 02:07 PM".
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(local, QStringLiteral("dd MMM yyyy, hh:mm AP"));
}

NoteEditorPage::NoteEditorPage(NotesProvider &notes, AuthProvider &auth, std::optional<NoteModel> note, QWidget *parent)
    : QWidget(parent)
    , m_notes(notes)
    , m_auth(auth)
    , m_note(std::move(note))
{
    setObjectName(QStringLiteral("noteEditorPage"));
    // The baseline is trimmed because save and changedSinceStored work on trimmed text; otherwise
    // a note stored with outer spaces would count as changed as soon as it is opened.
    if (m_note) {
        m_storedTitle = m_note->title.value_or(QString()).trimmed();
        m_storedContent = m_note->content.value_or(QString()).trimmed();
        m_storedPin = m_note->pined;
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bar = new AppTitleBar({}, this);
    m_bar->setBack(AppTitleBar::Back::shown);
    layout->addWidget(m_bar);
    // Pin and delete need a stored note, so a page opened for a new one has neither button, and
    // code that uses them must allow for null.
    if (m_note) {
        m_pin = m_bar->addAction(kPinIcon, {}, [this] { detach(togglePin(), QStringLiteral("NoteEditor")); });
        m_pin->setObjectName(QStringLiteral("notePinButton"));
        m_delete = m_bar->addAction(AppIcons::deleteIcon, {}, [this] { detach(deleteNote(), QStringLiteral("NoteEditor")); });
        m_delete->setObjectName(QStringLiteral("noteDeleteButton"));
    }
    m_share = m_bar->addAction(kShareIcon, {}, [this] { detach(share(), QStringLiteral("NoteEditor")); });
    m_share->setObjectName(QStringLiteral("noteShareButton"));
    m_save = m_bar->addAction(AppIcons::check, {}, [this] { detach(save(true), QStringLiteral("NoteEditor")); });
    m_save->setObjectName(QStringLiteral("noteSaveButton"));

    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 12);
    body->setSpacing(8);
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("noteTitleField"));
    m_title->setFrame(false);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    if (m_note)
        m_title->setText(m_note->title.value_or(QString()));
    body->addWidget(m_title);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setObjectName(QStringLiteral("noteDivider"));
    body->addWidget(divider);

    m_contentStack = new QStackedWidget(this);
    m_contentStack->setObjectName(QStringLiteral("noteContentArea"));
    auto *scroll = new QScrollArea(m_contentStack);
    scroll->setObjectName(QStringLiteral("noteReadScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_readView = new QLabel(scroll);
    m_readView->setObjectName(QStringLiteral("noteReadView"));
    m_readView->setWordWrap(true);
    m_readView->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    m_readView->setTextFormat(Qt::RichText);
    m_readView->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_readView->setFocusPolicy(Qt::StrongFocus);
    m_readView->setCursor(Qt::IBeamCursor);
    m_readView->installEventFilter(this);
    // QLabel reports an empty link when the pointer leaves one, so m_hoveredLink is non-empty only
    // while the pointer is over a link. eventFilter relies on this to tell a click on a link from
    // a click on text.
    connect(m_readView, &QLabel::linkHovered, this, [this](const QString &link) { m_hoveredLink = link; });
    connect(m_readView, &QLabel::linkActivated, this, [this](const QString &link) {
        bool ok = false;
        // The link's first character is dropped and the rest read as an index into m_pieces: "#2"
        // opens piece 2. Text that is not a number, or an index outside the list, is ignored.
        const int index = link.mid(1).toInt(&ok);
        if (ok && index >= 0 && index < m_pieces.size())
            detach(openLink(this, m_pieces[index]), QStringLiteral("NoteEditor"));
    });
    scroll->setWidget(m_readView);
    // The read view has to be added first: showReadView selects it by index 0.
    m_contentStack->addWidget(scroll);
    m_content = new QPlainTextEdit(m_contentStack);
    m_content->setObjectName(QStringLiteral("noteContentField"));
    m_content->setFrameShape(QFrame::NoFrame);
    // Tab moves on instead of entering a tab character, and the focus loss then brings the read
    // view back.
    m_content->setTabChangesFocus(true);
    if (m_note)
        m_content->setPlainText(m_note->content.value_or(QString()));
    m_content->installEventFilter(this);
    m_contentStack->addWidget(m_content);
    body->addWidget(m_contentStack, 1);
    layout->addLayout(body, 1);

    setTabOrder(m_title, m_readView);
    // This reads the text from m_content, so it can run only once that field exists and is filled.
    refreshReadView();
    retranslate();
    if (!m_note)
        QTimer::singleShot(0, m_title, [title = m_title] { title->setFocus(); });
}

void NoteEditorPage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void NoteEditorPage::retranslate()
{
    m_bar->setTitle(appTr(this, m_note ? "edit_note" : "new_note"));
    setAccessibleName(m_bar->title());
    auto name = [](QToolButton *b, const QString &text) {
        if (!b)
            return;
        b->setToolTip(text);
        b->setAccessibleName(text);
    };
    name(m_pin, appTr(this, "pin"));
    name(m_delete, appTr(this, "delete"));
    name(m_share, appTr(this, "share"));
    name(m_save, appTr(this, "save"));
    m_title->setPlaceholderText(appTr(this, "title"));
    m_title->setAccessibleName(appTr(this, "title"));
    m_content->setPlaceholderText(appTr(this, "note_hint"));
    m_content->setAccessibleName(appTr(this, "note_hint"));
    m_readView->setAccessibleName(appTr(this, "note_hint"));
    // The read view may be showing the translated hint as its text, so it has to be built again
    // too.
    refreshReadView();
    refreshActions();
}

void NoteEditorPage::refreshActions()
{
    if (m_pin) {
        const bool pinned = m_note && m_note->pined == 1;
        m_pin->setStyleSheet(QStringLiteral("QToolButton{color:%1;padding:6px;}")
                                 .arg(pinned ? QColor(kPinnedColor).name() : QStringLiteral("white")));
        m_pin->setProperty("pinned", pinned);
    }
    m_save->setEnabled(!m_isSaving);
    m_save->setProperty("busy", m_isSaving);
}

void NoteEditorPage::refreshReadView()
{
    // Pieces and HTML are renewed together from the same text, since the links in the HTML are
    // resolved as positions in m_pieces.
    const QString text = m_content->toPlainText();
    m_pieces = splitLinks(text);
    // Assistive tools read the note itself, not only the view's name.
    m_readView->setAccessibleDescription(text);
    if (text.isEmpty())
        m_readView->setText(QStringLiteral("<span style=\"color:%1;\">%2</span>")
                                .arg(QColor(kHintColor).name(), appTr(this, "note_hint").toHtmlEscaped()));
    else
        m_readView->setText(linkedHtml(m_pieces));
}

void NoteEditorPage::startEditingContent()
{
    // The flag is set before focus moves, because eventFilter acts on the field's focus loss only
    // while it is set.
    m_isEditingContent = true;
    m_contentStack->setCurrentWidget(m_content);
    m_content->setFocus(Qt::OtherFocusReason);
}

void NoteEditorPage::showReadView()
{
    m_isEditingContent = false;
    refreshReadView();
    m_contentStack->setCurrentIndex(0);
}

bool NoteEditorPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_readView) {
        // A release over a link is left to the label, which then emits linkActivated; anywhere
        // else it opens the editor.
        if (event->type() == QEvent::MouseButtonRelease && m_hoveredLink.isEmpty()) {
            startEditingContent();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            auto *press = static_cast<QKeyEvent *>(event);
            const int key = press->key();
            // Shortcuts such as Ctrl+C stay with the label, and so do keys without printable text,
            // such as Tab and the arrows. Shift is allowed, as it belongs to typing capitals.
            const bool typed = !press->text().isEmpty() && press->text().at(0).isPrint()
                               && !(press->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
            if (typed) {
                // The key that switches to editing is the first one typed: it goes into
                // the note, at its end, like every key after it.
                startEditingContent();
                m_content->moveCursor(QTextCursor::End);
                QKeyEvent again(press->type(), key, press->modifiers(), press->text(), press->isAutoRepeat(),
                                press->count());
                QCoreApplication::sendEvent(m_content, &again);
                return true;
            }
            // With text selected, Enter is left to the label, which marks a link reached by
            // keyboard as a selection and opens it on Enter.
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !m_readView->hasSelectedText()) {
                startEditingContent();
                return true;
            }
        }
    } else if (watched == m_content && event->type() == QEvent::FocusOut && m_isEditingContent) {
        // Focus leaving to a dialog or another window keeps the editor.
        if (static_cast<QFocusEvent *>(event)->reason() != Qt::ActiveWindowFocusReason
            && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
            QTimer::singleShot(0, this, [this] {
                // The check waits for the event loop so that focus has settled; if it has come
                // back to the field by then, editing goes on.
                if (!m_content->hasFocus())
                    showReadView();
            });
    }
    return QWidget::eventFilter(watched, event);
}

void NoteEditorPage::keyPressEvent(QKeyEvent *event)
{
    // In the content field Enter belongs to the text, so it saves and closes only when focus is
    // elsewhere on the page.
    if (m_content->hasFocus()) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (!handleEnter(this, event, [this] { detach(save(true), QStringLiteral("NoteEditor")); }))
        QWidget::keyPressEvent(event);
}

bool NoteEditorPage::changedSinceStored() const
{
    // A new note counts as changed even when blank; save then finds nothing to store and returns
    // true.
    if (!m_note)
        return true;
    return m_title->text().trimmed() != m_storedTitle || m_content->toPlainText().trimmed() != m_storedContent
           || m_note->pined != m_storedPin;
}

void NoteEditorPage::closePage()
{
    // Pops only while this page is on top, since otherwise another page would be removed in its
    // place.
    if (auto *nav = Navigator::of(this); nav && nav->top() == this)
        nav->pop();
}

QCoro::Task<bool> NoteEditorPage::handleBack()
{
    // save and deleteNote set m_isClosing before closing, so a page on its way out is not saved
    // again, which after a delete would write to a note already removed.
    if (m_isClosing)
        co_return true;
    // Leaving an unchanged note stores nothing.
    if (!changedSinceStored())
        co_return true;
    QPointer<NoteEditorPage> self(this);
    const bool stored = co_await save(false);
    if (!self)
        co_return false;
    co_return stored;
}

QCoro::Task<bool> NoteEditorPage::save(bool andClose)
{
    const QString title = m_title->text().trimmed();
    const QString content = m_content->toPlainText().trimmed();
    if (title.isEmpty() && content.isEmpty()) {
        if (andClose) {
            m_isClosing = true;
            closePage();
        }
        co_return true;
    }
    // One save runs at a time. Two overlapping saves of a new note would both find m_note empty
    // and add it twice. The disabled button alone is not enough, because Enter and going back also
    // lead here.
    if (m_isSaving)
        co_return true;
    m_isSaving = true;
    refreshActions();

    const QString noteDate = noteDateText(localNow());
    QPointer<NoteEditorPage> self(this);
    bool stored = true;
    try {
        if (!m_note) {
            NoteModel fresh;
            const auto &user = m_auth.currentUser();
            // Without a current user, or one with an id, the note is stored under user 1.
            fresh.userId = user && user->id ? *user->id : 1;
            fresh.title = title;
            fresh.content = content;
            fresh.noteDate = noteDate;
            fresh.pined = 0;
            fresh.syncStatus = QStringLiteral("pending_insert");
            fresh.createdAt = createdAtText();
            const qint64 id = co_await m_notes.addNote(fresh);
            if (self) {
                // Later saves of this page update the stored note instead of adding another.
                fresh.id = id;
                m_note = fresh;
            }
        } else {
            // The update works on a copy, and m_note takes it over only after success, so a failed
            // save leaves the page's note as it was.
            NoteModel changed = m_note->copyWith(NoteChanges{.title = title, .content = content, .noteDate = noteDate});
            co_await m_notes.updateNote(changed);
            if (self)
                m_note = changed;
        }
    } catch (const std::exception &) {
        stored = false;
    }
    // The page may have been destroyed during the wait; the result is still returned, but no
    // member may be touched from here on.
    if (!self)
        co_return stored;
    m_isSaving = false;
    refreshActions();
    if (!stored) {
        AppToast::error(appTrStatic(this, "save_failed"), this);
        co_return false;
    }
    // These are the texts taken before the wait, not what the fields hold now, so anything typed
    // during the save still counts as changed.
    m_storedTitle = title;
    m_storedContent = content;
    m_storedPin = m_note->pined;
    if (andClose) {
        m_isClosing = true;
        closePage();
    }
    co_return true;
}

QCoro::Task<void> NoteEditorPage::togglePin()
{
    if (!m_note)
        co_return;
    QPointer<NoteEditorPage> self(this);
    // The copy fixes the state the toggle starts from, and the new value is worked out from it
    // after the wait: 1 becomes 0, anything else becomes 1.
    NoteModel current = *m_note;
    bool ok = true;
    try {
        co_await m_notes.togglePinNote(current);
    } catch (const std::exception &) {
        ok = false;
    }
    if (!self)
        co_return;
    if (!ok) {
        AppToast::error(appTrStatic(this, "save_failed"), this);
        co_return;
    }
    m_note->pined = current.pined == 1 ? 0 : 1;
    // The pin is stored already; the page's later saves carry it.
    m_storedPin = m_note->pined;
    refreshActions();
}

QCoro::Task<void> NoteEditorPage::deleteNote()
{
    if (!m_note || !m_note->id)
        co_return;
    QPointer<NoteEditorPage> self(this);
    bool ok = true;
    try {
        co_await m_notes.deleteNote(*m_note->id, m_note->userId);
    } catch (const std::exception &) {
        ok = false;
    }
    if (!self)
        co_return;
    if (!ok) {
        AppToast::error(appTrStatic(this, "delete_failed"), this);
        co_return;
    }
    m_isClosing = true;
    closePage();
}

QCoro::Task<void> NoteEditorPage::share()
{
    // Shares what the fields hold now, whether saved or not. Title "Milk" with content "2 litres"
    // is sent as the two separated by a blank line; with no title, the content goes alone under
    // the subject "Note".
    const QString title = m_title->text().trimmed();
    const QString content = m_content->toPlainText().trimmed();
    if (title.isEmpty() && content.isEmpty())
        co_return;
    auto sheet = Platform::get<ShareSheet>();
    if (!sheet)
        co_return;
    ShareRequest request;
    request.text = title.isEmpty() ? content : title + QStringLiteral("\n\n") + content;
    request.subject = title.isEmpty() ? QStringLiteral("Note") : title;
    QPointer<NoteEditorPage> self(this);
    ShareOutcome outcome = co_await sheet->share(std::move(request));
    // Only a failure is reported; any other outcome, such as the user dismissing the sheet, passes
    // silently.
    if (self && outcome.status == ShareStatus::Failed)
        AppToast::error(appTrStatic(this, "share_failed"), this);
}

} // namespace vk
