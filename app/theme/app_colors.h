#pragma once

#include <QColor>

namespace vk::AppColors {

// The one light palette; the language changes only the font.
inline constexpr QRgb accent = 0xFF6366F1;          // indigo accent
inline constexpr QRgb screenBackground = 0xFFF8FAFC;
inline constexpr QRgb surface = 0xFFFFFFFF;
inline constexpr QRgb onSurface = 0xFF000000;
inline constexpr QRgb error = 0xFFEF4444;           // also destructive actions
inline constexpr QRgb slate = 0xFF64748B;           // neutral buttons, labels
inline constexpr QRgb border = 0xFFE2E8F0;
inline constexpr QRgb hint = 0xFF94A3B8;
inline constexpr QRgb darkSlate = 0xFF1E293B;
inline constexpr QRgb receivable = 0xFF4F46E5;
inline constexpr QRgb receivableBackground = 0xFFEEF2FF;
inline constexpr QRgb payable = 0xFFFF5722;
inline constexpr QRgb payableBackground = 0xFFFFF3E0;
inline constexpr QRgb scrim = 0x8A000000;           // 54 % black behind dialogs

inline QColor color(QRgb rgb) { return QColor::fromRgba(rgb); }

} // namespace vk::AppColors
