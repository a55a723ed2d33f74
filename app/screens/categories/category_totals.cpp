/*
 * Sums ledger entries into net amounts per category and currency, and keeps those sums current as
 * entries change. A full build walks the whole entry list. The follower caches the result with the
 * ledger, revision and currencies it came from, plus the category of each entry by index. On each
 * request it applies the edits since that revision by summing only the touched categories again,
 * or rebuilds when it can't. Sums are kept in whole cents, and become a decimal number only for
 * display.
 */
#include "app/screens/categories/category_totals.h"

#include "app/providers/ledger_provider.h"
#include "app/screens/transactions/entry_edits_follow.h"
#include "app/screens/statements/document/statement_rows.h"
#include "app/utils/display_amount.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

namespace vk {

CategoryTotals::CategoryTotals(const QList<TransactionModel> &entries, const QList<CurrencyModel> &currencies,
                               const std::optional<CurrencyModel> &primary)
{
    build(entries, currencies, primary, [](qsizetype) { return true; });
}

// The filter gets the index, not the entry, so a caller can test it against a list that runs
// parallel to the entries.
template <class Take>
void CategoryTotals::build(const QList<TransactionModel> &entries, const QList<CurrencyModel> &currencies,
                           const std::optional<CurrencyModel> &primary, Take take)
{
    // The pointers refer into the currencies argument, so this table must not outlive the call.
    QHash<qint64, const CurrencyModel *> byId;
    for (const CurrencyModel &c : currencies)
        byId.insert(c.id, &c);
    const qint64 primaryId = primary ? primary->id : 0;
    m_zero = {primaryId, primary ? primary->currencySymbol : QString(), 0};

    QHash<qint64, QString> codes;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const TransactionModel &e = entries[i];
        if (!e.categoryId || !take(i))
            continue;
        // An entry's own currency counts only when it also has a party. With primary currency 1,
        // an entry in currency 7 without a party is added to currency 1.
        const qint64 currencyId = e.partyId && e.currencyId ? *e.currencyId : primaryId;
        QList<CategoryAmount> &amounts = m_byCategory[*e.categoryId];
        auto it = std::find_if(amounts.begin(), amounts.end(),
                               [&](const CategoryAmount &a) { return a.currencyId == currencyId; });
        if (it == amounts.end()) {
            CategoryAmount a{currencyId, {}, 0};
            // The symbol comes from the currency list first, then from the primary currency, and
            // last from the entry itself, for a currency that is in neither.
            if (const CurrencyModel *c = byId.value(currencyId)) {
                a.symbol = c->currencySymbol;
                codes.insert(currencyId, c->currencyCode);
            } else if (currencyId == primaryId) {
                a.symbol = m_zero.symbol;
            } else {
                a.symbol = e.currencySymbol.value_or(QString());
                codes.insert(currencyId, e.currencyCode.value_or(QString()));
            }
            amounts.append(a);
            // Appending can move the list's storage, so the iterator is taken again.
            it = amounts.end() - 1;
        }
        // Credit adds and debit subtracts: a credit of 50.00 and a debit of 20.00 leave 3000, and
        // a further debit of 45.00 makes it -1500.
        it->netCents += toCents(e.credit) - toCents(e.debit);
    }
    for (QList<CategoryAmount> &amounts : m_byCategory) {
        // The primary currency comes first, the others by code. The id settles equal codes, so the
        // order does not depend on which entry came first.
        std::sort(amounts.begin(), amounts.end(), [&](const CategoryAmount &a, const CategoryAmount &b) {
            if ((a.currencyId == primaryId) != (b.currencyId == primaryId))
                return a.currencyId == primaryId;
            const QString ca = codes.value(a.currencyId), cb = codes.value(b.currencyId);
            return ca != cb ? ca < cb : a.currencyId < b.currencyId;
        });
    }
}

namespace {
// Marks an entry without a category in the plain id list; touch() skips it, so it never causes a
// sum.
constexpr qint64 kNoCategory = std::numeric_limits<qint64>::min();
}

// The returned reference is to the cached totals, which the next call may change.
const CategoryTotals &CategoryTotalsFollower::of(const LedgerProvider &ledger, const QList<CurrencyModel> &currencies,
                                                 const std::optional<CurrencyModel> &primary)
{
    const QList<TransactionModel> &entries = ledger.transactions();
    const bool sameCurrencies = currencies == m_currencies && primary == m_primary;
    if (!sameCurrencies) {
        m_currencies = currencies;
        m_primary = primary;
    }
    // Edits can be applied only to totals built from the same ledger with the same currencies; a
    // changed primary could move amounts in every category.
    if (sameCurrencies && m_ledger == &ledger) {
        if (const auto edits = ledger.entryEditsSince(m_revision)) {
            if (!edits->isEmpty() && !follow(*edits, entries))
                rebuild(entries);
            m_revision = ledger.entriesRevision();
            return m_totals;
        }
    }
    rebuild(entries);
    m_ledger = &ledger;
    m_revision = ledger.entriesRevision();
    return m_totals;
}

// Keeps m_category[i] equal to the category of entries[i], which follow() relies on.
void CategoryTotalsFollower::rebuild(const QList<TransactionModel> &entries)
{
    m_category.clear();
    m_category.reserve(entries.size());
    for (const TransactionModel &t : entries)
        m_category.append(t.categoryId.value_or(kNoCategory));
    m_totals = CategoryTotals(entries, m_currencies, m_primary);
}

// Returns false when the edits can't be followed, and of() then rebuilds both the index list and
// the totals.
bool CategoryTotalsFollower::follow(const QList<EntryEdit> &edits, const QList<TransactionModel> &entries)
{
    std::vector<qint64> touched;
    const auto touch = [&](qint64 category) {
        if (category != kNoCategory && std::find(touched.begin(), touched.end(), category) == touched.end())
            touched.push_back(category);
    };
    const auto fresh =
        followEntryEdits(m_category, edits, entries.size(), kNoCategory, [&](qsizetype i) { touch(m_category[i]); });
    if (!fresh)
        return false;
    // The new category is touched as well as the recorded one, so moving an entry from category 4
    // to 9 sums both again.
    for (const qsizetype i : *fresh) {
        m_category[i] = entries[i].categoryId.value_or(kNoCategory);
        touch(m_category[i]);
    }
    if (touched.empty())
        return true;
    // The touched categories summed again from their own entries, found by index.
    CategoryTotals part;
    // The filter reads m_category, so the loop above must have updated it first.
    part.build(entries, m_currencies, m_primary, [&](qsizetype i) {
        return std::find(touched.begin(), touched.end(), m_category[i]) != touched.end();
    });
    for (const qint64 category : touched) {
        const auto it = part.m_byCategory.constFind(category);
        // A touched category missing from the partial sums has no entries left. Its old amounts
        // must go, so that amountsOf() falls back to zero.
        if (it == part.m_byCategory.cend())
            m_totals.m_byCategory.remove(category);
        else
            m_totals.m_byCategory.insert(category, *it);
    }
    return true;
}

// The result has at least one amount: a category without entries gets a single zero in the primary
// currency.
QList<CategoryAmount> CategoryTotals::amountsOf(qint64 categoryId) const
{
    const auto it = m_byCategory.constFind(categoryId);
    if (it == m_byCategory.cend())
        return {m_zero};
    return *it;
}

// The sign is dropped, so -1500 and 1500 both show 15; the direction has to come from the label
// beside it.
QString categoryAmountText(const CategoryAmount &amount)
{
    return displayAmount(amount.symbol, double(std::llabs(amount.netCents)) / 100);
}

} // namespace vk
