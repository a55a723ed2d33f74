#pragma once

// The sample ledgers of the gallery's pages: each page keeps one user per language in
// the gallery's scope, made the first time the language is drawn.
#include "app/database/db_helper.h"
#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "tools/gallery/shell_gallery.h"

#include <QDate>

#include <functional>
#include <map>

namespace vk::gallery {

// The page's user for a language: the first call makes one (ids from firstId on, one
// a language) and writes its rows through fill; later calls find it again.
inline qint64 sampleUser(std::map<QString, qint64> &users, const QString &code, qint64 firstId,
                         const std::function<void(qint64 user)> &fill)
{
    if (auto it = users.find(code); it != users.end())
        return it->second;
    const qint64 user = firstId + qint64(users.size());
    users[code] = user;
    fill(user);
    return user;
}

// The user's categories of the given names, their ids in the same order.
inline QList<qint64> insertSampleCategories(DBHelper &db, qint64 user, const QStringList &names)
{
    QList<qint64> ids;
    for (const QString &name : names) {
        CategoryModel c;
        c.userId = user;
        c.name = name;
        ids.append(settle(db.insertCategory(c)));
    }
    return ids;
}

// One entry of a party's sample; category and note index the page's lists, -1 for none.
struct SampleEntry {
    double credit, debit;
    int category, note;
};

// The party's entries at ten in the morning, the i-th on day(i).
inline void insertSampleEntries(DBHelper &db, qint64 user, qint64 party, const QList<SampleEntry> &entries,
                                const QList<qint64> &categories, const QStringList &notes,
                                const std::function<QDate(int i)> &day)
{
    for (int i = 0; i < entries.size(); ++i) {
        const SampleEntry &r = entries[i];
        TransactionModel t;
        t.userId = user;
        t.partyId = party;
        t.credit = r.credit;
        t.debit = r.debit;
        if (r.category >= 0)
            t.categoryId = categories[r.category];
        if (r.note >= 0)
            t.note = notes[r.note];
        t.transDatetime = day(i).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 10:00:00");
        t.dateStr = day(i).toString(QStringLiteral("dd/MM/yyyy"));
        settle(db.insertTransaction(t));
    }
}

// Signs the user in and loads the currencies and the ledger, as after a sign-in.
inline void signInSample(const UserModel &user)
{
    AppScope &scope = galleryScope();
    scope.auth().setCurrentUser(user);
    settle(scope.currencies().loadCurrencies({16, 207}));
    settle(scope.ledger().loadLedgerData(*user.id, scope.currencies()));
}

} // namespace vk::gallery
