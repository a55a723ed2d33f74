/*
 * Sets up what the notes screens need in a test: a real database in a temporary directory, the
 * providers on top of it, a visible window, and fakes for the clock and the platform services.
 * Tests add rows with `addNote`, work on the widgets and read the rows back with `stored()`.
 * `runTask` lets this plain test code wait for coroutines. The order of the data members matters,
 * because they are destroyed in reverse.
 */
#pragma once

#include "app/database/db_helper.h"
#include "app/providers/auth_provider.h"
#include "app/providers/notes_provider.h"
#include "app/services/sync_hooks.h"
#include "app/services/sync_service.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/navigator.h"
#include "app/widgets/overlay_dialog.h"
#include "platform/fakes/fake_clipboard.h"
#include "platform/fakes/fake_share_sheet.h"
#include "platform/fakes/fake_url_launcher.h"
#include "platform/platform.h"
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

// Every hook does nothing and finishes at once. Note writes therefore stay in the local database,
// and their pending sync status remains there for tests to check.
class QuietNotesSync : public SyncHooks {
public:
    void scheduleAutoBackup(qint64) override {}
    QCoro::Task<void> checkIntegrityAndSync(qint64) override { co_return; }
    QCoro::Task<void> immediateUpsert(RowMap, qint64, QString, qint64) override { co_return; }
    QCoro::Task<void> immediateDelete(qint64, QString, qint64) override { co_return; }
};

// A window with a navigator and a toast host over a real database, user 3 signed in,
// the clock at 5 Mar 2025 14:07 UTC and fake launcher, clipboard and share sheet.
class NotesScreens : public ::testing::Test {
public:
    static constexpr qint64 kUser = 3;

    void SetUp() override
    {
        const QString path = dir.path();
        // The temporary directory is the only candidate, so the database file is created there and
        // goes away with it.
        db = std::make_unique<DBHelper>(DBHelperOptions{.candidateDirs = [path] { return QStringList{path}; },
                                                        .deviceIdentity = std::make_shared<DeviceIdentity>(prefs),
                                                        .clock = nullptr,
                                                        .preferences = prefs});
        notes = std::make_unique<NotesProvider>(db.get(), &hooks);
        sync = std::make_unique<SyncService>(SyncServiceOptions{.db = db.get(), .preferences = prefs});
        auth = std::make_unique<AuthProvider>(AuthProviderOptions{.db = db.get(), .sync = sync.get(), .preferences = prefs});
        UserModel user;
        user.id = kUser;
        user.email = QStringLiteral("owner@example.com");
        // Sets the user directly, without a login.
        auth->setCurrentUser(user);
        window.resize(480, 780);
        nav = new Navigator(&window);
        nav->resize(480, 780);
        toasts = new ToastHost(&window);
        // Longer than the three seconds the tests wait for, so a toast doesn't vanish before it is
        // checked.
        toasts->setDuration(std::chrono::seconds(10));
        home = new QWidget;
        // The bottom page. Tests see that an editor has closed when this one is on top again.
        nav->push(home);
        window.show();
    }

    // Runs the remaining events and then the deletions queued by `deleteLater`, while the window,
    // the providers and the database still exist. Left for later, they could run after the objects
    // they use are gone.
    void TearDown() override
    {
        QTest::qWait(1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Inserts through the database, not the provider, and then reloads the provider so that it
    // knows the row. Unless a test passes a creation time, all notes share the same fixed one.
    // Returns the new row's id.
    qint64 addNote(const QString &title, const QString &content, qint64 pined = 0, const QString &createdAt = {})
    {
        NoteModel n;
        n.userId = kUser;
        n.title = title;
        n.content = content;
        n.pined = pined;
        n.createdAt = createdAt.isEmpty() ? QStringLiteral("2025-01-01 10:00:00.000000") : createdAt;
        const qint64 id = runTask(db->insertNote(n));
        runTask(notes->loadNotes(kUser));
        return id;
    }
    // Reads the database itself, so it shows what was written and not what the provider holds in
    // memory.
    QList<NoteModel> stored() { return runTask(db->getNotes(kUser)); }

    // A provider whose every write fails: a regular file where its database folder should be.
    std::unique_ptr<NotesProvider> brokenNotes()
    {
        const QString blocked = dir.filePath(QStringLiteral("blocked"));
        QFile file(blocked);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        // The provider gets only a raw pointer, so the database is kept in a member and must
        // outlive it. A second call replaces that database, after which the provider from the
        // first call must not be used.
        brokenDb = std::make_unique<DBHelper>(DBHelperOptions{.candidateDirs = [blocked] { return QStringList{blocked}; },
                                                              .deviceIdentity = std::make_shared<DeviceIdentity>(prefs),
                                                              .preferences = prefs});
        return std::make_unique<NotesProvider>(brokenDb.get(), &hooks);
    }

    // Gives the first visible widget of that name, or null. Hidden ones are passed over, since
    // several widgets may carry the same name.
    template <class W>
    W *shown(const char *name) const
    {
        for (W *w : window.findChildren<W *>(QString::fromLatin1(name)))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    OverlayDialog *openDialog() const
    {
        // A dialog that has finished but still counts as open is not returned.
        for (OverlayDialog *d : window.findChildren<OverlayDialog *>())
            if (d->isOpen() && !d->isFinished())
                return d;
        return nullptr;
    }

    // Declared first, so the directory is removed last, after the databases in it are closed.
    QTemporaryDir dir;
    std::shared_ptr<FakePreferenceStore> prefs = std::make_shared<FakePreferenceStore>();
    // Stands before the providers and the sync service, which hold raw pointers to it and are
    // destroyed earlier.
    std::unique_ptr<DBHelper> db;
    std::unique_ptr<DBHelper> brokenDb;
    QuietNotesSync hooks;
    std::unique_ptr<NotesProvider> notes;
    std::unique_ptr<SyncService> sync;
    std::unique_ptr<AuthProvider> auth;
    // The clock counts microseconds, hence the factor of 1000 on the milliseconds.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(
        QDateTime(QDate(2025, 3, 5), QTime(14, 7), QTimeZone::utc()).toMSecsSinceEpoch() * 1000);
    std::shared_ptr<FakeUrlLauncher> launcher = std::make_shared<FakeUrlLauncher>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeShareSheet> shareSheet = std::make_shared<FakeShareSheet>();
    ScopedProvide<Clock> provideClock{clock};
    ScopedProvide<UrlLauncher> provideLauncher{launcher};
    ScopedProvide<Clipboard> provideClipboard{clipboard};
    ScopedProvide<ShareSheet> provideShare{shareSheet};
    // Declared after the providers and the fakes, so the window and its pages are destroyed while
    // the objects they refer to are still alive.
    QWidget window;
    Navigator *nav = nullptr;
    ToastHost *toasts = nullptr;
    QWidget *home = nullptr;
};

} // namespace vk::test
