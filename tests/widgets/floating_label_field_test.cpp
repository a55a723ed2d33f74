/*
 * Checks the label of a text field as it moves between its resting and floating places. One test
 * follows the states that focus and text bring about; the other measures rectangles in a narrow
 * password field to show that label, text and reveal button keep apart in both layout directions.
 */
#include "app/theme/app_icons.h"
#include "app/widgets/floating_label_field.h"

#include <QApplication>
#include <QTest>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vk {
namespace {

TEST(FloatingLabelFieldTest, LabelFloatsWithFocusOrTextAndTheHintShowsOnlyThen)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new FloatingLabelField(QStringLiteral("Party Name"));
    field->setHint(QStringLiteral("e.g. Rahim Traders"));
    // Gives the focus somewhere else to go, so the field can be seen without it.
    auto *other = new QLineEdit;
    layout->addWidget(field);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    other->setFocus();
    EXPECT_FALSE(field->isLabelFloating());
    EXPECT_TRUE(field->lineEdit()->placeholderText().isEmpty());

    field->setFocus();
    ASSERT_TRUE(field->lineEdit()->hasFocus());
    EXPECT_TRUE(field->isLabelFloating());
    EXPECT_EQ(field->lineEdit()->placeholderText(), QStringLiteral("e.g. Rahim Traders"));

    QTest::keyClicks(field->lineEdit(), QStringLiteral("Karim"));
    other->setFocus();
    EXPECT_TRUE(field->isLabelFloating()) << "text keeps the label up";
    // The field has no focus now, so clearing the text removes the last reason to float.
    field->setText(QString());
    EXPECT_FALSE(field->isLabelFloating());
    EXPECT_TRUE(field->lineEdit()->placeholderText().isEmpty());
}

// Label, text and reveal button of a narrow password field with a long label keep
// apart, resting and floating, in both directions.
TEST(FloatingLabelFieldTest, PasswordLabelTextAndRevealButtonNeverOverlap)
{
    struct Case {
        Qt::LayoutDirection direction;
        QString label;
    };
    // The third row puts a Latin label in a mirrored window, where the direction of the text and
    // of the layout differ.
    const Case cases[] = {
        {Qt::LeftToRight, QStringLiteral("Confirm the new password you chose above")},
        {Qt::RightToLeft, QStringLiteral("تأكيد كلمة المرور الجديدة التي اخترتها أعلاه")},
        {Qt::RightToLeft, QStringLiteral("PIN (4 digits) for this device")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        QWidget window;
        window.setLayoutDirection(c.direction);
        auto *layout = new QVBoxLayout(&window);
        auto *field = new FloatingLabelField(c.label);
        field->setLeadingIcon(AppIcons::lock);
        field->setPasswordMode(true);
        auto *other = new QLineEdit;
        layout->addWidget(field);
        layout->addWidget(other);
        window.resize(260, 160);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        // Mapped into the field's coordinates, so that the rectangles can be compared with
        // labelRect().
        const QRect button(field->revealButton()->mapTo(field, QPoint(0, 0)),
                           field->revealButton()->size());
        const QRect editor(field->lineEdit()->mapTo(field, QPoint(0, 0)),
                           field->lineEdit()->size());
        // An empty rectangle intersects nothing, so the overlap checks would pass without testing
        // anything.
        ASSERT_FALSE(button.isEmpty());
        EXPECT_FALSE(editor.intersects(button));
        // Both sides are truth values: the button is left of the editor in a mirrored window and
        // not otherwise.
        EXPECT_EQ(button.center().x() < editor.center().x(), c.direction == Qt::RightToLeft)
            << "the button stands at the end of the row";

        other->setFocus();
        ASSERT_FALSE(field->isLabelFloating());
        EXPECT_FALSE(field->labelRect().intersects(button)) << "resting";

        // Keys are sent straight to the line edit while the other edit has the focus, so text
        // alone raises the label.
        QTest::keyClicks(field->lineEdit(), QStringLiteral("secret"));
        ASSERT_TRUE(field->isLabelFloating());
        EXPECT_FALSE(field->labelRect().intersects(button)) << "floating";
        EXPECT_FALSE(field->labelRect().intersects(editor)) << "floating";
        EXPECT_TRUE(field->rect().contains(field->labelRect()));
    }
}

} // namespace
} // namespace vk
