#pragma once

#include <QString>

#include <stdexcept>

namespace vk {

// The one error type of the database helper; raised at the co_await of an operation.
class DatabaseError : public std::runtime_error {
public:
    enum class Kind {
        sqlite,      // a statement failed; sqliteCode() holds SQLite's result code
        open,        // no candidate folder could hold the database, or an existing file failed
        badArgument, // a table name outside the fixed list, or an invalid argument
        pendingRows, // a restore refused to replace rows that still wait for the server
    };

    explicit DatabaseError(const QString &message, Kind kind = Kind::sqlite, int sqliteCode = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_kind(kind),
          m_sqliteCode(sqliteCode)
    {
    }

    const QString &message() const { return m_message; }
    Kind kind() const { return m_kind; }
    int sqliteCode() const { return m_sqliteCode; }

private:
    QString m_message;
    Kind m_kind;
    int m_sqliteCode;
};

} // namespace vk
