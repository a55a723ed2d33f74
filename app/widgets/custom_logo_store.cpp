/*
 * Keeps the logo's bytes as base64 text under one preference key. loadBytes() passes the stored
 * text through decode(), which accepts just what saveBytes() writes for non-empty bytes. The
 * coroutines never suspend: the store is used directly, before they return.
 */
#include "app/widgets/custom_logo_store.h"

#include "platform/preference_store.h"
#include "platform/services.h"

namespace vk {

PreferenceStore &CustomLogoStore::store()
{
    return preferences();
}

std::optional<QByteArray> CustomLogoStore::decode(const QString &text)
{
    // Padded base64 comes in groups of four, so "QUI=" decodes to the two bytes "AB" while "QUI"
    // is refused.
    if (text.isEmpty() || text.size() % 4 != 0)
        return std::nullopt;
    const qsizetype padding = text.endsWith(QLatin1String("==")) ? 2
                              : text.endsWith(QLatin1Char('='))  ? 1
                                                                 : 0;
    // Up to two closing "=" are left out of the check; one anywhere earlier is refused. What
    // passes is plain ASCII, so toLatin1() below loses nothing.
    for (qsizetype i = 0; i < text.size() - padding; ++i) {
        const char16_t c = text.at(i).unicode();
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')
                        || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
        if (!ok)
            return std::nullopt;
    }
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                 QByteArray::Base64Encoding
                                                     | QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.isEmpty())
        return std::nullopt;
    return result.decoded;
}

QCoro::Task<std::optional<QByteArray>> CustomLogoStore::loadBytes()
{
    const std::optional<QString> text = store().getString(QLatin1String(kKey));
    if (!text)
        co_return std::nullopt;
    co_return decode(*text);
}

QCoro::Task<> CustomLogoStore::saveBytes(QByteArray bytes)
{
    store().setString(QLatin1String(kKey), QString::fromLatin1(bytes.toBase64()));
    co_return;
}

QCoro::Task<> CustomLogoStore::clear()
{
    store().remove(QLatin1String(kKey));
    co_return;
}

} // namespace vk
