/*
 * Checks how AppScope makes and finds its holders, and how MainView passes a language change on to
 * the pages already on its stack. The second test pushes two TextPage labels, switches to Arabic
 * and back, and compares texts, stack and layout direction.
 */
#include "app/main/main_view.h"
#include "app/providers/app_lang.h"
#include "app/providers/app_scope.h"
#include "app/services/party_notification_service.h"
#include "app/utils/app_tr.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/navigator.h"
#include "platform/platform.h"
#include "tests/support/fake_preferences.h"
#include "tests/support/run_task.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace vk::test {
namespace {

// A page that retranslates itself in place.
class TextPage : public QLabel {
public:
    TextPage() { setText(appTr(this, "sign_in")); }
    // Fetches the text again on a language change. Every event still goes on to QLabel, which has
    // its own handling of changes.
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange)
            setText(appTr(this, "sign_in"));
        QLabel::changeEvent(event);
    }
};

TEST(AppScopeTest, MakesEachHolderAtItsFirstLookupAndKeepsIt)
{
    AppScope scope;
    EXPECT_TRUE(scope.createdOrder().isEmpty());
    auto *currencies = &scope.currencies();
    scope.ledger();
    scope.notes();
    // A second lookup gives the same object, and the list below shows that it added no second
    // entry.
    EXPECT_EQ(&scope.currencies(), currencies);
    EXPECT_EQ(scope.createdOrder(), (QStringList{"CurrencyProvider", "LedgerProvider", "NotesProvider"}));

    QObject root;
    QObject child(&root);
    // The scope is attached to the root only; the child finds it through its parent. A null object
    // falls back to the shared instance.
    scope.provideTo(&root);
    EXPECT_EQ(&AppScope::of(&child), &scope);
    EXPECT_EQ(&AppScope::of(nullptr), &AppScope::instance());
}

TEST(MainViewTest, ALanguageChangeRetranslatesInPlaceAndKeepsTheStack)
{
    // Declared before the scope and the view so that it is destroyed after them.
    ScopedProvide<PreferenceStore> prefs(std::make_shared<FakePreferenceStore>());
    AppScope scope;
    MainView view(scope);
    view.resize(800, 600);
    view.show();
    EXPECT_EQ(AppToast::hostFor(nullptr), view.toastHost());
    EXPECT_EQ(PartyNotificationService::navigatorKey().current<Navigator>(), view.navigator());

    auto *first = new TextPage;
    auto *second = new TextPage;
    view.navigator()->push(first);
    view.navigator()->push(second);
    const QString english = second->text();

    runTask(scope.lang().setLang(QStringLiteral("ar")));
    QCoreApplication::processEvents();
    // The same two pointers in the same order: the pages were kept, not built anew.
    EXPECT_EQ(view.navigator()->routes(), (QList<QWidget *>{first, second}));
    EXPECT_EQ(view.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(qApp->layoutDirection(), Qt::RightToLeft);
    EXPECT_NE(second->text(), english);
    EXPECT_EQ(second->text(), AppLang::textIn(QStringLiteral("ar"), "sign_in"));

    // The application's direction belongs to the whole process, so switching back also restores
    // left-to-right there.
    runTask(scope.lang().setLang(QStringLiteral("en")));
    QCoreApplication::processEvents();
    EXPECT_EQ(second->text(), english);
    EXPECT_EQ(qApp->layoutDirection(), Qt::LeftToRight);
}

} // namespace
} // namespace vk::test
