#pragma once
// The benches' sample ledger: one user with entries spread over three years, parties in
// eight currencies (every fiftieth archived), a twentieth of the entries without party
// and a tenth without category. The same seed gives the same file.
#include "app/database/db_helper.h"
#include "app/utils/sync_ids.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <vector>

namespace vk::bench {

struct SampleLedger {
    qint64 user = 1;
    int transactions = 100000;
    int parties = 1000;
    int categories = 20;
};

inline QCoro::Task<void> writeSampleLedger(DBHelper &db, SampleLedger s)
{
    QRandomGenerator rng(20260305);
    const qint64 currencies[] = {16, 207, 209, 90, 175, 208, 4, 210};
    const qint64 base = s.user * 100000;
    QList<CategoryModel> categories;
    for (int i = 0; i < s.categories; ++i)
        categories.append(CategoryModel{.id = base + 1 + i, .userId = s.user,
                                        .name = QStringLiteral("Category %1").arg(i),
                                        .createdAt = nowLocalStamp()});
    QList<PartyModel> parties;
    for (int i = 0; i < s.parties; ++i)
        parties.append(PartyModel{.id = base + 1 + i, .userId = s.user,
                                  .name = QStringLiteral("Party %1 Traders").arg(i),
                                  .currencyId = currencies[i % 8],
                                  .archive = i % 50 == 0 ? 1 : 0,
                                  .phone = QStringLiteral("+8801700%1").arg(i, 6, 10, QLatin1Char('0')),
                                  .address = QStringLiteral("Road %1, Dhaka").arg(i),
                                  .createdAt = nowLocalStamp()});
    QList<TransactionModel> transactions;
    transactions.reserve(s.transactions);
    // Entries are recorded as business happens: ids mostly follow the entry time.
    const QDateTime start(QDate(2023, 1, 1), QTime(8, 0));
    std::vector<qint64> offsets(static_cast<std::size_t>(s.transactions));
    for (auto &o : offsets)
        o = rng.bounded(3 * 365 * 24 * 3600);
    std::sort(offsets.begin(), offsets.end());
    for (int i = 0; i < s.transactions; ++i) {
        // Now and then an entry is made for an earlier day.
        const qint64 back = rng.bounded(20) == 0 ? rng.bounded(30 * 24 * 3600) : 0;
        const QDateTime at = start.addSecs(std::max<qint64>(0, offsets[static_cast<std::size_t>(i)] - back));
        const bool credit = rng.bounded(2) == 0;
        const double amount = rng.bounded(1, 500000) / 100.0;
        transactions.append(TransactionModel{
            .id = base + 100001 + i,
            .userId = s.user,
            .partyId = rng.bounded(20) == 0 ? std::nullopt
                                            : std::optional<qint64>(base + 1 + rng.bounded(s.parties)),
            .dateStr = at.toString(QStringLiteral("dd/MM/yyyy")),
            .transDatetime = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            .credit = credit ? amount : 0,
            .debit = credit ? 0 : amount,
            .note = QStringLiteral("Invoice %1").arg(i),
            .categoryId = rng.bounded(10) == 0 ? std::nullopt
                                               : std::optional<qint64>(base + 1 + rng.bounded(s.categories)),
            .createdAt = nowLocalStamp(),
        });
    }
    co_await db.restoreUserData(categories, {}, parties, transactions, s.user);
}

} // namespace vk::bench
