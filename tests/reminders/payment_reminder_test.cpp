#include "app/models/user_model.h"
#include "app/screens/parties/payment_reminder_card.h"
#include "app/theme/app_colors.h"
#include "app/utils/message_lang.h"
#include "app/utils/placeholder_currency.h"
#include "platform/platform.h"
#include "tests/shell/screen_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"

#include <QBuffer>
#include <QImageReader>

#include <gtest/gtest.h>

namespace vk::test {
namespace {

CurrencyModel taka()
{
    CurrencyModel c = placeholderCurrency(16, QStringLiteral("BDT"), QStringLiteral("Taka"), QStringLiteral("৳"));
    c.phoneCode = QStringLiteral("+880");
    return c;
}

PartyModel partyOf(const QString &name, double credit, double debit, std::optional<QString> phone = std::nullopt)
{
    PartyModel p;
    p.id = 42;
    p.name = name;
    p.currencyId = 16;
    p.totalCredit = credit;
    p.totalDebit = debit;
    p.phone = std::move(phone);
    return p;
}

class PaymentReminderTest : public ScreenFixture {
public:
    void TearDown() override
    {
        runTask(MessageLang::setLang(QStringLiteral("en")));
        ScreenFixture::TearDown();
    }

    TransactionReminderWidget *card(PartyModel party, std::optional<QString> userName = QStringLiteral("Rahim"))
    {
        UserModel user;
        user.id = 5;
        user.name = std::move(userName);
        auto *page = new QWidget;
        nav().push(page);
        auto *w = new TransactionReminderWidget(std::move(party), user, taka(), page);
        w->show();
        return w;
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(
        QDateTime(QDate(2026, 3, 10), QTime(15, 5), Qt::UTC).toMSecsSinceEpoch() * 1000, 6 * 3600);
    ScopedProvide<Clock> clockGuard{clock};
};

TEST_F(PaymentReminderTest, CardShowsTheBalanceInItsStatusAndColours)
{
    const struct {
        const char *name;
        double credit, debit;
        const char *initial, *status, *amount, *sentence;
        QRgb colour;
    } cases[] = {
        {"North Store", 0, 1250, "N", "RECEIVABLE", "৳\u00a01250.00", "I am yet to receive ৳ 1250.00 from you,",
         AppColors::receivable},
        {"", 0.30, 0.10 + 0.20, "P", "SETTLED", "৳\u00a00.00", "Our account is settled up to this point.",
         AppColors::receivable},
        {"karim", 250, 0, "K", "PAYABLE", "৳\u00a0250.00", "I owe you ৳ 250.00,", AppColors::payable},
    };
    for (const auto &c : cases) {
        TransactionReminderWidget *w = card(partyOf(QString::fromUtf8(c.name), c.credit, c.debit));
        EXPECT_EQ(w->initial(), QString::fromUtf8(c.initial));
        EXPECT_EQ(w->statusText(), QString::fromUtf8(c.status));
        EXPECT_EQ(w->amountText(), QString::fromUtf8(c.amount));
        EXPECT_EQ(w->sentence(), QString::fromUtf8(c.sentence));
        EXPECT_EQ(w->mainColor(), AppColors::color(c.colour)) << c.name;
        EXPECT_EQ(w->title(), QStringLiteral("RAHIM"));
        EXPECT_EQ(w->dateLine(), QStringLiteral("10 Mar 2026 • 09:05 PM"));
    }
    EXPECT_EQ(card(partyOf(QStringLiteral("A"), 0, 1), QString())->title(), QStringLiteral("VARNO KELTO"));

    // The sentence follows the message language; the rest stays in the interface language.
    runTask(MessageLang::setLang(QStringLiteral("hi")));
    TransactionReminderWidget *w = card(partyOf(QStringLiteral("North Store"), 0, 1250));
    EXPECT_EQ(w->sentence(), QStringLiteral("मुझे आपसे ৳ 1250.00 प्राप्त करना बाकी है,"));
    EXPECT_EQ(w->statusText(), QStringLiteral("RECEIVABLE"));
}

TEST_F(PaymentReminderTest, CaptureIsTheCardAtRatioThree)
{
    TransactionReminderWidget *w = card(partyOf(QStringLiteral("North Store"), 0, 1250, QStringLiteral("0123-456")));
    const QImage image = w->capture(3);
    EXPECT_EQ(image.width(), 1050);
    EXPECT_EQ(image.height(), w->cardRect().height() * 3);
    // Rounded corners stay clear; the header's gradient starts at the top.
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
    const QColor header = image.pixelColor(30, 90);
    EXPECT_LT(std::abs(header.red() - 0x63), 12);
    EXPECT_LT(std::abs(header.blue() - 0xF1), 12);
    // The card is white beside the balance box.
    EXPECT_EQ(image.pixelColor(15, 570), QColor(Qt::white));
}

} // namespace
} // namespace vk::test
