#pragma once

#include "app/models/note_model.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

namespace vk {

class DBHelper;
class SyncHooks;

// The current user's notes, pinned first, newest first. Changes go through the
// operations here, as with the ledger; database errors reach the caller.
class NotesProvider : public QObject {
    Q_OBJECT
public:
    explicit NotesProvider(DBHelper *db = nullptr, SyncHooks *sync = nullptr, QObject *parent = nullptr);

    const QList<NoteModel> &notes() const { return m_notes; }
    int mutationCount() const { return m_mutationCount; }

    QCoro::Task<void> loadNotes(qint64 userId);
    QCoro::Task<qint64> addNote(NoteModel note);
    QCoro::Task<void> updateNote(NoteModel note);
    QCoro::Task<void> togglePinNote(NoteModel note);
    QCoro::Task<void> deleteNote(qint64 noteId, qint64 userId);

Q_SIGNALS:
    void changed();

private:
    void _markMutated() { ++m_mutationCount; }
    void pushSaved(const NoteModel &given, std::optional<qint64> id);

    DBHelper *m_db;
    SyncHooks *m_sync;
    QList<NoteModel> m_notes;
    int m_mutationCount = 0;
    // What the list was read for: a load after no note was written keeps it.
    bool m_loaded = false;
    qint64 m_userId = 0;
    quint64 m_mark = 0;
};

} // namespace vk
