#include "app/theme/app_fonts.h"

#include "app/utils/diagnostics.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>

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
const char *const kIconFamily = "Material Icons";

const char *const kBundledFiles[] = {
    "NotoSans-Regular.ttf",         "NotoSans-Bold.ttf",
    "NotoSansBengaliUI-Regular.ttf", "NotoSansBengaliUI-Bold.ttf",
    "NotoSansDevanagariUI-Regular.ttf", "NotoSansDevanagariUI-Bold.ttf",
    "NotoSansArabicUI-Regular.ttf", "NotoSansArabicUI-Bold.ttf",
    "NotoSansThai-Regular.ttf",     "NotoSansKhmer-Regular.ttf",
    "NotoSansSymbols-Regular.ttf",  "NotoSansSymbols2-Regular.ttf",
    "Amiri-Regular.ttf",            "Amiri-Bold.ttf",
    "LiberationSans-Regular.ttf",   "LiberationSans-Bold.ttf",
    "MaterialIcons-Regular.ttf",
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

const ScriptFamily *scriptFamily(const QString &code)
{
    for (const auto &entry : kScriptFamilies)
        if (code == QLatin1String(entry.code))
            return &entry;
    return nullptr;
}

} // namespace

bool AppFonts::ensureLoaded()
{
    static bool attempted = false;
    static bool complete = false;
    if (attempted)
        return complete;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    attempted = true;
    initFontResource();
    complete = true;
    for (const char *file : kBundledFiles) {
        const QString path = kResourceFolder + QLatin1String(file);
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0) {
            complete = false;
            diag(QStringLiteral("[Theme] Bundled font could not be loaded: ") + path);
            continue;
        }
        for (const QString &family : QFontDatabase::applicationFontFamilies(id))
            if (!registeredFamilies().contains(family))
                registeredFamilies().append(family);
    }
    for (const auto &entry : kScriptFamilies)
        QFont::insertSubstitution(QLatin1String(entry.name), QLatin1String(entry.resolved));
    return complete;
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
