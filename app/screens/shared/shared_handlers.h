#pragma once

#include "app/models/currency_model.h"

#include <QColor>
#include <QVariant>
#include <QString>

#include <functional>
#include <optional>

class QFrame;
class QPainter;
class QRect;
class QWidget;

namespace vk {

class OverlayDialog;

// Small handlers shared by the pages and pickers of every area.

// A page's back action: pops it when its navigator may (the top dialog first).
void maybePopBack(QWidget *page);

// A currency picker's row action: closes the picker with the row's currency.
void pickCurrency(OverlayDialog *dialog, const CurrencyModel &currency);
// The picked currency of a picker's answer, or none.
std::optional<CurrencyModel> pickedCurrency(const std::optional<QVariant> &answer);

// The thin light-grey separator between two picker rows.
inline constexpr QRgb kPickerDividerColor = 0xFFE2E8F0;
QFrame *pickerDivider(QWidget *parent = nullptr);
// The same line drawn by a list delegate along the bottom of rect.
void paintPickerDivider(QPainter &painter, const QRect &rect);

// Matches a currency by name, code or country (lower-cased) or by symbol (as typed);
// query is the search text trimmed and lower-cased.
std::function<bool(const CurrencyModel &)> currencySearchMatch(QString query);

// Confirmation handlers: close the dialog with true or with false.
void closeDialogTrue(OverlayDialog *dialog);
void closeDialogFalse(OverlayDialog *dialog);
// Sets a dialog's flag right before the dialog closes itself; answers true.
bool setDialogFlagTrue(bool &flag);

} // namespace vk
