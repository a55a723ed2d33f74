#pragma once

#include "app/models/note_model.h"
#include "app/screens/notes/note_links.h"
#include "app/widgets/navigator.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;

namespace vk {

class AppTitleBar;
class AuthProvider;
class NotesProvider;

// Writes a new note or edits one. The note is stored on the check mark and when the
// page is left after a change; the content shows as linked text until tapped.
class NoteEditorPage : public QWidget, public BackHandler {
    Q_OBJECT

public:
    NoteEditorPage(NotesProvider &notes, AuthProvider &auth, std::optional<NoteModel> note = std::nullopt,
                   QWidget *parent = nullptr);

    QCoro::Task<bool> handleBack() override;

    // Stores the note when there is something to store; false when storing failed.
    QCoro::Task<bool> save(bool andClose = true);
    QCoro::Task<void> togglePin();
    QCoro::Task<void> deleteNote();
    QCoro::Task<void> share();

    bool isSaving() const { return m_isSaving; }
    bool isEditingContent() const { return m_isEditingContent; }
    void startEditingContent();
    const std::optional<NoteModel> &note() const { return m_note; }
    QList<LinkPiece> contentPieces() const { return m_pieces; }

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void retranslate();
    void refreshActions();
    void refreshReadView();
    void showReadView();
    bool changedSinceStored() const;
    void closePage();

    NotesProvider &m_notes;
    AuthProvider &m_auth;
    std::optional<NoteModel> m_note;
    QString m_storedTitle;
    QString m_storedContent;
    qint64 m_storedPin = 0;

    AppTitleBar *m_bar = nullptr;
    QToolButton *m_pin = nullptr;
    QToolButton *m_delete = nullptr;
    QToolButton *m_share = nullptr;
    QToolButton *m_save = nullptr;
    QLineEdit *m_title = nullptr;
    QStackedWidget *m_contentStack = nullptr;
    QPlainTextEdit *m_content = nullptr;
    QLabel *m_readView = nullptr;
    QList<LinkPiece> m_pieces;
    QString m_hoveredLink;

    bool m_isSaving = false;
    bool m_isEditingContent = false;
    bool m_isClosing = false;
};

// "dd MMM yyyy, hh:mm a" in English for the given local time.
QString noteDateText(const QDateTime &local);

} // namespace vk
