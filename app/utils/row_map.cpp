/*
 * Carries database rows as ordered name and value pairs and converts them between SQLite, JSON and
 * QVariant. A value is null, integer, real or text, and each conversion picks among these, so
 * booleans become 0 or 1 and nested JSON becomes text. readRowMap() collects the columns of a
 * statement's current row, and bindRowValue() puts a single value back into a statement as a
 * parameter.
 */
#include "app/utils/row_map.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <sqlite3.h>

#include <charconv>
#include <cmath>

namespace vk {

// Null gives nullopt, which keeps it distinct from an empty text.
std::optional<QString> RowValue::textForm() const
{
    if (isNull())
        return std::nullopt;
    if (isInt())
        return QString::number(intValue());
    if (isText())
        return textValue();
    const double d = realValue();
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, d);
    QString s = QString::fromLatin1(buf, static_cast<qsizetype>(res.ptr - buf));
    // Keeps a whole real recognisable as a real: to_chars writes 12.0 as "12", which becomes
    // "12.0" here, while "1e+30" already shows its kind.
    if (std::isfinite(d) && !s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')))
        s += QStringLiteral(".0");
    return s;
}

QJsonValue RowValue::toJson() const
{
    if (isInt())
        return QJsonValue(intValue());
    if (isReal())
        return QJsonValue(realValue());
    if (isText())
        return QJsonValue(textValue());
    return QJsonValue(QJsonValue::Null);
}

RowValue RowValue::fromJson(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return RowValue(static_cast<qint64>(v.toBool() ? 1 : 0));
    case QJsonValue::Double: {
        // QJsonValue has one type for all numbers; the variant tells them apart, so 5 stays an
        // integer and 5.5 a real.
        const QVariant var = v.toVariant();
        if (var.typeId() == QMetaType::LongLong || var.typeId() == QMetaType::Int)
            return RowValue(var.toLongLong());
        return RowValue(v.toDouble());
    }
    case QJsonValue::String:
        return RowValue(v.toString());
    case QJsonValue::Array:
    case QJsonValue::Object:
        // Nested values are carried as their JSON text.
        return RowValue(QString::fromUtf8(
            v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                        : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact)));
    default:
        return RowValue();
    }
}

QVariant RowValue::toVariant() const
{
    if (isInt())
        return QVariant(static_cast<qlonglong>(intValue()));
    if (isReal())
        return QVariant(realValue());
    if (isText())
        return QVariant(textValue());
    return QVariant();
}

RowValue RowValue::fromVariant(const QVariant &v)
{
    // An invalid variant and a typed one without a value both become null.
    if (!v.isValid() || v.isNull())
        return RowValue();
    switch (v.typeId()) {
    case QMetaType::Bool:
        return RowValue(static_cast<qint64>(v.toBool() ? 1 : 0));
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return RowValue(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return RowValue(v.toDouble());
    // Types not listed are kept as text, among them unsigned 64-bit numbers, which may not fit
    // qint64.
    default:
        return RowValue(v.toString());
    }
}

// Goes through set(), so a key listed twice keeps its first position and takes its last value.
RowMap::RowMap(std::initializer_list<Entry> entries)
{
    for (const auto &e : entries)
        set(e.first, e.second);
}

// A known key keeps its place and only its value changes; a new key goes to the end. Setting a, b
// and then a again leaves the order a, b.
void RowMap::set(const QString &key, RowValue value)
{
    for (auto &e : m_entries) {
        if (e.first == key) {
            e.second = std::move(value);
            return;
        }
    }
    m_entries.emplace_back(key, std::move(value));
}

void RowMap::remove(const QString &key)
{
    std::erase_if(m_entries, [&](const Entry &e) { return e.first == key; });
}

// The pointer refers into m_entries, so adding or removing an entry can invalidate it; use it
// before changing the map.
const RowValue *RowMap::find(const QString &key) const
{
    for (const auto &e : m_entries)
        if (e.first == key)
            return &e.second;
    return nullptr;
}

// A missing key and a stored null look the same here; find() tells them apart.
RowValue RowMap::value(const QString &key) const
{
    const auto *v = find(key);
    return v ? *v : RowValue();
}

QStringList RowMap::keys() const
{
    QStringList out;
    out.reserve(size());
    for (const auto &e : m_entries)
        out.append(e.first);
    return out;
}

// QJsonObject sorts its members by key, so the order of the entries is lost; toJsonText() keeps
// it.
QJsonObject RowMap::toJsonObject() const
{
    QJsonObject o;
    for (const auto &e : m_entries)
        o.insert(e.first, e.second.toJson());
    return o;
}

QByteArray RowMap::toJsonText() const
{
    QByteArray out = "{";
    bool first = true;
    for (const auto &e : m_entries) {
        if (!first)
            out += ',';
        first = false;
        // Serialise key and value through a one-element array, then drop the brackets.
        QByteArray pair = QJsonDocument(QJsonArray{e.first, e.second.toJson()})
                              .toJson(QJsonDocument::Compact);
        // For the key a"b and the value 5 this leaves "a\"b",5 and split must then land on the
        // comma after the key.
        pair = pair.mid(1, pair.size() - 2);
        const qsizetype split = [&] {
            // The key is a JSON string: find its closing quote.
            for (qsizetype i = 1; i < pair.size(); ++i) {
                // A backslash escapes the character after it, so both are skipped; otherwise an
                // escaped quote would be taken for the end of the key.
                if (pair[i] == '\\') {
                    ++i;
                    continue;
                }
                if (pair[i] == '"')
                    return i + 1;
            }
            return pair.size();
        }();
        out += pair.left(split);
        out += ':';
        // split is the position of the array's comma; skipping it lets the colon take its place,
        // so "a",5 becomes "a":5.
        out += pair.mid(split + 1);
    }
    out += '}';
    return out;
}

RowMap RowMap::fromJson(const QJsonObject &object, const RowMap *shapedLike)
{
    RowMap m;
    m.m_entries.reserve(static_cast<std::size_t>(object.size()));
    std::size_t at = 0;
    // An object's keys are unique: each one is appended, none looked up.
    for (auto it = object.begin(); it != object.end(); ++it, ++at) {
        QString key = it.key();
        // Equal keys are taken from shapedLike so that rows of the same shape share one string's
        // data through QString's implicit sharing. Only the same position is compared; on a
        // mismatch the object's own key is used, and the contents are the same either way.
        if (shapedLike && at < shapedLike->m_entries.size() && shapedLike->m_entries[at].first == key)
            key = shapedLike->m_entries[at].first;
        m.m_entries.emplace_back(std::move(key), RowValue::fromJson(it.value()));
    }
    return m;
}

RowMap RowMap::fromVariantMap(const QVariantMap &map)
{
    RowMap m;
    for (auto it = map.begin(); it != map.end(); ++it)
        m.set(it.key(), RowValue::fromVariant(it.value()));
    return m;
}

// SQLite counts parameters from 1, while columnRowValue() takes columns counted from 0. The SQLite
// result code is returned for the caller to check.
int bindRowValue(sqlite3_stmt *stmt, int index, const RowValue &value)
{
    if (value.isInt())
        return sqlite3_bind_int64(stmt, index, value.intValue());
    if (value.isReal())
        return sqlite3_bind_double(stmt, index, value.realValue());
    if (value.isText()) {
        const QByteArray utf8 = value.textValue().toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, which is needed because utf8 is
        // destroyed on return.
        return sqlite3_bind_text(stmt, index, utf8.constData(), static_cast<int>(utf8.size()),
                                 SQLITE_TRANSIENT);
    }
    return sqlite3_bind_null(stmt, index);
}

RowValue columnRowValue(sqlite3_stmt *stmt, int column)
{
    // The type is asked first, because sqlite3_column_text() may convert the value and leave its
    // type undefined.
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return RowValue(static_cast<qint64>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return RowValue(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        // Fetched before sqlite3_column_bytes(), so that the length is that of the UTF-8 form. A
        // blob is read as UTF-8 text too.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
        return RowValue(QString::fromUtf8(text, sqlite3_column_bytes(stmt, column)));
    }
    default:
        return RowValue();
    }
}

// Needs a statement that stands on a row. If two columns share a name, as a join can produce,
// set() keeps the first one's position and the last one's value.
RowMap readRowMap(sqlite3_stmt *stmt)
{
    RowMap m;
    const int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i)
        m.set(QString::fromUtf8(sqlite3_column_name(stmt, i)), columnRowValue(stmt, i));
    return m;
}

} // namespace vk
