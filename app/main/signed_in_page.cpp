/*
 * Makes the two screens a start can land on, and defines a simple page that names the signed-in
 * user. That page rebuilds its text when created, when the sign-in state changes and when the
 * language changes.
 */
#include "app/main/signed_in_page.h"

#include "app/main/app_scope.h"
#include "app/main/routes.h"
#include "app/screens/auth/login_screen.h"
#include "app/screens/dashboard/dashboard_screen.h"
#include "app/screens/shared/screen_kit.h"
#include "app/utils/app_tr.h"
#include "app/widgets/app_logo.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace vk {

// The screen has no parent yet: the caller owns it until it goes on the navigation stack.
QWidget *dashboardRoute(AppScope &scope)
{
    return new DashboardScreen(scope);
}

QWidget *loginRoute(AppScope &scope)
{
    return new LoginScreen(scope);
}

SignedInPage::SignedInPage(AppScope &scope, QWidget *parent)
    : QWidget(parent)
    , m_scope(scope)
{
    setObjectName(QStringLiteral("dashboardScreen"));
    setProperty("vkRole", QStringLiteral("screen"));
    // Qt needs this for a QWidget subclass to paint a style sheet background.
    setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(this);
    column->addStretch();
    column->addWidget(new AppLogo({96, 22, false, Qt::white}, this), 0, Qt::AlignHCenter);
    m_text = plainLabel(QStringLiteral("signedInAs"), this, 18, true);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    column->addWidget(m_text);
    column->addStretch();
    connect(&scope.auth(), &AuthProvider::changed, this, &SignedInPage::retranslate);
    retranslate();
}

void SignedInPage::retranslate()
{
    const auto &user = m_scope.auth().currentUser();
    // Falls back from name to email; with nobody signed in the placeholder is filled with an empty
    // text.
    const QString who = user ? user->name.value_or(user->email) : QString();
    m_text->setText(fillPlaceholder(appTr(this, "signed_in_as"), u"{name}", who));
    m_text->setAccessibleName(m_text->text());
}

void SignedInPage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

} // namespace vk
