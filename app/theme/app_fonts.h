#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace vk {

// The bundled fonts (compiled in from the Debian font packages) and the family each
// interface language uses. Every text font carries one fallback chain, so Latin text
// and every seed currency symbol (৳ ﷼ د.إ ฿ ៛ ₹ …) render whatever the language.
class AppFonts {
public:
    // Starts registering the bundled fonts on a worker thread (needs a QGuiApplication);
    // no text may be laid out until `ensureLoaded` has returned.
    static void preload();
    // Registers the bundled fonts and the family aliases once per process; needs a
    // QGuiApplication. False when a bundled font could not be registered.
    static bool ensureLoaded();

    // The family name a language asks for: "HindSiliguri" (bn), "HindHindi" (hi),
    // "ArabicFont" (ar); empty for "en" and other codes (the default family).
    static QString familyName(const QString &languageCode);
    // The bundled family behind the name of a language; for "en" the default family.
    static QString resolvedFamily(const QString &languageCode);
    // The default family of the interface (Latin text and most currency symbols).
    static QString defaultFamily();
    // The language's family first, then the shared fallback chain.
    static QStringList familiesFor(const QString &languageCode);
    static const QStringList &fallbackChain();

    // A text font of the language at a pixel size.
    static QFont font(const QString &languageCode, int pixelSize,
                      QFont::Weight weight = QFont::Normal);
    // The same description without registering the bundled fonts; it resolves to them
    // once `ensureLoaded` has run, which must come before any text is laid out.
    static QFont describe(const QString &languageCode, int pixelSize,
                          QFont::Weight weight = QFont::Normal);
    // The icon font; it never falls back to a text font for a missing glyph.
    static QFont iconFont(int pixelSize);
    static QString iconFamily();

    // Families registered from the bundled files (empty before ensureLoaded()).
    static QStringList bundledFamilies();

    // Resource path of the bundled file standing for a document font asset, by the
    // asset's name ("assets/fonts/HindSiliguri-Regular.ttf", "Hind-Bold.ttf",
    // "Amiri-Regular.ttf", "Helvetica", "Helvetica-Bold"); empty when unknown.
    static QString assetFontPath(const QString &assetName);
};

} // namespace vk
