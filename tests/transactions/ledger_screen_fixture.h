/*
 * Sets up the shared ground for ledger screen tests: a database in a temporary folder, the
 * providers over it, and a shown window with a navigator. Setup wires the objects by raw pointer,
 * from the database up to the window, and the members are declared in that same order so that they
 * are destroyed in reverse. Tests write either through the ledger or directly to the database, and
 * in the second case must reload before the ledger shows the rows.
 */
#pragma once

#include "app/database/db_helper.h"
#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/transactions/ledger_screen_deps.h"
#include "app/services/sync_hooks.h"
#include "app/services/sync_service.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/navigator.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_preferences.h"
#include "tests/support/run_task.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace vk::test {

// The engine side of the holders: nothing leaves the process.
class QuietSync : public SyncHooks {
public:
    void scheduleAutoBackup(qint64) override {}
    // Finishes at once, so a task waiting on a hook carries on without any network work.
    QCoro::Task<void> checkIntegrityAndSync(qint64) override { co_return; }
    QCoro::Task<void> immediateUpsert(RowMap, qint64, QString, qint64) override { co_return; }
    QCoro::Task<void> immediateDelete(qint64, QString, qint64) override { co_return; }
};

// Reads the day and time as UTC, so the machine's time zone has no effect. The source is in
// milliseconds, so the last three digits are always 0: one second past the epoch gives 1000000.
inline qint64 microsAt(QDate day, QTime time)
{
    return QDateTime(day, time, QTimeZone::utc()).toMSecsSinceEpoch() * 1000;
}

// A window with a navigator and a toast host over a real database, user 3 signed in
// and the clock standing at 17 May 2024 10:30:00.123 (UTC, no offset).
class LedgerScreens : public ::testing::Test {
public:
    static constexpr qint64 kUser = 3;

    void SetUp() override
    {
        // The lambda below captures the path by value, so it does not depend on this local
        // variable after setup returns.
        const QString path = dir.path();
        db = std::make_unique<DBHelper>(DBHelperOptions{
            .candidateDirs = [path] { return QStringList{path}; },
            .deviceIdentity = std::make_shared<DeviceIdentity>(prefs),
            .clock = nullptr,
            .preferences = prefs,
        });
        currencies = std::make_unique<CurrencyProvider>(db.get(), nullptr);
        ledger = std::make_unique<LedgerProvider>(db.get(), &hooks);
        sync = std::make_unique<SyncService>(SyncServiceOptions{.db = db.get(), .preferences = prefs});
        auth = std::make_unique<AuthProvider>(AuthProviderOptions{.db = db.get(), .sync = sync.get(),
                                                                  .preferences = prefs});
        UserModel user;
        user.id = kUser;
        user.email = QStringLiteral("owner@example.com");
        auth->setCurrentUser(user);
        // Loaded here because the ledger is handed the currencies on each load and write.
        runTask(currencies->loadCurrencies());
        window.resize(420, 780);
        nav = new Navigator(&window);
        nav->resize(420, 780);
        toasts = new ToastHost(&window);
        home = new QWidget;
        nav->push(home);
        window.show();
    }

    void TearDown() override
    {
        // Lets the event loop run once more for work still queued. Deferred deletions are then
        // sent explicitly, as processing events by itself does not promise to deliver them.
        QTest::qWait(1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The pointers are borrowed from the fixture, so screens given them must not outlive it.
    LedgerScreenDeps deps() { return {ledger.get(), currencies.get(), auth.get(), &clock}; }

    template <class W>
    W *find(const char *name) const
    {
        // Searches the whole widget tree and also returns hidden widgets, unlike the lookup below.
        return window.findChild<W *>(QString::fromLatin1(name));
    }

    // The one on screen of that name (closed dialogs linger until deleted).
    template <class W>
    W *shown(const char *name) const
    {
        for (W *w : window.findChildren<W *>(QString::fromLatin1(name)))
            if (w->isVisible())
                return w;
        return nullptr;
    }

    // Reads the database and not the ledger's copy, so a test sees what was really written.
    QList<TransactionModel> stored() { return runTask(db->getTransactions(kUser)); }

    // Bypasses the ledger, which learns of the party on the next reload. The returned id is what
    // entries refer to.
    qint64 addParty(const QString &name, qint64 currencyId)
    {
        PartyModel p;
        p.userId = kUser;
        p.name = name;
        p.currencyId = currencyId;
        return runTask(db->insertParty(p));
    }

    void reload() { runTask(ledger->loadLedgerData(kUser, *currencies)); }

    // A ledger whose database cannot open: a regular file stands where its folder
    // should be, so every write fails.
    struct BrokenLedger {
        // Declared before the ledger that points to it, so it is destroyed after it. Moving the
        // struct keeps that pointer valid, because the database object itself stays in place.
        std::unique_ptr<DBHelper> db;
        std::unique_ptr<LedgerProvider> ledger;
    };
    BrokenLedger brokenLedger()
    {
        const QString blocked = dir.filePath(QStringLiteral("blocked"));
        QFile file(blocked);
        // The file must really exist: without it the path would be free for a folder and the
        // database could open.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        BrokenLedger out;
        out.db = std::make_unique<DBHelper>(DBHelperOptions{.candidateDirs = [blocked] { return QStringList{blocked}; },
                                                            .deviceIdentity = std::make_shared<DeviceIdentity>(prefs),
                                                            .preferences = prefs});
        // Shares the fixture's hooks, so the result must not outlive the fixture.
        out.ledger = std::make_unique<LedgerProvider>(out.db.get(), &hooks);
        return out;
    }

    // Declared first and so destroyed last: the folder is removed only after the database object
    // in it is gone.
    QTemporaryDir dir;
    std::shared_ptr<FakePreferenceStore> prefs = std::make_shared<FakePreferenceStore>();
    std::unique_ptr<DBHelper> db;
    QuietSync hooks;
    std::unique_ptr<CurrencyProvider> currencies;
    std::unique_ptr<LedgerProvider> ledger;
    std::unique_ptr<SyncService> sync;
    std::unique_ptr<AuthProvider> auth;
    FakeClock clock{microsAt(QDate(2024, 5, 17), QTime(10, 30, 0, 123))};
    // Declared after the providers, so the window and its child widgets are destroyed while the
    // objects they use still exist.
    QWidget window;
    Navigator *nav = nullptr;
    ToastHost *toasts = nullptr;
    QWidget *home = nullptr;
};

} // namespace vk::test
