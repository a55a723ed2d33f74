#pragma once

#include "app/database/database_error.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vk::ledger {

inline const QString kFileName = QStringLiteral("varno_kelto.db");

// The ledger cannot be opened or moved: the file concerned ("" when no folder could
// hold one) and the cause, as SQLite or the system gave it.
class LedgerOpenError : public DatabaseError {
public:
    LedgerOpenError(const QString &message, QString file, QString reason, int sqliteCode = 0)
        : DatabaseError(message, Kind::open, sqliteCode), m_file(std::move(file)), m_reason(std::move(reason))
    {
    }
    const QString &file() const { return m_file; }
    const QString &reason() const { return m_reason; }

private:
    QString m_file;
    QString m_reason;
};

// The folders tried in order for the ledger: the one VK_LEDGER_DIR names alone when it
// is set; otherwise the user's data folder, documents/VarnoKelto, the private
// temporary folder. None depends on the working folder.
QStringList systemCandidateDirs();

// Where earlier builds kept the ledger: databases/ under the working folder.
QString workingFolderLedgerDir();

// Why a folder cannot hold the ledger (another owner, others may write), or none.
std::optional<QString> unsafeFolder(const QString &dir);
// Makes the ledger file (empty) or tightens it and its journal files to owner-only.
void ownerOnly(const QString &file);
// A missing folder is made owner-only; false when it cannot be, or a file is there.
bool makeFolder(const QString &dir);

// Moves the ledger of folder `from`, with its journal files, into folder `to`, which
// must hold none: a rename on one file system, else a durable copy (written, synced,
// renamed into place) and the old files removed. The ledger file goes last, so a
// move cut short leaves it whole where it was. Throws DatabaseError when it fails.
void moveLedger(const QString &from, const QString &to);

// When the folder of earlier builds (`legacyDir`) holds a ledger of the user's and the
// first usable of `dirs` holds none, moves it there once and writes a line saying from
// where to where; a ledger left there is named in a line as well.
void adoptLegacyLedger(const QString &legacyDir, const QStringList &dirs);

// Opens the ledger in the first usable of `dirs`: `open` gets the file and throws
// DatabaseError when it cannot open it. A file holding data that fails stops the walk
// with its error (never an empty ledger elsewhere); returns the file opened.
QString openInFirstUsable(const QStringList &dirs, const std::function<void(const QString &file)> &open);

// The walk of the ledger's folders: `candidateDirs` when given, else the system's (with
// a ledger an earlier build kept under the working folder adopted first); the first
// usable is opened as openInFirstUsable opens it. Returns the file opened.
QString openLedger(const std::function<QStringList()> &candidateDirs,
                   const std::function<void(const QString &file)> &open);

} // namespace vk::ledger
