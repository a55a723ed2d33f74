/*
 * Offers dial codes for choice and splits stored phone texts back into code and number. The picker
 * sorts the entries once with dialCodeEntries() and runs filterDialCodes() over them for each
 * query it is given. splitDialCode() works apart from the dialog, on the same currency list.
 */
#include "app/screens/shared/dial_code_picker.h"

#include "app/screens/shared/picker_dialog.h"
#include "app/screens/shared/screen_kit.h"
#include "app/utils/app_tr.h"

#include <QPointer>

#include <algorithm>

namespace vk {

QList<CurrencyModel> dialCodeEntries(const QList<CurrencyModel> &currencies)
{
    QList<CurrencyModel> entries;
    for (const CurrencyModel &c : currencies) {
        if (!c.phoneCode.isEmpty())
            entries.append(c);
    }
    // Stable, so entries with the same name and code keep the order of the currency list.
    std::stable_sort(entries.begin(), entries.end(), [](const CurrencyModel &a, const CurrencyModel &b) {
        const int byName = QString::compare(a.countryName.toLower(), b.countryName.toLower(), Qt::CaseSensitive);
        if (byName != 0)
            return byName < 0;
        return a.phoneCode < b.phoneCode;
    });
    return entries;
}

QList<CurrencyModel> filterDialCodes(const QList<CurrencyModel> &entries, const QString &query)
{
    // The query is compared as it comes while the fields are lowered, so it must be lower case
    // already: "ban" finds Bangladesh, "Ban" does not.
    if (query.isEmpty())
        return entries;
    QList<CurrencyModel> shown;
    for (const CurrencyModel &c : entries) {
        if (c.countryName.toLower().contains(query) || c.phoneCode.toLower().contains(query)
            || c.countryCode.toLower().contains(query) || c.currencyCode.toLower().contains(query))
            shown.append(c);
    }
    return shown;
}

DialCodeParts splitDialCode(const std::optional<QString> &stored, const QList<CurrencyModel> &currencies,
                            const QString &fallback)
{
    const QString text = stored.value_or(QString()).trimmed();
    if (text.isEmpty())
        return {fallback, QString()};
    QStringList codes;
    for (const CurrencyModel &c : currencies) {
        if (!c.phoneCode.isEmpty())
            codes.append(c.phoneCode);
    }
    // Longer codes go first, or "+1" would claim a text that starts with "+1876".
    std::stable_sort(codes.begin(), codes.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &code : codes) {
        if (text == code)
            return {code, QString()};
        if (text.startsWith(code + u' '))
            return {code, text.mid(code.size()).trimmed()};
        // No space after the code: "+8801712345678" with the code "+880" leaves 10 characters and
        // is split. With more than 12 left, the loop goes on to the remaining codes.
        if (text.startsWith(code)) {
            const QString rest = text.mid(code.size()).trimmed();
            if (rest.size() <= 12)
                return {code, rest};
        }
    }
    // No code fitted, so the whole trimmed text is kept as the number and nothing of it is lost.
    return {fallback, text};
}

QString dialCodeButtonText(const QWidget *view, const QString &dialCode)
{
    return leftToRightIn(view, dialCode) + QStringLiteral(" ▾");
}

QCoro::Task<std::optional<QString>> showDialCodePicker(QWidget *context, QList<CurrencyModel> currencies)
{
    const QList<CurrencyModel> entries = dialCodeEntries(currencies);
    PickerDialog::Options options;
    options.icon = 0xe0cd; // phone
    options.title = QStringLiteral("Select Dial Code");
    options.searchHint = appTrStatic(context, "search_country_code");
    options.emptyText = QStringLiteral("No countries match your search");
    // Holds its own copy of the sorted entries, so it does not depend on the currency list passed
    // in.
    options.rows = [entries](const QString &query) {
        QList<PickerRow> rows;
        for (const CurrencyModel &c : filterDialCodes(entries, query)) {
            rows.append({c.phoneCode, c.countryName.isEmpty() ? c.currencyCode : c.countryName,
                         c.countryCode + QStringLiteral(" • ") + c.currencyCode, c.phoneCode, false});
        }
        return rows;
    };
    auto *dialog = new PickerDialog(context, std::move(options));
    dialog->setObjectName(QStringLiteral("dialCodePicker"));
    dialog->setPanelMaximumWidth(420);
    auto answer = dialog->answer();
    const std::optional<QVariant> picked = co_await std::move(answer);
    if (!picked)
        co_return std::nullopt;
    co_return picked->toString();
}

} // namespace vk
