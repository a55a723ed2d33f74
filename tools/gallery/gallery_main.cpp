// Renders a sample form (title bar, fields, amounts, buttons, a toast and a
// confirmation dialog) in each interface language to gallery_<code>.png.
#include "app/providers/app_lang.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_theme.h"
#include "app/utils/app_tr.h"
#include "app/widgets/app_title_bar.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/banner_ad_widget.h"
#include "app/widgets/business_logo.h"
#include "app/widgets/business_name.h"
#include "app/widgets/dialog_action_row.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/floating_label_field.h"
#include "app/widgets/navigator.h"
#include "app/widgets/overlay_dialog.h"
#include "platform/platform.h"
#include "platform/memory_preference_store.h"
#include "platform/preference_store.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// In memory only: it must not touch the user's preference file.
using MemoryPreferences = vk::MemoryPreferenceStore;

struct Sample {
    const char *code;
    const char *partyName;
    const char *phone;
};

constexpr Sample kSamples[] = {
    {"en", "Rahim Traders", "+880 1711 000000"},
    {"bn", "রহিম ট্রেডার্স", "+880 1711 000000"},
    {"ar", "مؤسسة النور للتجارة", "+971 50 000 0000"},
    {"hi", "शर्मा किराना स्टोर", "+91 98765 43210"},
};

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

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
    const QString fg = QColor::fromRgba(receivable ? vk::AppColors::receivable : vk::AppColors::payable).name();
    const QString bg = QColor::fromRgba(receivable ? vk::AppColors::receivableBackground
                                                   : vk::AppColors::payableBackground).name();
    chip->setObjectName(QStringLiteral("chip"));
    chip->setStyleSheet(QStringLiteral("QFrame#chip { background: ") + bg
                        + QStringLiteral("; border-radius: 12px; } QLabel, vk--ElidedLabel { color: ") + fg
                        + QStringLiteral("; background: transparent; }"));
    auto *layout = new QVBoxLayout(chip);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(plainLabel(caption, chip));
    // ElidedLabel keeps the line in the layout's direction; a QLabel would turn a line
    // that starts with an Arabic sign right to left.
    auto *value = new vk::ElidedLabel(amount, chip);
    value->setMaxLines(1);
    QFont f = value->font();
    f.setPixelSize(20);
    f.setBold(true);
    value->setFont(f);
    layout->addWidget(value);
    return chip;
}

QWidget *buildForm(const Sample &sample, QWidget *window)
{
    auto *page = new QWidget;
    page->setProperty("vkRole", QStringLiteral("screen"));
    page->setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new vk::AppTitleBar(vk::appTr(page, QStringLiteral("add_party")), page);
    bar->setBack(vk::AppTitleBar::Back::shown);
    bar->addWidget(new vk::BusinessLogo(32, bar));
    column->addWidget(bar);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 16);
    body->setSpacing(12);
    column->addLayout(body);

    auto *card = new QFrame(page);
    card->setProperty("vkRole", QStringLiteral("card"));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(28, 18, 28, 18);
    QLabel *overview = plainLabel(vk::appTr(card, QStringLiteral("financial_overview")), card);
    QFont bold = overview->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    overview->setFont(bold);
    cardLayout->addWidget(overview);
    auto *chips = new QHBoxLayout;
    chips->addWidget(amountChip(vk::appTr(card, QStringLiteral("receivable")),
                                QStringLiteral("৳ 1500.00"), true, card));
    chips->addWidget(amountChip(vk::appTr(card, QStringLiteral("payable")),
                                QStringLiteral("د.إ 250.50"), false, card));
    cardLayout->addLayout(chips);
    auto *others = new vk::ElidedLabel(
        QStringLiteral("₹ 320.00 · ฿ 90.00 · ៛ 4000.00 · ﷼ 12.00 · € 5.00"), card);
    others->setMaxLines(2);
    others->setProperty("vkRole", QStringLiteral("muted"));
    cardLayout->addWidget(others);
    body->addWidget(card);

    auto *name = new vk::FloatingLabelField(vk::appTr(page, QStringLiteral("party_name")), page);
    name->setLeadingIcon(0xe7fd);
    name->setText(QString::fromUtf8(sample.partyName));
    body->addWidget(name);
    auto *phone = new vk::FloatingLabelField(vk::appTr(page, QStringLiteral("phone_number")), page);
    phone->setLeadingIcon(0xe0cd);
    phone->setText(QString::fromUtf8(sample.phone));
    body->addWidget(phone);
    auto *amount = new vk::FloatingLabelField(vk::appTr(page, QStringLiteral("enter_amount")), page);
    body->addWidget(amount);
    auto *address = new vk::FloatingLabelField(vk::appTr(page, QStringLiteral("address_optional")), page);
    address->setErrorText(vk::appTr(page, QStringLiteral("enter_party_name")));
    body->addWidget(address);

    body->addWidget(new QPushButton(vk::appTr(page, QStringLiteral("save_party")), page));
    body->addWidget(new vk::BannerAdWidget(vk::BannerAdWidget::kStandardBanner, page));
    auto *footer = new QHBoxLayout;
    footer->addStretch();
    footer->addWidget(new vk::BusinessName(page));
    footer->addStretch();
    body->addLayout(footer);
    body->addStretch();
    Q_UNUSED(window);
    return page;
}

QImage grabWindow(QWidget &window)
{
    QImage image(window.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    window.render(&image);
    return image;
}

bool renderLanguage(QApplication &app, vk::AppLang &lang, const Sample &sample, const QString &folder)
{
    const QString code = QString::fromLatin1(sample.code);
    [](vk::AppLang &l, QString c) -> QCoro::Task<> { co_await l.setLang(c); }(lang, code);
    settle(10);
    vk::AppTheme::apply(app, code);

    QWidget window;
    window.resize(420, 780);
    auto *toasts = new vk::ToastHost(&window);
    vk::AppToast::scaffoldMessengerKey().attach(toasts);
    toasts->setDuration(std::chrono::minutes(1));
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *nav = new vk::Navigator(&window);
    layout->addWidget(nav);
    nav->push(buildForm(sample, &window));
    window.show();
    settle(50);
    vk::AppToast::success(vk::appTrStatic(&window, QStringLiteral("party_created")));
    settle(50);
    const QImage form = grabWindow(window);

    // The same screen under a confirmation dialog.
    toasts->hideCurrent();
    auto dialog = vk::showConfirmDialog(
        &window, {.title = vk::appTrStatic(&window, QStringLiteral("delete_party_q")),
                  .message = vk::appTrStatic(&window, QStringLiteral("delete_confirm_party")),
                  .confirmLabel = vk::appTrStatic(&window, QStringLiteral("delete_party")),
                  .confirmColor = vk::AppColors::color(vk::AppColors::error)});
    settle(50);
    const QImage withDialog = grabWindow(window);
    if (auto *open = vk::OverlayDialog::topOpenIn(&window))
        open->dismiss();
    settle(10);
    vk::AppToast::scaffoldMessengerKey().detach();

    QImage sheet(form.width() * 2 + 24, form.height(), QImage::Format_ARGB32);
    sheet.fill(QColor(0xCB, 0xD5, 0xE1));
    QPainter painter(&sheet);
    painter.drawImage(0, 0, form);
    painter.drawImage(form.width() + 24, 0, withDialog);
    painter.end();
    const QString path = folder + QStringLiteral("/gallery_") + code + QStringLiteral(".png");
    if (!sheet.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                   : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    auto preferences = std::make_shared<MemoryPreferences>();
    vk::Platform::provide<vk::PreferenceStore>(preferences);
    // The process-wide holder, as the screens find it before they join a window.
    vk::AppLang &lang = vk::AppLang::instance();

    bool ok = true;
    for (const Sample &sample : kSamples)
        ok = renderLanguage(app, lang, sample, folder) && ok;
    return ok ? 0 : 1;
}
