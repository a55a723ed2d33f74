/*
 * Turns the untyped variants of the virtual value() into typed answers. Each getter reads the key
 * once, checks the stored type and answers none for a missing key or an unsuitable type, so
 * callers cannot tell those cases apart. Text and booleans must match exactly, while numbers and
 * lists accept more than one stored form.
 */
#include "platform/preference_store.h"

namespace vk {

std::optional<QString> PreferenceStore::getString(const QString &key)
{
    auto v = value(key);
    if (!v || v->typeId() != QMetaType::QString)
        return std::nullopt;
    return v->toString();
}

std::optional<bool> PreferenceStore::getBool(const QString &key)
{
    auto v = value(key);
    if (!v || v->typeId() != QMetaType::Bool)
        return std::nullopt;
    return v->toBool();
}

std::optional<qint64> PreferenceStore::getInt(const QString &key)
{
    auto v = value(key);
    if (!v)
        return std::nullopt;
    switch (v->typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return v->toLongLong();
    case QMetaType::Double: {
        // A JSON file keeps whole numbers as reals.
        const double d = v->toDouble();
        // The round trip through qint64 drops a fraction: 3.0 compares equal and answers 3, while
        // 3.5 becomes 3 and answers none.
        if (d == static_cast<double>(static_cast<qint64>(d)))
            return static_cast<qint64>(d);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> PreferenceStore::getDouble(const QString &key)
{
    auto v = value(key);
    if (!v)
        return std::nullopt;
    // Integers widen, so a stored 2 reads as 2.0.
    switch (v->typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return v->toDouble();
    default:
        return std::nullopt;
    }
}

std::optional<QStringList> PreferenceStore::getStringList(const QString &key)
{
    auto v = value(key);
    if (!v)
        return std::nullopt;
    if (v->typeId() == QMetaType::QStringList)
        return v->toStringList();
    if (v->typeId() == QMetaType::QVariantList) {
        QStringList out;
        for (const auto &item : v->toList()) {
            // One item that is not text rejects the whole list; an empty list passes and answers
            // an empty QStringList.
            if (item.typeId() != QMetaType::QString)
                return std::nullopt;
            out.append(item.toString());
        }
        return out;
    }
    return std::nullopt;
}

} // namespace vk
