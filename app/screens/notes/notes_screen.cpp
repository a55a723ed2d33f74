#include "app/screens/notes/notes_screen.h"

#include "app/providers/auth_provider.h"
#include "app/providers/notes_provider.h"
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
#include "app/widgets/elided_label.h"
#include "app/widgets/navigator.h"
#include "app/widgets/overlay_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {

constexpr char16_t kPinIcon = 0xf10d;
constexpr char16_t kNoteIcon = 0xe06f;
constexpr QRgb kPinned = 0xFFF59E0B;
constexpr QRgb kUnpinned = 0xFF94A3B8;
constexpr QRgb kPinnedBorder = 0xFFFCD34D;
constexpr QRgb kBorder = 0xFFE2E8F0;
constexpr QRgb kDanger = 0xFFEF4444;
constexpr QRgb kSlate = 0xFF475569;

QToolButton *iconButton(const QString &name, char16_t icon, QRgb color, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setFont(AppFonts::iconFont(20));
    b->setText(QString(QChar(icon)));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setStyleSheet(QStringLiteral("QToolButton{color:%1;padding:2px;}").arg(QColor(color).name()));
    return b;
}

} // namespace

QList<NoteModel> notesMatching(const QList<NoteModel> &notes, const QString &query)
{
    if (query.isEmpty())
        return notes;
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
    beginResetModel();
    m_shown = notesMatching(m_notes.notes(), m_query);
    endResetModel();
}

int NotesListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant NotesListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const NoteModel &note = m_shown[index.row()];
    switch (role) {
    case Qt::DisplayRole: return note.title.value_or(QString());
    case noteIdRole: return note.id ? QVariant(*note.id) : QVariant();
    case pinnedRole: return note.pined == 1;
    default: return {};
    }
}

// ---- card -------------------------------------------------------------------------

NoteCard::NoteCard(const NoteModel &note, QWidget *parent)
    : QFrame(parent)
    , m_note(note)
{
    setObjectName(QStringLiteral("noteCard"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(80);
    setMaximumHeight(300);
    const bool pinned = note.pined == 1;
    setProperty("pinned", pinned);
    setStyleSheet(QStringLiteral("vk--NoteCard{background:white;border:%1px solid %2;border-radius:12px;}")
                      .arg(pinned ? QStringLiteral("1.5") : QStringLiteral("1"),
                           QColor(pinned ? kPinnedBorder : kBorder).name()));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 8, 8);
    layout->setSpacing(6);
    auto *top = new QHBoxLayout;
    m_title = new ElidedLabel({}, this);
    m_title->setObjectName(QStringLiteral("noteCardTitle"));
    m_title->setMaxLines(2);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    top->addWidget(m_title, 1);
    m_pin = iconButton(QStringLiteral("noteCardPin"), kPinIcon, pinned ? kPinned : kUnpinned, this);
    connect(m_pin, &QToolButton::clicked, this, &NoteCard::pinTapped);
    top->addWidget(m_pin, 0, Qt::AlignTop);
    layout->addLayout(top);

    const QString content = note.content.value_or(QString());
    if (!content.isEmpty()) {
        m_content = new QLabel(this);
        m_content->setObjectName(QStringLiteral("noteCardContent"));
        m_content->setTextFormat(Qt::RichText);
        m_content->setWordWrap(true);
        m_content->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        m_content->setStyleSheet(QStringLiteral("color:%1;").arg(QColor(kSlate).name()));
        const QList<LinkPiece> pieces = splitLinks(content);
        m_content->setText(linkedHtml(pieces));
        m_content->setMaximumHeight(m_content->fontMetrics().lineSpacing() * 6);
        m_content->setAccessibleName(content);
        connect(m_content, &QLabel::linkHovered, this, [this](const QString &link) { m_hoveredLink = link; });
        connect(m_content, &QLabel::linkActivated, this, [this, pieces](const QString &link) {
            bool ok = false;
            const int i = link.mid(1).toInt(&ok);
            if (ok && i >= 0 && i < pieces.size())
                detach(openLink(this, pieces[i]), QStringLiteral("Notes"));
        });
        layout->addWidget(m_content);
    }
    layout->addStretch(1);

    auto *bottom = new QHBoxLayout;
    auto *date = new ElidedLabel(note.noteDate.value_or(QString()), this);
    date->setObjectName(QStringLiteral("noteCardDate"));
    date->setMaxLines(1);
    bottom->addWidget(date, 1);
    m_delete = iconButton(QStringLiteral("noteCardDelete"), AppIcons::deleteIcon, kDanger, this);
    connect(m_delete, &QToolButton::clicked, this, &NoteCard::deleteTapped);
    bottom->addWidget(m_delete);
    layout->addLayout(bottom);
    retranslate();
}

void NoteCard::retranslate()
{
    const QString title = m_note.title.value_or(QString());
    m_title->setText(title.isEmpty() ? appTr(this, "untitled") : title);
    setAccessibleName(m_title->text());
    m_pin->setAccessibleName(appTr(this, "pin"));
    m_pin->setToolTip(appTr(this, "pin"));
    m_delete->setAccessibleName(appTr(this, "delete"));
    m_delete->setToolTip(appTr(this, "delete"));
}

void NoteCard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QFrame::changeEvent(event);
}

void NoteCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT opened();
    QFrame::mouseReleaseEvent(event);
}

void NoteCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Q_EMIT opened();
        return;
    }
    QFrame::keyPressEvent(event);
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
    m_clear = iconButton(QStringLiteral("notesSearchClear"), AppIcons::close, kUnpinned, this);
    m_clear->hide();
    searchRow->addWidget(m_clear);
    layout->addLayout(searchRow);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_clear->setVisible(!text.isEmpty());
        m_model->setQuery(text);
    });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_search->clear();
        m_search->setFocus();
    });

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("notesScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 4, 16, 80);
    m_columns = new QWidget(content);
    auto *columns = new QHBoxLayout(m_columns);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(12);
    m_left = new QVBoxLayout;
    m_right = new QVBoxLayout;
    columns->addLayout(m_left, 1);
    columns->addLayout(m_right, 1);
    contentLayout->addWidget(m_columns);

    m_empty = new QFrame(content);
    m_empty->setObjectName(QStringLiteral("notesEmpty"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    auto *emptyIcon = new QLabel(QString(QChar(kNoteIcon)), m_empty);
    emptyIcon->setFont(AppFonts::iconFont(48));
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyIcon);
    m_emptyTitle = plainLabel(QStringLiteral("notesEmptyTitle"), m_empty, 16, true);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyTitle);
    m_emptyHint = plainLabel(QStringLiteral("notesEmptyHint"), m_empty);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyHint);
    contentLayout->addWidget(m_empty);
    contentLayout->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    m_add = new QToolButton(this);
    m_add->setObjectName(QStringLiteral("notesAdd"));
    m_add->setFont(AppFonts::iconFont(28));
    m_add->setText(QString(QChar(AppIcons::add)));
    m_add->setFocusPolicy(Qt::StrongFocus);
    m_add->setStyleSheet(QStringLiteral("QToolButton{color:white;background:%1;border-radius:28px;min-width:56px;min-height:56px;}")
                             .arg(AppColors::color(AppColors::accent).name()));
    connect(m_add, &QToolButton::clicked, this, [this] { openNoteEditor(); });
    auto *fabRow = new QHBoxLayout;
    fabRow->setContentsMargins(16, 0, 16, 16);
    fabRow->addStretch(1);
    fabRow->addWidget(m_add);
    layout->addLayout(fabRow);

    connect(m_model, &QAbstractItemModel::modelReset, this, &NotesScreen::rebuild);
    setTabOrder(m_search, m_clear);
    retranslate();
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
    setAccessibleName(m_bar->title());
    m_search->setPlaceholderText(appTr(this, "search_notes"));
    m_search->setAccessibleName(appTr(this, "search_notes"));
    m_clear->setAccessibleName(appTr(this, "close"));
    m_emptyTitle->setText(appTr(this, "no_notes"));
    m_emptyHint->setText(appTr(this, "tap_first_note"));
    m_add->setAccessibleName(appTr(this, "new_note"));
    m_add->setToolTip(appTr(this, "new_note"));
    m_badge->setAccessibleName(appTr(this, "notes"));
}

QList<NoteCard *> NotesScreen::cards(int column) const
{
    QVBoxLayout *layout = column == 0 ? m_left : m_right;
    QList<NoteCard *> out;
    for (int i = 0; i < layout->count(); ++i)
        if (auto *card = qobject_cast<NoteCard *>(layout->itemAt(i)->widget()))
            out.append(card);
    return out;
}

void NotesScreen::rebuild()
{
    for (QVBoxLayout *column : {m_left, m_right}) {
        while (QLayoutItem *item = column->takeAt(0)) {
            if (QWidget *w = item->widget())
                w->deleteLater();
            delete item;
        }
    }
    const QList<NoteModel> &shown = m_model->shown();
    m_badge->setText(QString::number(shown.size()));
    QWidget *previous = m_clear;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        auto *card = new NoteCard(shown[i], m_columns);
        const NoteModel note = shown[i];
        connect(card, &NoteCard::opened, this, [this, note] { openNoteEditor(note); });
        connect(card, &NoteCard::pinTapped, this, [this, note] { detach(togglePin(note), QStringLiteral("Notes")); });
        connect(card, &NoteCard::deleteTapped, this, [this, note] { detach(confirmDelete(note), QStringLiteral("Notes")); });
        (i % 2 == 0 ? m_left : m_right)->addWidget(card);
        setTabOrder(previous, card);
        previous = card->findChild<QToolButton *>(QStringLiteral("noteCardDelete"));
        setTabOrder(card, card->findChild<QToolButton *>(QStringLiteral("noteCardPin")));
        setTabOrder(card->findChild<QToolButton *>(QStringLiteral("noteCardPin")), previous);
    }
    m_left->addStretch(1);
    m_right->addStretch(1);
    setTabOrder(previous, m_add);
    m_columns->setVisible(!shown.isEmpty());
    m_empty->setVisible(shown.isEmpty());
}

void NotesScreen::openNoteEditor(std::optional<NoteModel> note)
{
    if (auto *nav = Navigator::of(this))
        nav->push(new NoteEditorPage(m_notes, m_auth, std::move(note)));
}

QCoro::Task<void> NotesScreen::togglePin(NoteModel note)
{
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
    if (!self || !confirmed || !note.id)
        co_return;
    try {
        co_await m_notes.deleteNote(*note.id, note.userId);
    } catch (const std::exception &) {
        if (self)
            AppToast::error(appTrStatic(self, "delete_failed"), self);
    }
}

} // namespace vk
