// The toolkit on one form: title bar, a card with amounts, fields, a button, a
// toast, and the same form under a confirmation dialog.
#include "app/theme/app_colors.h"
#include "app/theme/app_icons.h"
#include "app/utils/app_tr.h"
#include "app/utils/display_amount.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_title_bar.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/banner_ad_widget.h"
#include "app/widgets/business_logo.h"
#include "app/widgets/business_name.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/floating_label_field.h"
#include "app/widgets/overlay_dialog.h"
#include "app/utils/async.h"
#include "tools/gallery/gallery_registry.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vk::gallery {

namespace {

// Builds a form out of the toolkit's widgets and lays a toast, a confirmation dialog or an
// overlong dialog over it. The form is one column: a title bar from edge to edge, then a body with
// its own margins that holds the card, fields, button, banner and footer. Party name and phone
// come from the page's sample, while captions are looked up as translations. The dialog states
// start a coroutine and detach it, so the state function returns while the dialog still waits for
// an answer.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A balance chip in the receivable or payable colours.
QWidget *amountChip(const QString &caption, const QString &amount, bool receivable, QWidget *parent)
{
    auto *chip = new QFrame(parent);
    // QColor::name() gives the #RRGGBB form that a style sheet accepts; any alpha in the palette
    // value is dropped.
    const QString fg = QColor::fromRgba(receivable ? AppColors::receivable : AppColors::payable).name();
    const QString bg = QColor::fromRgba(receivable ? AppColors::receivableBackground
                                                   : AppColors::payableBackground).name();
    // QLabel is itself a QFrame, so a rule on plain QFrame would also draw the background and
    // round corners on the labels inside. The object name limits it to the chip.
    chip->setObjectName(QStringLiteral("chip"));
    // Style sheets write the :: of a namespaced class as two hyphens, hence vk--ElidedLabel. The
    // labels stay transparent so the chip's fill shows behind them.
    chip->setStyleSheet(QStringLiteral("QFrame#chip { background: ") + bg
                        + QStringLiteral("; border-radius: 12px; } QLabel, vk--ElidedLabel { color: ") + fg
                        + QStringLiteral("; background: transparent; }"));
    auto *layout = new QVBoxLayout(chip);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(plainLabel(caption, chip));
    auto *value = new ElidedLabel(amount, chip);
    // One line at most, so a long amount cannot make one chip taller than its neighbour.
    value->setMaxLines(1);
    // font() returns a read-only reference, so size and weight are changed on a copy that is then
    // set back.
    QFont f = value->font();
    f.setPixelSize(20);
    f.setBold(true);
    value->setFont(f);
    layout->addWidget(value);
    return chip;
}

QWidget *buildForm(const PageContext &context)
{
    auto *page = new QWidget;
    page->setProperty("vkRole", QStringLiteral("screen"));
    // Has Qt paint the background through the style, which a style sheet background on the page
    // relies on.
    page->setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(page);
    // No margin here, so the title bar touches the window's edges; the body layout below brings
    // its own.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new AppTitleBar(appTr(page, "add_party"), page);
    bar->setBack(AppTitleBar::Back::shown);
    // The handler is empty: the action is there to be drawn and pressing it runs nothing.
    bar->addAction(AppIcons::search, appTr(page, "search"), {});
    bar->addWidget(new BusinessLogo(32, bar));
    column->addWidget(bar);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 16);
    body->setSpacing(12);
    column->addLayout(body);

    auto *card = new QFrame(page);
    card->setProperty("vkRole", QStringLiteral("card"));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(28, 18, 28, 18);
    QLabel *overview = plainLabel(appTr(card, "financial_overview"), card);
    QFont bold = overview->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    overview->setFont(bold);
    cardLayout->addWidget(overview);
    auto *chips = new QHBoxLayout;
    // The two chips pair a Bengali with an Arabic currency sign, which puts digits next to both a
    // left-to-right and a right-to-left symbol.
    chips->addWidget(amountChip(appTr(card, "receivable"), displayAmount(QStringLiteral("৳"), 1500.0), true, card));
    chips->addWidget(amountChip(appTr(card, "payable"), displayAmount(QStringLiteral("د.إ"), 250.5), false, card));
    cardLayout->addLayout(chips);
    QStringList others;
    // The first element names std::pair and so fixes the list's element type; the plain braces
    // after it convert to that type. Removing the name would leave nothing to deduce it from.
    for (const auto &[symbol, value] : {std::pair{"₹", 320.0}, {"฿", 90.0}, {"៛", 4000.0}, {"﷼", 12.0}, {"€", 5.0}})
        others.append(displayAmount(QString::fromUtf8(symbol), value));
    auto *line = new ElidedLabel(others.join(QStringLiteral(" · ")), card);
    // The five joined amounts may wrap once; what does not fit on two lines is cut.
    line->setMaxLines(2);
    line->setProperty("vkRole", QStringLiteral("muted"));
    cardLayout->addWidget(line);
    body->addWidget(card);

    auto *name = new FloatingLabelField(appTr(page, "party_name"), page);
    name->setLeadingIcon(AppIcons::person);
    name->setText(context.sample.partyName);
    body->addWidget(name);
    auto *phone = new FloatingLabelField(appTr(page, "phone_number"), page);
    phone->setLeadingIcon(AppIcons::phone);
    phone->setText(context.sample.phone);
    body->addWidget(phone);
    // Left without text, so the empty look of a field stands next to the filled ones.
    auto *amount = new FloatingLabelField(appTr(page, "enter_amount"), page);
    body->addWidget(amount);
    auto *password = new FloatingLabelField(appTr(page, "password"), page);
    password->setLeadingIcon(AppIcons::lock);
    // Password mode, a text and an error message are set together, so this one field shows all
    // three at once.
    password->setPasswordMode(true);
    password->setText(QStringLiteral("secret"));
    password->setErrorText(appTr(page, "pw_min4"));
    body->addWidget(password);

    body->addWidget(new AppButton(appTr(page, "create_start"), page));
    body->addWidget(new BannerAdWidget(BannerAdWidget::kStandardBanner, page));
    // Equal stretches on both sides keep the business name centred.
    auto *footer = new QHBoxLayout;
    footer->addStretch();
    footer->addWidget(new BusinessName(page));
    footer->addStretch();
    body->addLayout(footer);
    // Takes up spare height, so the widgets above keep their size and stay at the top.
    body->addStretch();
    return page;
}

void showToast(QWidget *window)
{
    AppToast::success(appTrStatic(window, "party_created"), window);
}

// The coroutine gets the window as a parameter and captures nothing. Parameters are copied into
// the coroutine's frame, while captures would live in the lambda object, which is gone once this
// statement ends and the dialog is still open.
void showDialog(QWidget *window)
{
    // The product name opens the Arabic sentence: it must still read right to left.
    detach([](QWidget *w) -> QCoro::Task<> {
        // A named local: g++ 12 destroys a braced temporary in a co_await twice.
        ConfirmOptions options{.title = appTrStatic(w, "delete_party_q"),
                               .message = appTrStatic(w, "app_unavailable") + QStringLiteral("\n\n")
                                          + appTrStatic(w, "delete_confirm_party"),
                               .confirmLabel = appTrStatic(w, "delete_party"),
                               .confirmColor = AppColors::color(AppColors::error)};
        // The answer is not used, so confirming deletes no party here.
        co_await showConfirmDialog(w, std::move(options));
    }(window), QStringLiteral("Gallery"));
}

void showLongDialog(QWidget *window)
{
    // Taller than the window: the message scrolls, the buttons stay in view.
    detach([](QWidget *w) -> QCoro::Task<> {
        // Six copies of one translated text, joined by blank lines into a single message, give the
        // height in any language.
        QStringList paragraphs;
        for (int i = 0; i < 6; ++i)
            paragraphs.append(appTrStatic(w, "skip_restore_msg"));
        // This dialog names its cancel button too; the shorter one above leaves that label at its
        // default.
        ConfirmOptions options{.title = appTrStatic(w, "skip_restore_q"),
                               .message = paragraphs.join(QStringLiteral("\n\n")),
                               .confirmLabel = appTrStatic(w, "yes_skip"),
                               .cancelLabel = appTrStatic(w, "go_back"),
                               .confirmColor = AppColors::color(AppColors::slate)};
        co_await showConfirmDialog(w, std::move(options));
    }(window), QStringLiteral("Gallery"));
}

const Registration registration{{
    .name = QStringLiteral("form"),
    .build = buildForm,
    .states = {{QStringLiteral("toast"), showToast},
               {QStringLiteral("dialog"), showDialog},
               {QStringLiteral("long-dialog"), showLongDialog}},
}};

} // namespace

} // namespace vk::gallery
