/*
 * Puts up a complete shell for screen tests and offers helpers that find, type, click and wait by
 * object name. Set-up goes from the bottom up: the device, the process-wide providers, the scope,
 * then the view; tear-down starts from the view and lets background work finish before the scope
 * goes. The wait helpers run the event loop and return false at their limit without failing the
 * test, so callers have to assert on them.
 */
#pragma once

#include "app/main/main_view.h"
#include "app/providers/app_lang.h"
#include "app/providers/app_scope.h"
#include "app/services/ads_service.h"
#include "app/services/app_version_service.h"
#include "app/services/password_verifier.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/navigator.h"
#include "app/widgets/overlay_dialog.h"
#include "platform/platform.h"
#include "platform/version_info.h"
#include "tests/sync/sync_fixture.h"
#include "tests/widgets/widget_test_support.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

namespace vk::test {

// A whole shell on one device against the fake server: the scope's holders on a
// temporary database, the process's preferences and server client pointed at the
// device's, and a main view 800 × 600 on screen.
class ScreenFixture : public SyncFixture {
public:
    void SetUp() override
    {
        device = std::make_unique<Device>(server);
        prefs.emplace(device->prefs);
        client.emplace(device->api);
        // The call hands back the instance that was in force; it is kept so that TearDown can put
        // it back.
        versions = AppVersionService::setInstance(std::make_shared<AppVersionService>(
            AppVersionOptions{.api = device->api, .version = std::make_shared<BuildVersionInfo>(), .launcher = nullptr, .fetchLimit = 2s}));
        // The scope gets plain pointers to the device's parts and to the ads service, so both have
        // to outlive it.
        scope = std::make_unique<AppScope>(AppScopeOptions{
            .auth = {.db = device->db.get(), .sync = device->sync.get(), .api = device->api.get(),
                     .preferences = device->prefs, .ads = &ads, .passwordCost = PasswordCost::minimum(),
                     .profilePushLimit = 1500ms},
            .db = device->db.get(),
            .api = device->api.get(),
            .sync = device->sync.get()});
        view = std::make_unique<MainView>(*scope);
        view->resize(800, 600);
        view->show();
        // Longer than the 8 s that waitForToast allows, so a toast does not expire while a test is
        // still looking for it.
        view->toastHost()->setDuration(10s);
    }

    FakeServer &fakeServer() { return server; }

    void TearDown() override
    {
        // The pages go first, including those waiting for deferred deletion. The wait must come
        // before the scope is reset, because its condition reads the scope's sign-in holder.
        view.reset();
        flushDeletes();
        waitFor([this] { return scope->auth().backgroundTasks() == 0 && device->sync->activeOperations() == 0; }, 15s);
        scope.reset();
        AppVersionService::setInstance(versions);
        // The language belongs to the whole process, so a test that changed it would otherwise
        // affect the next one.
        runTask(AppLang::instance().setLang(QStringLiteral("en")));
    }

    Navigator &nav() const { return *view->navigator(); }
    QString topName() const { return nav().top() ? nav().top()->objectName() : QString(); }
    bool waitForTop(const char *name) const
    {
        return QTest::qWaitFor([&] { return topName() == QLatin1String(name); }, 8000);
    }

    // Within the top page first: pages beneath it may hold widgets of the same name.
    template <class T = QWidget>
    T *find(const char *name) const
    {
        if (QWidget *top = nav().top())
            if (T *w = top->findChild<T *>(QString::fromLatin1(name)))
                return w;
        return view->findChild<T *>(QString::fromLatin1(name));
    }
    // The open overlay of that name, or none.
    OverlayDialog *dialog(const char *name) const
    {
        // Several overlays may carry one name while an earlier one is still closing; those closed
        // or finished are passed over.
        for (OverlayDialog *d : view->findChildren<OverlayDialog *>(QString::fromLatin1(name)))
            if (d->isOpen() && !d->isFinished())
                return d;
        return nullptr;
    }
    bool waitForDialog(const char *name) const
    {
        return QTest::qWaitFor([&] { return dialog(name) != nullptr; }, 8000);
    }

    // Types into the line edit of a field (found by the field's object name).
    void type(const char *field, const QString &text) const
    {
        // The field has to exist and contain a line edit. Old text is cleared, then the new text
        // arrives as separate key events, as it would from a keyboard.
        auto *edit = find<QWidget>(field)->findChild<QLineEdit *>();
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    void click(const char *button, QWidget *within = nullptr) const
    {
        auto *b = within ? within->findChild<QAbstractButton *>(QString::fromLatin1(button))
                         : find<QAbstractButton>(button);
        // A failed assertion leaves only this helper, and the calling test goes on.
        ASSERT_NE(b, nullptr) << button;
        ASSERT_TRUE(b->isEnabled()) << button;
        b->click();
    }
    QString toast() const
    {
        // A toast that has gone reads as empty, so an old message cannot satisfy a later wait.
        return view->toastHost()->isShowing() ? view->toastHost()->currentMessage() : QString();
    }
    bool waitForToast(const QString &text) const
    {
        return QTest::qWaitFor([&] { return toast() == text; }, 8000);
    }

    AdsService ads;
    // Members are destroyed in reverse order, so the device outlives the providers, scope and view
    // declared after it.
    std::unique_ptr<Device> device;
    std::optional<ScopedProvide<PreferenceStore>> prefs;
    std::optional<ScopedApiClient> client;
    std::shared_ptr<AppVersionService> versions;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<MainView> view;
};

} // namespace vk::test
