/*
 * Shows the provider's notes as searchable cards and starts the actions on them: open, pin, delete
 * and follow a link. Typing in the search field or a change in the provider makes NotesListModel
 * filter again and reset, and that reset calls rebuild, which updates the count and switches
 * between the cards and the empty message. Card signals carry row numbers, which are turned into
 * note copies at once because a reset can give a row to another note. Pin and delete run as
 * coroutines that may outlive the screen, so they check a QPointer before touching it again.
 */
#include "app/screens/notes/notes_screen.h"

#include "app/providers/auth_provider.h"
#include "app/providers/notes_provider.h"
#include "app/screens/notes/note_cards.h"
#include "app/screens/notes/note_editor_page.h"
#include "app/screens/notes/note_links.h"
#include "app/screens/shared/screen_kit.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/widgets/app_title_bar.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/icon_glyph.h"
#include "app/widgets/navigator.h"
#include "app/widgets/overlay_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {

constexpr char16_t kNoteIcon = 0xe06f;
// Used here for the glyph of the button that clears the search.
constexpr QRgb kUnpinned = 0xFF94A3B8;
constexpr QRgb kDanger = 0xFFEF4444;

} // namespace

QList<NoteModel> notesMatching(const QList<NoteModel> &notes, const QString &query)
{
    if (query.isEmpty())
        return notes;
    // Lower-casing both sides makes the search ignore case: "Milk" finds "Buy MILK". Spaces count,
    // so a query of one space keeps only notes that contain a space. A note with neither title nor
    // content matches no query except the empty one.
    const QString q = query.toLower();
    QList<NoteModel> out;
    for (const NoteModel &note : notes) {
        if ((note.title && note.title->toLower().contains(q)) || (note.content && note.content->toLower().contains(q)))
            out.append(note);
    }
    return out;
}

NotesListModel::NotesListModel(NotesProvider &notes, QObject *parent)
    : QAbstractListModel(parent)
    , m_notes(notes)
{
    // The provider is held by reference and has to outlive the model. The first fill below needs
    // no reset signals, as no view can be attached during construction.
    connect(&m_notes, &NotesProvider::changed, this, &NotesListModel::reload);
    m_shown = notesMatching(m_notes.notes(), m_query);
}

void NotesListModel::setQuery(const QString &query)
{
    m_query = query;
    reload();
}

void NotesListModel::reload()
{
    // The list may only change between the begin and end calls. A full reset invalidates every
    // model index, so row numbers kept from before it may now mean other notes.
    beginResetModel();
    m_shown = notesMatching(m_notes.notes(), m_query);
    endResetModel();
}

int NotesListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a note, and notes have no children.
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant NotesListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const NoteModel &note = m_shown[index.row()];
    switch (role) {
    case Qt::DisplayRole: return note.title.value_or(QString());
    case Qt::AccessibleTextRole: {
        // A missing title and an empty one are treated alike. With the untitled text "Untitled"
        // and the content "Buy milk" this reads "Untitled, Buy milk"; without content it is the
        // name alone. DisplayRole, in contrast, gives an empty string for such a note.
        const QString title = note.title.value_or(QString());
        const QString content = note.content.value_or(QString());
        const QString named = title.isEmpty() ? m_untitled : title;
        return content.isEmpty() ? named : named + QStringLiteral(", ") + content;
    }
    // A note without an id gives an invalid QVariant, which callers can tell apart from a real id.
    case noteIdRole: return note.id ? QVariant(*note.id) : QVariant();
    case pinnedRole: return note.pined == 1;
    default: return {};
    }
}

// ---- screen -----------------------------------------------------------------------

NotesScreen::NotesScreen(NotesProvider &notes, AuthProvider &auth, Options options, QWidget *parent)
    : QWidget(parent)
    , m_notes(notes)
    , m_auth(auth)
    , m_options(std::move(options))
    , m_model(new NotesListModel(notes, this))
{
    setObjectName(QStringLiteral("notesScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bar = new AppTitleBar({}, this);
    m_bar->setBack(AppTitleBar::Back::shown);
    if (m_options.onBack)
        m_bar->setOnBack(m_options.onBack);
    m_badge = new QLabel(this);
    m_badge->setObjectName(QStringLiteral("notesCount"));
    m_badge->setTextFormat(Qt::PlainText);
    m_badge->setStyleSheet(QStringLiteral("QLabel{color:white;background:rgba(255,255,255,60);border-radius:10px;padding:2px 10px;}"));
    m_bar->addWidget(m_badge);
    layout->addWidget(m_bar);

    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 12, 16, 8);
    auto *searchIcon = new QLabel(QString(QChar(AppIcons::search)), this);
    searchIcon->setFont(AppFonts::iconFont(20));
    searchRow->addWidget(searchIcon);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("notesSearch"));
    searchRow->addWidget(m_search, 1);
    m_clear = glyphButton(QStringLiteral("notesSearchClear"), AppIcons::close, 20, this);
    m_clear->setStyleSheet(QStringLiteral("QToolButton{color:%1;padding:2px;}").arg(QColor(kUnpinned).name()));
    m_clear->setFixedSize(32, 32);
    m_clear->hide();
    searchRow->addWidget(m_clear);
    layout->addLayout(searchRow);
    // This is the single path for search changes, whether typed or made by the clear button.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_clear->setVisible(!text.isEmpty());
        m_model->setQuery(text);
    });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        // clear() emits textChanged, which hides this button and resets the query. Focus is set
        // afterwards, so that it ends in the search field and not wherever hiding the button sends
        // it.
        m_search->clear();
        m_search->setFocus();
    });

    auto *body = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_cards = new NoteCardsView(body);
    m_cards->setObjectName(QStringLiteral("notesCards"));
    m_cards->setModel(m_model);
    // value(row) copies the note and gives a default-constructed one for a row out of range, so a
    // stale row does not read past the list.
    connect(m_cards, &NoteCardsView::openRequested, this, [this](int row) { openNoteEditor(m_model->shown().value(row)); });
    // A slot cannot await, so the coroutine is handed to detach. Its note parameter is a copy that
    // stays valid if the model resets meanwhile.
    connect(m_cards, &NoteCardsView::pinRequested, this,
            [this](int row) { detach(togglePin(m_model->shown().value(row)), QStringLiteral("Notes")); });
    connect(m_cards, &NoteCardsView::deleteRequested, this,
            [this](int row) { detach(confirmDelete(m_model->shown().value(row)), QStringLiteral("Notes")); });
    connect(m_cards, &NoteCardsView::linkActivated, this, &NotesScreen::openLinkOf);
    connect(m_cards, &NoteCardsView::menuRequested, this, &NotesScreen::showMenu);
    bodyLayout->addWidget(m_cards, 1);

    // Shares the body with the cards; rebuild shows one of the two and hides the other.
    m_empty = new QFrame(body);
    m_empty->setObjectName(QStringLiteral("notesEmpty"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(16, 24, 16, 24);
    auto *emptyIcon = new IconGlyph(kNoteIcon, 48, AppColors::color(AppColors::hint), m_empty);
    emptyLayout->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    m_emptyTitle = plainLabel(QStringLiteral("notesEmptyTitle"), m_empty, 16, true);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyTitle->setWordWrap(true);
    emptyLayout->addWidget(m_emptyTitle);
    m_emptyHint = plainLabel(QStringLiteral("notesEmptyHint"), m_empty);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    emptyLayout->addWidget(m_emptyHint);
    bodyLayout->addWidget(m_empty, 1, Qt::AlignTop);
    layout->addWidget(body, 1);

    m_add = new QToolButton(this);
    m_add->setObjectName(QStringLiteral("notesAdd"));
    m_add->setFont(AppFonts::iconFont(28));
    m_add->setText(QString(QChar(AppIcons::add)));
    m_add->setFocusPolicy(Qt::StrongFocus);
    // The radius is half of the 56 pixel side, which makes the button a circle.
    m_add->setStyleSheet(QStringLiteral("QToolButton{color:white;background:%1;border-radius:28px;min-width:56px;min-height:56px;}")
                             .arg(AppColors::color(AppColors::accent).name()));
    connect(m_add, &QToolButton::clicked, this, [this] { openNoteEditor(); });
    auto *fabRow = new QHBoxLayout;
    fabRow->setContentsMargins(16, 0, 16, 16);
    fabRow->addStretch(1);
    fabRow->addWidget(m_add);
    layout->addLayout(fabRow);

    // Slots run in the order they were connected. Coming after setModel, this lets the handlers
    // the view connected there deal with the reset before rebuild looks at its current index.
    connect(m_model, &QAbstractItemModel::modelReset, this, &NotesScreen::rebuild);
    // Each call places the second widget right after the first, so the chain has to be built from
    // front to back.
    setTabOrder(m_bar->backButton(), m_search);
    setTabOrder(m_search, m_clear);
    setTabOrder(m_clear, m_cards);
    setTabOrder(m_cards, m_add);
    retranslate();
    // The model was filled before the reset signal was connected, so the first count and
    // visibility have to be set by hand.
    rebuild();
}

void NotesScreen::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void NotesScreen::retranslate()
{
    m_bar->setTitle(appTr(this, "notes"));
    // Reads the title back from the bar, so it has to follow setTitle.
    setAccessibleName(m_bar->title());
    m_search->setPlaceholderText(appTr(this, "search_notes"));
    m_search->setAccessibleName(appTr(this, "search_notes"));
    m_clear->setAccessibleName(appTr(this, "close"));
    m_emptyTitle->setText(appTr(this, "no_notes"));
    m_emptyHint->setText(appTr(this, "tap_first_note"));
    m_add->setAccessibleName(appTr(this, "new_note"));
    m_add->setToolTip(appTr(this, "new_note"));
    m_badge->setAccessibleName(appTr(this, "notes"));
    m_cards->setAccessibleName(appTr(this, "notes"));
    // The text is needed twice: the delegate has it for the cards, the model for the accessible
    // text. The model's setter emits no signal, so the layout is requested explicitly once both
    // are set.
    m_cards->cardDelegate()->setUntitled(appTr(this, "untitled"));
    m_model->setUntitled(appTr(this, "untitled"));
    m_cards->doItemsLayout();
}

QList<NoteModel> NotesScreen::cards(int column) const
{
    QList<NoteModel> out;
    // columnRows gives model rows, so this follows the layout's split into columns and not the
    // plain list order.
    for (int row : m_cards->columnRows(column))
        out.append(m_model->shown().value(row));
    return out;
}

void NotesScreen::rebuild()
{
    // Counts the notes that match the search, not all notes held by the provider.
    const qsizetype shown = m_model->shown().size();
    m_badge->setText(QString::number(shown));
    m_cards->setVisible(shown > 0);
    m_empty->setVisible(shown == 0);
    // If the cards have keyboard focus but no current card, the first one becomes current so that
    // the keys have a starting point. While the user types in the search field the view has no
    // focus, and no card is picked.
    if (shown > 0 && !m_cards->currentIndex().isValid() && m_cards->hasFocus())
        m_cards->setCurrentIndex(m_model->index(0));
}

void NotesScreen::showMenu(int row, const QPoint &globalPos)
{
    if (row < 0 || row >= m_model->shown().size())
        return;
    // Copied because the menu stays open while the model may reset; the actions then still apply
    // to the note the menu was opened for.
    const NoteModel note = m_model->shown()[row];
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("noteMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *pin = menu->addAction(appTrStatic(this, "pin"), this,
                                   [this, note] { detach(togglePin(note), QStringLiteral("Notes")); });
    pin->setObjectName(QStringLiteral("noteMenu_pin"));
    pin->setCheckable(true);
    // addAction connects to triggered, which setChecked does not emit, so showing the current
    // state does not toggle the pin.
    pin->setChecked(note.pined == 1);
    QAction *del = menu->addAction(appTrStatic(this, "delete"), this,
                                   [this, note] { detach(confirmDelete(note), QStringLiteral("Notes")); });
    del->setObjectName(QStringLiteral("noteMenu_delete"));
    del->setProperty("destructive", true);
    // popup returns at once, unlike exec, so the menu must be on the heap; WA_DeleteOnClose frees
    // it when it closes.
    menu->popup(globalPos);
}

void NotesScreen::openLinkOf(int row, int piece)
{
    if (row < 0 || row >= m_model->shown().size())
        return;
    const NoteCardLayout layout = m_cards->layoutOf(row);
    // piece is an index into the pieces of this card's layout. openLink takes the piece by value,
    // so it does not depend on the local layout while the launch is pending.
    if (piece >= 0 && piece < layout.pieces().size())
        detach(openLink(this, layout.pieces()[piece]), QStringLiteral("Notes"));
}

void NotesScreen::openNoteEditor(std::optional<NoteModel> note)
{
    // The page is created only once a navigator is found, so none is left without an owner. An
    // empty optional opens the editor for a new note.
    if (auto *nav = Navigator::of(this))
        nav->push(new NoteEditorPage(m_notes, m_auth, std::move(note)));
}

QCoro::Task<void> NotesScreen::togglePin(NoteModel note)
{
    // Taken before the first suspension, because this may dangle once the coroutine resumes.
    // Success needs no step here: the list reloads when the provider emits changed.
    QPointer<NotesScreen> self(this);
    try {
        co_await m_notes.togglePinNote(note);
    } catch (const std::exception &) {
        if (self)
            AppToast::error(appTrStatic(self, "save_failed"), self);
    }
}

QCoro::Task<void> NotesScreen::confirmDelete(NoteModel note)
{
    QPointer<NotesScreen> self(this);
    ConfirmOptions options;
    options.title = appTr(this, "delete_note_q");
    options.message = appTr(this, "delete_note_msg");
    options.confirmLabel = appTr(this, "delete");
    options.confirmColor = QColor(kDanger);
    const bool confirmed = co_await showConfirmDialog(this, std::move(options));
    // self is tested first, since m_notes is a member and cannot be reached once the screen is
    // gone. A note without an id ends here too, even when confirmed, as there is nothing to name
    // to the provider.
    if (!self || !confirmed || !note.id)
        co_return;
    try {
        co_await m_notes.deleteNote(*note.id, note.userId);
    } catch (const std::exception &) {
        // The screen may also have closed during the deletion, so it is tested again; the error
        // then goes unshown.
        if (self)
            AppToast::error(appTrStatic(self, "delete_failed"), self);
    }
}

} // namespace vk
