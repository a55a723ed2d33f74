#include "app/theme/app_fonts.h"

#include "app/utils/diagnostics.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QResource>
#include <QThreadPool>

#include <atomic>
#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace; it pulls the font resource
// object out of the static library.
static void initFontResource()
{
    Q_INIT_RESOURCE(vk_fonts);
}

namespace vk {

namespace {

const QString kResourceFolder = QStringLiteral(":/vk/fonts/");

struct ScriptFamily {
    const char *code;
    const char *name;     // the name the screens and documents ask for
    const char *resolved; // the bundled family behind it
};

constexpr ScriptFamily kScriptFamilies[] = {
    {"bn", "HindSiliguri", "Noto Sans Bengali UI"},
    {"hi", "HindHindi", "Noto Sans Devanagari UI"},
    {"ar", "ArabicFont", "Noto Sans Arabic UI"},
};

const char *const kDefaultFamily = "Noto Sans";
// The bundled icon font is registered under a family name of its own (as long as the
// one it carries, see renamedFamily): desktops with the icon package installed hold
// copies named "Material Icons" too, and Qt may pick their WOFF2 one, whose
// decompression costs several milliseconds of the first frame.
const char *const kIconFile = "MaterialIcons-Regular.ttf";
const char *const kIconFileFamily = "Material Icons";
const char *const kIconFamily = "VkMaterialIcon";

const char *const kBundledFiles[] = {
    "NotoSans-Regular.ttf",         "NotoSans-Bold.ttf",
    "NotoSansBengaliUI-Regular.ttf", "NotoSansBengaliUI-Bold.ttf",
    "NotoSansDevanagariUI-Regular.ttf", "NotoSansDevanagariUI-Bold.ttf",
    "NotoSansArabicUI-Regular.ttf", "NotoSansArabicUI-Bold.ttf",
    "NotoSansThai-Regular.ttf",     "NotoSansKhmer-Regular.ttf",
    "NotoSansSymbols-Regular.ttf",  "NotoSansSymbols2-Regular.ttf",
    "MaterialIcons-Regular.ttf",
    "NotoColorEmoji.ttf",
    // Amiri and Liberation Sans serve only the statement documents, which register
    // them on first use (assetFontPath).
};

struct AssetAlias {
    const char *asset;
    const char *file;
};

// Document font assets by the names the statement documents use.
constexpr AssetAlias kAssetAliases[] = {
    {"HindSiliguri-Regular.ttf", "NotoSansBengaliUI-Regular.ttf"},
    {"HindSiliguri-Bold.ttf", "NotoSansBengaliUI-Bold.ttf"},
    {"Hind-Regular.ttf", "NotoSansDevanagariUI-Regular.ttf"},
    {"Hind-Bold.ttf", "NotoSansDevanagariUI-Bold.ttf"},
    {"Amiri-Regular.ttf", "Amiri-Regular.ttf"},
    {"Amiri-Bold.ttf", "Amiri-Bold.ttf"},
    {"Helvetica", "LiberationSans-Regular.ttf"},
    {"Helvetica-Bold", "LiberationSans-Bold.ttf"},
};

QStringList &registeredFamilies()
{
    static QStringList families;
    return families;
}

quint16 be16(const QByteArray &data, qsizetype at)
{
    return quint16((quint8(data[at]) << 8) | quint8(data[at + 1]));
}

quint32 be32(const QByteArray &data, qsizetype at)
{
    return (quint32(be16(data, at)) << 16) | be16(data, at + 2);
}

// The font with every name record that reads `from` rewritten as `to` (both of one
// length, so no offset moves). Unchanged when the data holds no such record or is not
// a font with a name table.
QByteArray renamedFamily(QByteArray font, const QByteArray &from, const QByteArray &to)
{
    if (from.size() != to.size() || font.size() < 12)
        return font;
    const auto utf16 = [](const QByteArray &latin) {
        QByteArray out;
        for (char c : latin)
            out.append('\0').append(c);
        return out;
    };
    const quint16 tables = be16(font, 4);
    for (quint16 t = 0; t < tables; ++t) {
        const qsizetype record = 12 + 16 * qsizetype(t);
        if (record + 16 > font.size())
            return font;
        if (font.mid(record, 4) != "name")
            continue;
        const qsizetype table = be32(font, record + 8);
        if (table + 6 > font.size())
            return font;
        const quint16 count = be16(font, table + 2);
        const qsizetype strings = table + be16(font, table + 4);
        for (quint16 n = 0; n < count; ++n) {
            const qsizetype entry = table + 6 + 12 * qsizetype(n);
            if (entry + 12 > font.size())
                return font;
            const quint16 platform = be16(font, entry);
            const qsizetype length = be16(font, entry + 8);
            const qsizetype at = strings + be16(font, entry + 10);
            if (at + length > font.size())
                continue;
            // Mac records (platform 1) are single bytes, Unicode and Windows ones UTF-16BE.
            const QByteArray old = platform == 1 ? from : utf16(from);
            if (length == old.size() && font.mid(at, length) == old)
                font.replace(at, length, platform == 1 ? to : utf16(to));
        }
        return font;
    }
    return font;
}

int addBundledFont(const QString &path, const char *file)
{
    // An uncompressed resource is handed over where it lies in the library: no copy,
    // and the font reader touches only the pages of the tables it reads.
    QByteArray data;
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression) {
        data = QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), qsizetype(resource.size()));
    } else {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return -1;
        data = in.readAll();
    }
    if (qstrcmp(file, kIconFile) == 0)
        data = renamedFamily(data, QByteArray(kIconFileFamily), QByteArray(kIconFamily));
    return QFontDatabase::addApplicationFontFromData(data);
}

const ScriptFamily *scriptFamily(const QString &code)
{
    for (const auto &entry : kScriptFamilies)
        if (code == QLatin1String(entry.code))
            return &entry;
    return nullptr;
}

} // namespace

namespace {

std::once_flag registration;
std::once_flag substitution;
std::atomic<bool> registrationComplete{false};

// Registers every bundled font; the font database is thread-safe, so this may run on
// a worker while the first screen is drawn.
void registerBundledFonts()
{
    initFontResource();
    bool complete = true;
    QStringList families;
    for (const char *file : kBundledFiles) {
        const QString path = kResourceFolder + QLatin1String(file);
        const int id = addBundledFont(path, file);
        if (id < 0) {
            complete = false;
            diag(QStringLiteral("[Theme] Bundled font could not be loaded: ") + path);
            continue;
        }
        for (const QString &family : QFontDatabase::applicationFontFamilies(id))
            if (!families.contains(family))
                families.append(family);
    }
    registeredFamilies() = families;
    registrationComplete = complete;
    // The first text laid out would otherwise read every installed font into the
    // database on the UI thread; here it happens while the first screen is drawn.
    (void)QFontDatabase::families();
}

bool haveGuiApplication()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

} // namespace

void AppFonts::preload()
{
    if (!haveGuiApplication())
        return;
    // The global pool is waited for before the application object goes.
    QThreadPool::globalInstance()->start([] { std::call_once(registration, registerBundledFonts); });
}

bool AppFonts::ensureLoaded()
{
    if (!haveGuiApplication())
        return false;
    // Waits for a preload under way.
    std::call_once(registration, registerBundledFonts);
    std::call_once(substitution, [] {
        for (const auto &entry : kScriptFamilies)
            QFont::insertSubstitution(QLatin1String(entry.name), QLatin1String(entry.resolved));
    });
    return registrationComplete;
}

QString AppFonts::familyName(const QString &languageCode)
{
    const ScriptFamily *entry = scriptFamily(languageCode);
    return entry ? QLatin1String(entry->name) : QString();
}

QString AppFonts::resolvedFamily(const QString &languageCode)
{
    const ScriptFamily *entry = scriptFamily(languageCode);
    return QLatin1String(entry ? entry->resolved : kDefaultFamily);
}

QString AppFonts::defaultFamily()
{
    return QLatin1String(kDefaultFamily);
}

const QStringList &AppFonts::fallbackChain()
{
    // Noto Sans: Latin and most currency signs; the script fonts bring ৳ and the
    // Arabic signs (﷼ د.إ ؋); Thai and Khmer bring ฿ and ៛; the two symbol fonts
    // bring arrows (→ ←) and the other signs the texts use.
    static const QStringList chain = {
        QLatin1String(kDefaultFamily),
        QStringLiteral("Noto Sans Bengali UI"),
        QStringLiteral("Noto Sans Devanagari UI"),
        QStringLiteral("Noto Sans Arabic UI"),
        QStringLiteral("Noto Sans Thai"),
        QStringLiteral("Noto Sans Khmer"),
        // Emoji in colour, joined sequences (👨‍👩‍👧, flags, skin tones) as one picture;
        // before the symbol fonts, whose plain 👍 would part it from its skin tone.
        QStringLiteral("Noto Color Emoji"),
        QStringLiteral("Noto Sans Symbols"),
        QStringLiteral("Noto Sans Symbols2"),
    };
    return chain;
}

QStringList AppFonts::familiesFor(const QString &languageCode)
{
    QStringList families{resolvedFamily(languageCode)};
    for (const QString &family : fallbackChain())
        if (!families.contains(family))
            families.append(family);
    return families;
}

QFont AppFonts::font(const QString &languageCode, int pixelSize, QFont::Weight weight)
{
    ensureLoaded();
    return describe(languageCode, pixelSize, weight);
}

QFont AppFonts::describe(const QString &languageCode, int pixelSize, QFont::Weight weight)
{
    QFont f;
    f.setFamilies(familiesFor(languageCode));
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QFont AppFonts::iconFont(int pixelSize)
{
    ensureLoaded();
    QFont f;
    f.setFamilies({QLatin1String(kIconFamily)});
    f.setPixelSize(pixelSize);
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

QString AppFonts::iconFamily()
{
    return QLatin1String(kIconFamily);
}

QStringList AppFonts::bundledFamilies()
{
    ensureLoaded();
    return registeredFamilies();
}

QString AppFonts::assetFontPath(const QString &assetName)
{
    QString name = assetName;
    if (name.startsWith(QLatin1String("assets/fonts/")))
        name = name.mid(13);
    for (const auto &alias : kAssetAliases)
        if (name == QLatin1String(alias.asset))
            return kResourceFolder + QLatin1String(alias.file);
    return {};
}

} // namespace vk
