#pragma once

#include "app/models/note_model.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QFrame>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;

namespace vk {

class AppTitleBar;
class AuthProvider;
class NoteCardsView;
class NotesProvider;

// The notes shown for a search text, in the holder's order: the query is lower-cased,
// not trimmed, and matches the lower-cased title or else the content.
QList<NoteModel> notesMatching(const QList<NoteModel> &notes, const QString &query);

// The holder's notes under the current search, one row a card.
class NotesListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { noteIdRole = Qt::UserRole + 1, pinnedRole };
    explicit NotesListModel(NotesProvider &notes, QObject *parent = nullptr);

    void setQuery(const QString &query);
    QString query() const { return m_query; }
    const QList<NoteModel> &shown() const { return m_shown; }
    // What a note without a title is called, as its card paints it.
    void setUntitled(const QString &text) { m_untitled = text; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    void reload();

    NotesProvider &m_notes;
    QString m_query;
    QString m_untitled;
    QList<NoteModel> m_shown;
};

struct NotesScreenOptions {
    // Returns the dashboard to its home tab.
    std::function<void()> onBack{};
};

// The notes tab: cards in two columns, a search, pin and delete on each card, and a
// button for a new note. The cards are painted by a list view over the model.
class NotesScreen : public QWidget {
    Q_OBJECT

public:
    using Options = NotesScreenOptions;
    NotesScreen(NotesProvider &notes, AuthProvider &auth, Options options = {}, QWidget *parent = nullptr);

    NotesListModel *model() const { return m_model; }
    NoteCardsView *cardsView() const { return m_cards; }
    // The notes of a column as laid out (0: the start column), top to bottom.
    QList<NoteModel> cards(int column) const;
    void openNoteEditor(std::optional<NoteModel> note = std::nullopt);

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void rebuild();
    void showMenu(int row, const QPoint &globalPos);
    void openLinkOf(int row, int piece);
    QCoro::Task<void> confirmDelete(NoteModel note);
    QCoro::Task<void> togglePin(NoteModel note);

    NotesProvider &m_notes;
    AuthProvider &m_auth;
    Options m_options;
    NotesListModel *m_model = nullptr;
    AppTitleBar *m_bar = nullptr;
    QLabel *m_badge = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_clear = nullptr;
    NoteCardsView *m_cards = nullptr;
    QFrame *m_empty = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyHint = nullptr;
    QToolButton *m_add = nullptr;
};

} // namespace vk
