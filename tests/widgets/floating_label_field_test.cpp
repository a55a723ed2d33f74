#include "app/widgets/floating_label_field.h"

#include <QApplication>
#include <QTest>
#include <QLineEdit>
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
    field->setText(QString());
    EXPECT_FALSE(field->isLabelFloating());
    EXPECT_TRUE(field->lineEdit()->placeholderText().isEmpty());
}

} // namespace
} // namespace vk
