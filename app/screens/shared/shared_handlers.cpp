/*
 * Handlers that pages, currency pickers and confirmation dialogs can share. A currency leaves a
 * picker wrapped in a QVariant by pickCurrency and is unwrapped by pickedCurrency, so the two must
 * agree on the stored type. The row divider exists as a widget and as a painted line, both
 * coloured by one constant.
 */
#include "app/screens/shared/shared_handlers.h"

#include "app/utils/async.h"
#include "app/widgets/navigator.h"
#include "app/widgets/overlay_dialog.h"

#include <QFrame>
#include <QPainter>

namespace vk {

void maybePopBack(QWidget *page)
{
    if (Navigator *navigator = Navigator::of(page); navigator && navigator->canPop())
        detach(navigator->maybePop(), QStringLiteral("Navigator"));
}

void pickCurrency(OverlayDialog *dialog, const CurrencyModel &currency)
{
    if (dialog)
        dialog->accept(QVariant::fromValue(currency));
}

std::optional<CurrencyModel> pickedCurrency(const std::optional<QVariant> &answer)
{
    // No answer and an answer of another type, such as the bool of a confirmation, both count as
    // nothing picked.
    if (!answer || !answer->canConvert<CurrencyModel>())
        return std::nullopt;
    return answer->value<CurrencyModel>();
}

QFrame *pickerDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setObjectName(QStringLiteral("pickerDivider"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: ") + QColor::fromRgba(kPickerDividerColor).name()
                        + QStringLiteral("; border: none;"));
    return line;
}

void paintPickerDivider(QPainter &painter, const QRect &rect)
{
    // QRect::bottom is top + height - 1, so the line lies inside rect: a row from 0 with height 40
    // gets it at y = 39.
    painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), QColor::fromRgba(kPickerDividerColor));
}

std::function<bool(const CurrencyModel &)> currencySearchMatch(QString query)
{
    // The matcher owns its query and may outlive the caller; an empty query matches any currency.
    return [query = std::move(query)](const CurrencyModel &c) {
        return c.currencyName.toLower().contains(query) || c.currencyCode.toLower().contains(query)
               || c.countryName.toLower().contains(query) || c.currencySymbol.contains(query);
    };
}

void closeDialogTrue(OverlayDialog *dialog)
{
    if (dialog)
        dialog->accept(true);
}

void closeDialogFalse(OverlayDialog *dialog)
{
    if (dialog)
        dialog->accept(false);
}

bool setDialogFlagTrue(bool &flag)
{
    flag = true;
    return true;
}

} // namespace vk
