#pragma once

#include "app/utils/text.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3_stmt;

namespace vk {

// One typed value of a row: null, integer, real or text.
class RowValue {
public:
    RowValue() = default;
    RowValue(std::nullptr_t) {}
    RowValue(qint64 v) : m_v(v) {}
    RowValue(int v) : m_v(static_cast<qint64>(v)) {}
    RowValue(double v) : m_v(v) {}
    RowValue(QString v) : m_v(std::move(v)) {}
    RowValue(const Text &v) : m_v(v.toString()) {}
    RowValue(const char *v) : m_v(QString::fromUtf8(v)) {}
    template <class T>
    RowValue(const std::optional<T> &v)
    {
        if (v)
            *this = RowValue(*v);
    }

    bool isNull() const { return std::holds_alternative<std::monostate>(m_v); }
    bool isInt() const { return std::holds_alternative<qint64>(m_v); }
    bool isReal() const { return std::holds_alternative<double>(m_v); }
    bool isText() const { return std::holds_alternative<QString>(m_v); }

    qint64 intValue() const { return std::get<qint64>(m_v); }
    double realValue() const { return std::get<double>(m_v); }
    const QString &textValue() const { return std::get<QString>(m_v); }

    // The value's text form: the integer 16 is "16", the real 16.0 is "16.0",
    // null is none.
    std::optional<QString> textForm() const;

    QJsonValue toJson() const;
    static RowValue fromJson(const QJsonValue &v);
    QVariant toVariant() const;
    static RowValue fromVariant(const QVariant &v);

    bool operator==(const RowValue &o) const = default;

private:
    std::variant<std::monostate, qint64, double, QString> m_v;
};

// A row as an ordered map from column names to typed values. Unlike QVariantMap or
// QJsonObject it keeps the order its keys were put in.
class RowMap {
public:
    using Entry = std::pair<QString, RowValue>;

    RowMap() = default;
    RowMap(std::initializer_list<Entry> entries);

    // Replaces the value in place, or appends the key at the end.
    void set(const QString &key, RowValue value);
    void remove(const QString &key);
    bool contains(const QString &key) const { return find(key) != nullptr; }
    const RowValue *find(const QString &key) const;
    // Null for a missing key.
    RowValue value(const QString &key) const;

    QStringList keys() const;
    qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

    QJsonObject toJsonObject() const;
    // Compact JSON text with the keys in this map's order.
    QByteArray toJsonText() const;
    // Keys equal to those of `shapedLike` at the same place share its texts: the rows of
    // one answer then hold their column names once.
    static RowMap fromJson(const QJsonObject &object, const RowMap *shapedLike = nullptr);
    static RowMap fromVariantMap(const QVariantMap &map);

    bool operator==(const RowMap &o) const = default;

private:
    std::vector<Entry> m_entries;
};

// SQLite bridges.
int bindRowValue(sqlite3_stmt *stmt, int index, const RowValue &value);
RowValue columnRowValue(sqlite3_stmt *stmt, int column);
// Every column of the statement's current row, in column order.
RowMap readRowMap(sqlite3_stmt *stmt);

} // namespace vk
