/*
 * Checks what a keyboard or screen reader user meets in the app's widgets: the names the
 * accessibility tree gives, the order Tab and Backtab walk through, and button labels that contain
 * an ampersand. SampleForm builds a shown window that the naming test and the first Tab test
 * share. The focus tests need an active window, so they wait for one before they set the focus and
 * send keys.
 */
#include "app/theme/app_icons.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_title_bar.h"
#include "app/widgets/dialog_action_row.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/floating_label_field.h"
#include "app/widgets/overlay_dialog.h"
#include "tests/widgets/widget_test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vk {
namespace {

// Names of every visible element that assistive tools get, in tree order.
void collectNames(QAccessibleInterface *node, QStringList &out)
{
    // An invisible node ends the walk for its whole subtree, so children of hidden widgets add no
    // names. The null test also covers a missing interface from the query or from child().
    if (!node || node->state().invisible)
        return;
    const QString name = node->text(QAccessible::Name);
    // A node without a name adds nothing itself, but its children are still visited.
    if (!name.isEmpty())
        out.append(name);
    for (int i = 0; i < node->childCount(); ++i)
        collectNames(node->child(i), out);
}

// Built the way screens build their forms: each control made inside its page.
struct SampleForm {
    // Declared first, so it exists when the pointers below pass it as parent, and its destructor
    // frees the widgets.
    QWidget window;
    AppTitleBar *bar = new AppTitleBar(QStringLiteral("New Party"), &window);
    FloatingLabelField *name = new FloatingLabelField(QStringLiteral("Party Name"), &window);
    FloatingLabelField *password = new FloatingLabelField(QStringLiteral("Password"), &window);
    QLineEdit *after = new QLineEdit(&window);

    SampleForm()
    {
        auto *layout = new QVBoxLayout(&window);
        bar->setBack(AppTitleBar::Back::shown);
        bar->addAction(AppIcons::search, QStringLiteral("Search"), {});
        name->setLeadingIcon(AppIcons::person);
        password->setPasswordMode(true);
        // A bare line edit has no label to take a name from, so it is given one.
        after->setAccessibleName(QStringLiteral("After"));
        layout->addWidget(bar);
        layout->addWidget(name);
        layout->addWidget(password);
        layout->addWidget(after);
        layout->addWidget(new DialogActionRow({.confirmLabel = QStringLiteral("Save & Close")}, &window));
        window.resize(420, 520);
        window.show();
        QApplication::setActiveWindow(&window);
    }
};

TEST(Accessibility, SampleFormNamesEveryControlInWords)
{
    SampleForm form;
    QStringList names;
    collectNames(QAccessible::queryAccessibleInterface(&form.window), names);
    // The whole list is compared, so a missing name, an extra one or a change of order fails.
    const QStringList expected{
        QStringLiteral("Back"),       QStringLiteral("New Party"),     QStringLiteral("Search"),
        QStringLiteral("Party Name"), QStringLiteral("Password"),      QStringLiteral("Show password"),
        QStringLiteral("After"),      QStringLiteral("Cancel"),        QStringLiteral("Save & Close"),
    };
    EXPECT_EQ(names, expected);

    // The click reveals the password, and the button's name must then tell the opposite action.
    form.password->revealButton()->click();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.password->revealButton())->text(QAccessible::Name),
              QStringLiteral("Hide password"));
    form.bar->setTitle(QStringLiteral("Edit Party"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.bar->titleLabel())->text(QAccessible::Name),
              QStringLiteral("Edit Party"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.bar->titleLabel())->role(), QAccessible::StaticText);
}

TEST(Accessibility, TabWalksOutOfAPasswordFieldBothWays)
{
    SampleForm form;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form.window));
    form.password->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), form.password->lineEdit());

    const QList<QWidget *> forward{form.password->revealButton(), form.after};
    for (QWidget *expected : forward) {
        // Each key goes to the widget that really has the focus, so a wrong stop carries on into
        // the next step.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected)
            << (QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "none");
    }
    // The walk starts from the last forward stop, the edit after the password field.
    const QList<QWidget *> backward{form.password->revealButton(), form.password->lineEdit(),
                                    form.name->lineEdit()};
    for (QWidget *expected : backward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), expected)
            << (QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "none");
    }
}

TEST(Accessibility, TabWalksOutOfAPasswordFieldInsideADialog)
{
    QWidget window;
    window.resize(420, 520);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *dialog = new OverlayDialog(&window);
    auto *email = new FloatingLabelField(QStringLiteral("Email"), dialog->panel());
    auto *password = new FloatingLabelField(QStringLiteral("Password"), dialog->panel());
    password->setPasswordMode(true);
    auto *row = new DialogActionRow({.confirmLabel = QStringLiteral("Sign In")}, dialog->panel());
    // The casts give the braced list one element type, which could not be deduced from mixed
    // pointer types.
    for (QWidget *w : {static_cast<QWidget *>(email), static_cast<QWidget *>(password),
                       static_cast<QWidget *>(row)})
        dialog->contentLayout()->addWidget(w);
    // Opened before the focus is set, since a widget that is not visible cannot hold the keyboard
    // focus yet.
    dialog->open();
    password->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), password->lineEdit());

    const struct {
        Qt::Key key;
        QWidget *expected;
    } steps[] = {
        {Qt::Key_Tab, password->revealButton()}, {Qt::Key_Tab, row->cancelButton()},
        {Qt::Key_Backtab, password->revealButton()}, {Qt::Key_Backtab, password->lineEdit()},
        {Qt::Key_Backtab, email->lineEdit()},
    };
    // After two Tabs the focus is on Cancel, so the first Backtab has to return to the reveal
    // button.
    for (const auto &step : steps) {
        QTest::keyClick(QApplication::focusWidget(), step.key);
        EXPECT_EQ(QApplication::focusWidget(), step.expected) << (step.key == Qt::Key_Tab ? "Tab" : "Backtab");
    }
    dialog->dismiss();
    test::flushDeletes();
}

TEST(Buttons, AmpersandIsALetterNeverAShortcut)
{
    // Qt takes a single & before a letter as a shortcut mark, so an unescaped "R&D" would answer
    // to Alt+D, and "&&" would be drawn as one ampersand.
    for (const char *label : {"Create Account & Start", "&Save", "R&D", "Done &", "&&"}) {
        AppButton button(QString::fromUtf8(label));
        EXPECT_TRUE(QKeySequence::mnemonic(button.text()).isEmpty()) << label;
        // text() is the form handed to Qt, while label() and the accessible name must keep the
        // characters as given.
        EXPECT_EQ(button.label(), QString::fromUtf8(label));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&button)->text(QAccessible::Name),
                  QString::fromUtf8(label));
    }
    DialogActionRow row({.cancelLabel = QStringLiteral("Back & Edit"), .confirmLabel = QStringLiteral("A&B")});
    for (QPushButton *button : {static_cast<QPushButton *>(row.cancelButton()),
                                static_cast<QPushButton *>(row.confirmButton())})
        EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty()) << qPrintable(button->text());
}

} // namespace
} // namespace vk
