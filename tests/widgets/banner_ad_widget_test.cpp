/*
 * Checks that an ad slot with nothing loaded takes no room on a screen, and that its refresh timer
 * follows the screen being shown or hidden. Screen builds the same column with or without a slot,
 * so the two layouts can be compared directly.
 */
#include "app/widgets/banner_ad_widget.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vk {
namespace {

struct Screen {
    explicit Screen(std::optional<QSize> slot)
    {
        auto *layout = new QVBoxLayout(&root);
        // An item that took no height but still counted in the layout would shift the button by
        // this gap.
        layout->setSpacing(10);
        layout->addWidget(new QLabel(QStringLiteral("Parties")));
        if (slot) {
            banner = new BannerAdWidget(*slot);
            layout->addWidget(banner);
        }
        button = new QPushButton(QStringLiteral("Save"));
        layout->addWidget(button);
        // Takes the spare height, so anything above the button pushes it down.
        layout->addStretch();
        root.resize(360, 640);
    }
    QWidget root;
    BannerAdWidget *banner = nullptr;
    QPushButton *button = nullptr;
};

TEST(BannerAdWidgetTest, ASlotOfEitherSizeChangesNoLayout)
{
    for (const QSize size : {BannerAdWidget::kStandardBanner, BannerAdWidget::kMediumRectangle}) {
        Screen plain(std::nullopt);
        Screen withSlot(size);
        plain.root.show();
        withSlot.root.show();
        EXPECT_EQ(withSlot.button->geometry(), plain.button->geometry()) << size.height();
        EXPECT_EQ(withSlot.root.sizeHint(), plain.root.sizeHint()) << size.height();
        EXPECT_FALSE(withSlot.banner->isLoaded());
        EXPECT_EQ(withSlot.banner->adSize(), size);
    }
}

TEST(BannerAdWidgetTest, TimersRunOnlyWhileTheScreenIsShown)
{
    Screen screen(BannerAdWidget::kStandardBanner);
    EXPECT_FALSE(screen.banner->refreshTimerActive());
    EXPECT_EQ(screen.banner->loadAttempts(), 0);

    screen.root.show();
    EXPECT_TRUE(screen.banner->isActive());
    EXPECT_TRUE(screen.banner->refreshTimerActive());
    EXPECT_EQ(screen.banner->loadAttempts(), 1);

    screen.root.hide();
    EXPECT_FALSE(screen.banner->isActive());
    EXPECT_FALSE(screen.banner->refreshTimerActive());

    // A slot added to a screen already on view starts at once.
    auto *late = new BannerAdWidget(BannerAdWidget::kMediumRectangle);
    // Shown before the slot is added, so the slot joins a visible screen.
    screen.root.show();
    screen.root.layout()->addWidget(late);
    EXPECT_TRUE(late->refreshTimerActive());
    // The timer runs although the slot itself is hidden: what counts is the screen.
    EXPECT_FALSE(late->isVisible());
}

} // namespace
} // namespace vk
