#include "app/main/main_view.h"

#include "app/main/ui_probe.h"
#include "app/providers/app_lang.h"
#include "app/providers/app_scope.h"
#include "app/providers/auth_provider.h"
#include "app/screens/gates/app_update_gate.h"
#include "app/services/party_notification_service.h"
#include "app/theme/app_theme.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/navigator.h"

#include <QApplication>
#include <QEvent>
#include <QLocale>
#include <QVBoxLayout>

#include <utility>

namespace vk {

MainView::MainView(AppScope &scope, QWidget *parent)
    : QWidget(parent)
    , m_scope(scope)
{
    setObjectName(QStringLiteral("mainView"));
    scope.provideTo(this);
    // The version gate reads the role of whoever signed in with this view's holders.
    AppUpdateGate::setUserReader([view = QPointer<MainView>(this)]() -> std::optional<GateUser> {
        if (!view)
            return std::nullopt;
        const AuthProvider &auth = view->scope().auth();
        if (!auth.currentUser())
            return std::nullopt;
        return GateUser{auth.currentUser()->role, auth.isGuest()};
    });
    AppLang &lang = scope.lang();
    lang.provideTo(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator(this);
    m_navigator->setObjectName(QStringLiteral("navigator"));
    layout->addWidget(m_navigator);

    m_toasts = new ToastHost(this);
    AppToast::scaffoldMessengerKey().attach(m_toasts);
    // How code outside any screen reaches the stack.
    PartyNotificationService::navigatorKey().attach(m_navigator);

    followLanguage();
    connect(&lang, &AppLang::changed, this, &MainView::followLanguage);
    UiProbe::installFromEnvironment(this);
}

MainView::~MainView()
{
    if (AppToast::scaffoldMessengerKey().currentHost() == m_toasts)
        AppToast::scaffoldMessengerKey().detach();
}

namespace {

void applyLocaleAndDirection(QWidget &root, const AppLang &lang)
{
    const QLocale locale = lang.locale();
    const Qt::LayoutDirection direction = lang.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    // Widgets made later (a calendar, a dialog) start from the default locale.
    QLocale::setDefault(locale);
    for (QWidget *widget : {&root, root.window()}) {
        widget->setLocale(locale);
        widget->setLayoutDirection(direction);
    }
}

} // namespace

void applyViewSetup(QWidget &root, const AppLang &lang, BundledFonts fonts)
{
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        if (fonts == BundledFonts::registerLater)
            AppTheme::applyBeforeFonts(*app, lang.code());
        else
            AppTheme::apply(*app, lang.code());
    }
    applyLocaleAndDirection(root, lang);
}

void MainView::followLanguage()
{
    // The splash shows no text: the start registers the fonts while it waits for
    // the database, not before the first frame.
    applyViewSetup(*this, m_scope.lang(),
                   std::exchange(m_firstTheme, false) ? BundledFonts::registerLater : BundledFonts::registerNow);
}

bool MainView::event(QEvent *event)
{
    // The host puts the view into its window after the first set-up.
    if (event->type() == QEvent::ParentChange)
        applyLocaleAndDirection(*this, m_scope.lang());
    return QWidget::event(event);
}

} // namespace vk
