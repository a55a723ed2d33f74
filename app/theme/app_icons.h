/*
 * Names glyphs of the icon font and turns one into a string that a widget can show. The values lie
 * in Unicode's private use area, so they appear as icons only in text drawn with that font.
 */
#pragma once

#include <QFont>
#include <QString>

namespace vk::AppIcons {

// Code points of the bundled icon font (AppFonts::iconFont).
inline constexpr char16_t warning = 0xe002;
inline constexpr char16_t errorOutline = 0xe001;
inline constexpr char16_t checkCircleOutline = 0xe92d;
inline constexpr char16_t infoOutline = 0xe88f;
inline constexpr char16_t wallet = 0xe850;
inline constexpr char16_t arrowBack = 0xe5c4;
inline constexpr char16_t arrowForward = 0xe5c8;
inline constexpr char16_t close = 0xe5cd;
inline constexpr char16_t check = 0xe5ca;
inline constexpr char16_t add = 0xe145;
inline constexpr char16_t edit = 0xe3c9;
inline constexpr char16_t deleteIcon = 0xe872;
inline constexpr char16_t search = 0xe8b6;
inline constexpr char16_t moreVert = 0xe5d4;
inline constexpr char16_t person = 0xe7fd;
inline constexpr char16_t email = 0xe0be;
inline constexpr char16_t phone = 0xe0cd;
inline constexpr char16_t lock = 0xe897;
inline constexpr char16_t visibility = 0xe8f4;
inline constexpr char16_t visibilityOff = 0xe8f5;

// One QChar suffices because each value fits in 16 bits; an icon above 0xFFFF would need a
// surrogate pair.
inline QString text(char16_t codePoint) { return QString(QChar(codePoint)); }

} // namespace vk::AppIcons
