/*
 * Computes the per-currency sums of the dashboard and the summary cards, and reads the launch
 * notice settings, in free functions that keep no state between calls. Both summing functions let
 * the balance in whole cents decide the side a party falls on, but add up the balance itself.
 * currencyStats() works in a fixed order: collect the currencies, add the parties, set the flags,
 * then sort by those flags.
 */
#include "app/screens/dashboard/dashboard_figures.h"

#include "app/models/placeholder_currency.h"
#include "app/screens/parties/party_filter_sort.h"
#include "app/screens/parties/party_rows.h"
#include "app/utils/safe_link.h"

#include <QRegularExpression>

#include <algorithm>

namespace vk {

QList<CurrencyTotals> overviewRows(const std::optional<CurrencyModel> &primary,
                                   const std::optional<CurrencyModel> &secondary,
                                   const QList<CurrencyModel> &currencies,
                                   const QList<PartyModel> &listedParties)
{
    const QList<CurrencyModel> choices = partyCurrencyChoices(primary, secondary, currencies, listedParties);
    QList<CurrencyTotals> rows;
    if (choices.isEmpty())
        return rows;
    rows.append({choices.first()});
    // The second choice may be just some party's currency, so it counts only if its id is the
    // secondary's. With choices 1 and 7 and a secondary of 1, currency 7 gets no row.
    if (choices.size() > 1 && secondary && choices.at(1).id == secondary->id)
        rows.append({choices.at(1)});
    for (CurrencyTotals &row : rows) {
        for (const PartyModel &p : listedParties) {
            if (p.currencyId != row.currency.id)
                continue;
            const double b = p.balance();
            // A rounding remainder below a cent must not put a settled party on either side, so
            // the cents are tested instead of b. Payable is kept as a positive sum, hence the -b
            // below.
            const qint64 cents = partyBalanceCents(p);
            if (cents > 0)
                row.receivable += b;
            else if (cents < 0)
                row.payable += -b;
        }
    }
    return rows;
}

QList<CurrencyStat> currencyStats(const std::optional<CurrencyModel> &primary,
                                  const std::optional<CurrencyModel> &secondary,
                                  const QList<CurrencyModel> &currencies,
                                  const QList<PartyModel> &parties)
{
    QList<CurrencyStat> stats;
    // Finds the entry of a currency or appends one, which keeps ids unique in stats. The reference
    // points into the list and holds only until the next append, so it must not be kept across
    // another call. An id missing from currencies gets a placeholder, and its parties are still
    // counted.
    auto ensure = [&](qint64 id) -> CurrencyStat & {
        for (CurrencyStat &s : stats)
            if (s.currency.id == id)
                return s;
        CurrencyStat s;
        s.currency = currencyById(currencies, id)
                         .value_or(placeholderCurrency(id, QStringLiteral("CURR"), QStringLiteral("Unknown"),
                                                       QStringLiteral("?")));
        stats.append(s);
        return stats.last();
    };
    if (primary)
        ensure(primary->id);
    if (secondary)
        ensure(secondary->id);
    for (const PartyModel &p : parties) {
        // Balances of 50, -20 and 0 in one currency give receivable 50 from one party, payable 20
        // from one party, and a partyCount of 3: settled parties count only there.
        CurrencyStat &s = ensure(p.currencyId);
        const double b = p.balance();
        const qint64 cents = partyBalanceCents(p); // the sign in whole cents: 0.10 + 0.20 - 0.30 is settled
        if (cents > 0) {
            s.receivableTotal += b;
            ++s.receivableCount;
        } else if (cents < 0) {
            s.payableTotal += -b;
            ++s.payableCount;
        }
        ++s.partyCount;
    }
    for (CurrencyStat &s : stats) {
        s.isPrimary = primary && s.currency.id == primary->id;
        // If both settings name the same currency, it is the primary alone; no entry carries both
        // flags.
        s.isSecondary = !s.isPrimary && secondary && s.currency.id == secondary->id;
    }
    auto rank = [](const CurrencyStat &s) { return s.isPrimary ? 0 : s.isSecondary ? 1 : 2; };
    std::stable_sort(stats.begin(), stats.end(), [&](const CurrencyStat &a, const CurrencyStat &b) {
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        // Entries of equal rank below 2 are the same entry, and a comparison for sorting must
        // answer false for equals.
        if (rank(a) < 2)
            return false;
        return a.currency.currencyCode < b.currency.currencyCode;
    });
    return stats;
}

QString partyCountChip(int count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" party") : QStringLiteral(" parties"));
}

bool isSwitchedOn(const std::optional<QString> &value)
{
    // A setting that is missing is treated like an empty one, which is off.
    const QString v = value.value_or(QString()).trimmed().toLower();
    static const QStringList off{QString(), QStringLiteral("false"), QStringLiteral("0"), QStringLiteral("inactive"),
                                 QStringLiteral("disabled"), QStringLiteral("off")};
    return !off.contains(v);
}

std::optional<QUrl> popupActionLink(const QString &rawValue, const QString &rawType)
{
    const QString value = rawValue.trimmed();
    if (value.isEmpty())
        return std::nullopt;
    const QString lower = value.toLower();
    const QString type = rawType.trimmed().toLower();
    // An optional plus, a digit, then at least one more digit or space: "+12 34" matches, a lone
    // "5" does not.
    static const QRegularExpression phoneLike(QStringLiteral("^\\+?\\d[\\d ]+$"));
    const bool looksPhone = phoneLike.match(value).hasMatch();

    QString link;
    // A stated type wins; the shape of the value is consulted only when the type is empty. "+12
    // 34" becomes "tel:+1234", while a value that already has the scheme is passed on as it is.
    if (type == u"call" || (type.isEmpty() && looksPhone && !lower.startsWith(u"tel:"))) {
        link = lower.startsWith(u"tel:") ? value : QStringLiteral("tel:") + QString(value).remove(u' ');
    } else if (type == u"email"
               || (type.isEmpty() && value.contains(u'@') && !lower.startsWith(u"mailto:"))) {
        link = lower.startsWith(u"mailto:") ? value : QStringLiteral("mailto:") + value;
    } else if (lower.startsWith(u"tel:") || lower.startsWith(u"mailto:") || lower.startsWith(u"http")
               || value.contains(QStringLiteral("://"))) {
        link = value;
    } else {
        // What has no recognised scheme is taken for a bare host or path.
        link = QStringLiteral("https://") + value;
    }

    return safeLink(QUrl(link, QUrl::TolerantMode));
}

QStringList launchNoticeKeys()
{
    // checkLaunchNotices() looks these names up again in the answer, so a key changed here has to
    // change there too.
    return {QStringLiteral("notice_status"),      QStringLiteral("notice_text"),
            QStringLiteral("popup_image_status"), QStringLiteral("popup_image"),
            QStringLiteral("popup_action_type"),  QStringLiteral("popup_image_click_value")};
}

} // namespace vk
