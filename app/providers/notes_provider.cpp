/*
 * Keeps one user's notes in memory in step with the local database and passes each change on to
 * the synchronisation engine. Adding, editing, pinning and deleting share one path: raise the
 * mutation count, write to the database, reload through loadNotes, then hand the row to the
 * engine. These are coroutines that can outlive the provider, so they check a QPointer after each
 * wait before touching a member.
 */
#include "app/providers/notes_provider.h"

#include "app/database/db_helper.h"
#include "app/providers/release_elsewhere.h"
#include "app/services/ads_service.h"
#include "app/services/sync_service.h"
#include "app/utils/async.h"

#include <QPointer>

namespace vk {

namespace {
const QString kNotes = QStringLiteral("notes");
const QString kTag = QStringLiteral("Sync");
} // namespace

NotesProvider::NotesProvider(DBHelper *db, SyncHooks *sync, QObject *parent)
    : QObject(parent), m_db(db ? db : &DBHelper::instance()), m_sync(sync ? sync : &SyncService::instance())
{
}

QCoro::Task<void> NotesProvider::loadNotes(qint64 userId)
{
    const QPointer<NotesProvider> self(this);
    Q_EMIT changed();
    QList<NoteModel> old;
    // An unchanged mark means nothing was written since the last read, so the list is kept without
    // asking the database.
    bool fresh = m_loaded && m_userId == userId && m_db->changeMark() == m_mark;
    if (!fresh && m_loaded && m_userId == userId) {
        const LedgerChanges changes = co_await m_db->getNoteChanges(m_mark);
        if (!self)
            co_return;
        // The mark has moved, but perhaps for other tables. The list still holds if the change
        // record is complete and names no note.
        fresh = changes.complete && changes.writtenNoteIds.isEmpty();
        // Another load may have advanced m_mark during the wait; the maximum keeps it from going
        // back.
        if (fresh)
            m_mark = std::max(m_mark, changes.mark);
    }
    if (!fresh) {
        // Taken before the read: a write that lands meanwhile is read again next time.
        const quint64 mark = m_db->changeMark();
        QList<NoteModel> notes = co_await m_db->getNotes(userId);
        if (!self)
            co_return;
        // A read that started earlier never replaces one that started later.
        if (!m_loaded || m_userId != userId || mark >= m_mark) {
            // Example: a read taken at mark 5 ends after one taken at mark 7; 5 >= 7 fails, so its
            // older rows are dropped.
            old = std::exchange(m_notes, std::move(notes));
            m_loaded = true;
            m_userId = userId;
            m_mark = mark;
        }
    }
    Q_EMIT changed();
    // Released only after the signal, when listeners have been told of the new list; empty if the
    // list was kept.
    releaseElsewhere(std::move(old));
    detach(m_sync->checkIntegrityAndSync(userId), kTag);
}

// Hands the stored row (else the given one) to the engine, then asks for a run.
void NotesProvider::pushSaved(const NoteModel &given, std::optional<qint64> id)
{
    NoteModel saved = given;
    if (id) {
        for (const NoteModel &n : std::as_const(m_notes))
            if (n.id && *n.id == *id) {
                // The reloaded row is preferred because it holds what the database stored; the
                // caller's copy serves only when the list lacks the id.
                saved = n;
                break;
            }
    }
    if (saved.id)
        detach(m_sync->immediateUpsert(saved.toMap(true), *saved.id, kNotes, given.userId), kTag);
    m_sync->scheduleAutoBackup(given.userId);
}

QCoro::Task<qint64> NotesProvider::addNote(NoteModel note)
{
    const QPointer<NotesProvider> self(this);
    _markMutated();
    NoteModel pending = note.copyWith({.syncStatus = QStringLiteral("pending_insert")});
    const qint64 id = co_await m_db->insertNote(std::move(pending));
    // The row is already inserted, so its id is returned even when the provider is gone.
    if (!self)
        co_return id;
    co_await loadNotes(note.userId);
    if (!self)
        co_return id;
    pushSaved(note.copyWith({.id = id}), id);
    AdsService::instance().showInterstitial();
    co_return id;
}

QCoro::Task<void> NotesProvider::updateNote(NoteModel note)
{
    const QPointer<NotesProvider> self(this);
    _markMutated();
    NoteModel pending = note.copyWith({.syncStatus = QStringLiteral("pending_update")});
    co_await m_db->updateNote(std::move(pending));
    if (!self)
        co_return;
    co_await loadNotes(note.userId);
    if (!self)
        co_return;
    pushSaved(note, note.id);
}

QCoro::Task<void> NotesProvider::togglePinNote(NoteModel note)
{
    const QPointer<NotesProvider> self(this);
    _markMutated();
    // The toggled copy serves both the write and the push, since the caller's note still has the
    // old pin: 1 becomes 0, 0 becomes 1.
    const NoteModel written =
        note.copyWith({.pined = note.pined == 1 ? 0 : 1, .syncStatus = QStringLiteral("pending_update")});
    co_await m_db->updateNote(written);
    if (!self)
        co_return;
    co_await loadNotes(note.userId);
    if (!self)
        co_return;
    pushSaved(written, note.id);
}

QCoro::Task<void> NotesProvider::deleteNote(qint64 noteId, qint64 userId)
{
    const QPointer<NotesProvider> self(this);
    _markMutated();
    // The uuid names the row for the engine: a never-pushed note is gone after the
    // delete, and its id may be taken by a pulled one before the delete goes out.
    const auto row = co_await m_db->getRowById(kNotes, noteId);
    if (!self)
        co_return;
    const QString uuid = row ? row->value(QStringLiteral("uuid")).textForm().value_or(QString()) : QString();
    co_await m_db->deleteNote(noteId);
    if (!self)
        co_return;
    co_await loadNotes(userId);
    if (!self)
        co_return;
    detach(m_sync->immediateDeleteRow(noteId, uuid, kNotes, userId), kTag);
    m_sync->scheduleAutoBackup(userId);
}

} // namespace vk
