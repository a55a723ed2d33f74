/*
 * Shows the account, its details, two currencies, the business logo and the ways to settings and
 * sign-out on one scrolling page. The constructor builds the widgets once, and refresh fills in
 * their texts from the auth and currency providers. It runs at the end of construction, on the
 * providers' change signals and when the language or layout direction changes. Account and
 * currency actions go to the providers and leave the page to those signals, while the logo is
 * reloaded by hand. Tasks that wait check that the page still exists before they touch it.
 */
#include "app/screens/profile/profile_screen.h"

#include "app/providers/app_scope.h"
#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/screens/profile/profile_dialogs.h"
#include "app/screens/settings/settings_screen.h"
#include "app/screens/shared/picker_dialog.h"
#include "app/screens/shared/screen_kit.h"
#include "app/screens/shared/shared_handlers.h"
#include "app/services/password_verifier.h"
#include "app/services/sync_service.h"
#include "app/theme/app_colors.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_title_bar.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/banner_ad_widget.h"
#include "app/widgets/business_logo.h"
#include "app/widgets/custom_logo_store.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/floating_label_field.h"
#include "app/widgets/icon_glyph.h"
#include "app/widgets/navigator.h"
#include "platform/file_selector.h"
#include "platform/platform.h"

#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace vk {

namespace {

namespace Icon {
inline constexpr char16_t exit = 0xe879;
inline constexpr char16_t edit = 0xe3c9;
inline constexpr char16_t phone = 0xe0cd;
inline constexpr char16_t place = 0xe0c8;
inline constexpr char16_t email = 0xe0be;
inline constexpr char16_t money = 0xe227;
inline constexpr char16_t exchange = 0xe8d4;
inline constexpr char16_t settings = 0xe8b8;
inline constexpr char16_t lock = 0xe897;
// The row arrow needs two code points because a glyph is not mirrored along with the layout;
// refresh picks one by direction.
inline constexpr char16_t chevronEnd = 0xe5cc;
inline constexpr char16_t chevronStart = 0xe5cb;
} // namespace Icon

constexpr QRgb kAmber = 0xFFF59E0B;
constexpr QRgb kGreen = 0xFF10B981;
constexpr QRgb kGreenBackground = 0xFFECFDF5;
constexpr QRgb kTint = 0xFFEEF2FF;
constexpr int kColumnWidth = 640;

const QString kDash = QStringLiteral("—");

// The default PIN check, used when the options bring none. Both strings are taken by value, so
// they stay valid in the coroutine's frame while the check runs.
QCoro::Task<bool> checkWithVerifier(QString typed, QString stored)
{
    // The verifier is a local of this frame and so lives until the awaited check has finished.
    const PasswordVerifier verifier;
    auto checking = verifier.check(std::move(typed), std::move(stored));
    const PasswordCheck result = co_await std::move(checking);
    co_return result.matches;
}

QFrame *card(const QString &name, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setProperty("vkRole", QStringLiteral("card"));
    return frame;
}

// A small tinted square with an icon.
QFrame *iconBox(char16_t icon, QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setObjectName(QStringLiteral("profileIconBox"));
    box->setFixedSize(36, 36);
    // The selector names this frame, so the background and the round corners do not spread to the
    // glyph inside it.
    box->setStyleSheet(QStringLiteral("QFrame#profileIconBox { background: %1; border-radius: 10px; }")
                           .arg(QColor::fromRgba(kTint).name()));
    auto *centre = new QHBoxLayout(box);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(new IconGlyph(icon, 20, AppColors::color(AppColors::accent), box), 0, Qt::AlignCenter);
    // Mouse events pass through to the row behind, so a press on the icon counts as a press on the
    // row.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    return box;
}

ElidedLabel *textLabel(const QString &name, QWidget *parent, int pixelSize, bool bold, bool muted, int lines = 1)
{
    auto *label = new ElidedLabel({}, parent);
    label->setObjectName(name);
    label->setMaxLines(lines);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    if (muted)
        label->setProperty("vkRole", QStringLiteral("muted"));
    return label;
}

// A value that is absent, empty or only spaces shows as a dash; the trimming serves this test
// alone and does not change the shown text.
QString orDash(const std::optional<QString> &value)
{
    return value && !value->trimmed().isEmpty() ? isolated(*value) : kDash;
}

// Country India with code INR and symbol ₹ gives "India • INR (₹)"; no currency gives a dash.
QString currencyLine(const std::optional<CurrencyModel> &c)
{
    if (!c)
        return kDash;
    // Latin names with a symbol of any script: one run in its own direction.
    return isolated(c->countryName + QStringLiteral(" • ") + c->currencyCode + QStringLiteral(" (") + c->currencySymbol
                    + u')');
}

// The picked currency goes to the holder at once and to the user row without waiting;
// it holds even when the profile closed while the picker was open.
QCoro::Task<void> applyPickedCurrency(PickerDialog *dialog, AuthProvider &auth, CurrencyProvider &currencies,
                                      bool primary)
{
    // The dialog is used only before this wait. Afterwards just the two providers are touched, so
    // they must outlive the picker, while the page need not.
    auto answer = dialog->answer();
    const std::optional<CurrencyModel> picked = pickedCurrency(co_await std::move(answer));
    if (!picked)
        co_return;
    if (primary) {
        currencies.setPrimaryCurrency(*picked);
        // Both ids are sent together, so the other one is read from the holder. If there is no
        // second currency, 207 goes in its place; the other branch uses 16 for a missing primary
        // one.
        const auto &second = currencies.secendCurrency();
        detach(auth.updateCurrencies(picked->id, second ? second->id : 207), QStringLiteral("Profile"));
    } else {
        currencies.setSecendCurrency(*picked);
        const auto &first = currencies.primaryCurrency();
        detach(auth.updateCurrencies(first ? first->id : 16, picked->id), QStringLiteral("Profile"));
    }
}

} // namespace

// A missing or empty name gives "U"; otherwise the first letter is taken in upper case, so "shop"
// gives "S".
QString ProfileScreen::avatarLetter(const std::optional<QString> &name)
{
    if (!name || name->isEmpty())
        return QStringLiteral("U");
    // A letter written with a surrogate pair stays whole.
    const qsizetype length = name->at(0).isHighSurrogate() && name->size() > 1 ? 2 : 1;
    return name->left(length).toUpper();
}

ProfileScreen::ProfileScreen(AppScope &scope, ProfileScreenOptions options, QWidget *parent)
    : QWidget(parent)
    , m_auth(scope.auth())
    , m_currencies(scope.currencies())
    , m_options(std::move(options))
{
    // Each option left empty gets its default from the scope or from this file, so a caller can
    // replace one and keep the rest.
    if (!m_options.checkPin)
        m_options.checkPin = checkWithVerifier;
    // The factory captures the scope by reference, so the scope must outlive this page. Nothing is
    // built until openSettings calls it.
    if (!m_options.settingsPage)
        m_options.settingsPage = [&scope] { return new SettingsScreen(scope); };
    if (!m_options.signOut.auth)
        m_options.signOut = SignOutDeps::fromScope(scope);
    setObjectName(QStringLiteral("profileScreen"));
    setProperty("vkRole", QStringLiteral("screen"));
    // A QWidget subclass paints its style-sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_bar = new AppTitleBar({}, this);
    m_bar->setObjectName(QStringLiteral("profileTitleBar"));
    m_bar->setBack(AppTitleBar::Back::shown);
    m_bar->setOnBack([this] { maybePopBack(this); });
    m_bar->backButton()->setAccessibleName(appTrStatic(this, "back"));
    m_signOut = new QToolButton(m_bar);
    m_signOut->setObjectName(QStringLiteral("profileSignOut"));
    m_signOut->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_signOut->setIcon(glyphIcon(Icon::exit, Qt::white, 20));
    m_signOut->setIconSize(QSize(20, 20));
    m_signOut->setCursor(Qt::PointingHandCursor);
    m_signOut->setFocusPolicy(Qt::StrongFocus);
    connect(m_signOut, &QToolButton::clicked, this, &ProfileScreen::startSignOut);
    m_bar->addWidget(m_signOut);
    outer->addWidget(m_bar);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("profileScroll"));
    // The page follows the width of the viewport, so its content is fitted to the window before it
    // would scroll sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget(scroll);
    page->setProperty("vkRole", QStringLiteral("screen"));
    auto *centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 8, 0, 16);
    auto *content = new QWidget(page);
    // The width stops at 640 pixels. Since the layout is given no horizontal alignment, it centres
    // the column in a wider window.
    content->setMaximumWidth(kColumnWidth);
    centring->addWidget(content, 1, Qt::AlignTop);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);

    // Account card.
    QFrame *account = card(QStringLiteral("profileAccountCard"), content);
    auto *accountColumn = new QVBoxLayout(account);
    accountColumn->setContentsMargins(20, 20, 20, 20);
    accountColumn->setSpacing(8);
    m_avatar = plainLabel(QStringLiteral("profileAvatar"), account, 30, true);
    // 72 pixels square with a corner radius of 36 gives a full circle; the two numbers must change
    // together.
    m_avatar->setFixedSize(72, 72);
    m_avatar->setAlignment(Qt::AlignCenter);
    m_avatar->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 36px; }")
                                .arg(AppColors::color(AppColors::accent).name()));
    accountColumn->addWidget(m_avatar, 0, Qt::AlignHCenter);
    m_name = textLabel(QStringLiteral("profileName"), account, 20, true, false);
    m_name->setAlignment(Qt::AlignHCenter);
    accountColumn->addWidget(m_name);
    m_email = textLabel(QStringLiteral("profileEmail"), account, 14, false, true);
    m_email->setAlignment(Qt::AlignHCenter);
    accountColumn->addWidget(m_email);
    m_badge = plainLabel(QStringLiteral("profileBadge"), account, 12, true);
    accountColumn->addWidget(m_badge, 0, Qt::AlignHCenter);
    m_edit = new AppButton({}, account);
    m_edit->setObjectName(QStringLiteral("profileEditButton"));
    m_edit->setMinimumHeight(44);
    // The caption is a label inside the button, so its colour needs a rule for QLabel, not one for
    // the button.
    m_edit->setStyleSheet(QStringLiteral("QLabel { color: white; background: transparent; }"));
    {
        // The pencil and the label stay together in a right-to-left button too.
        QFont f = m_edit->font();
        f.setBold(true);
        f.setPixelSize(16);
        // The icon is drawn at the current device pixel ratio, which keeps it sharp on a scaled
        // display.
        m_editLabel = iconBesideLabel(m_edit, glyphIcon(Icon::edit, Qt::white, 20).pixmap(QSize(20, 20), devicePixelRatioF()), f);
    }
    connect(m_edit, &QPushButton::clicked, this, [this] { showEditProfileDialog(); });
    accountColumn->addSpacing(4);
    accountColumn->addWidget(m_edit);
    column->addWidget(account);

    // Details card.
    QFrame *details = card(QStringLiteral("profileDetailsCard"), content);
    auto *detailColumn = new QVBoxLayout(details);
    detailColumn->setContentsMargins(12, 8, 12, 8);
    detailColumn->setSpacing(0);
    detailColumn->addWidget(infoRow(QStringLiteral("profileMobile"), Icon::phone, &m_mobileLabel, &m_mobileValue, details));
    detailColumn->addWidget(pickerDivider(details));
    detailColumn->addWidget(infoRow(QStringLiteral("profileAddress"), Icon::place, &m_addressLabel, &m_addressValue, details));
    detailColumn->addWidget(pickerDivider(details));
    detailColumn->addWidget(infoRow(QStringLiteral("profileMail"), Icon::email, &m_emailLabel, &m_emailValue, details));
    column->addWidget(details);

    // Currency card.
    QFrame *currency = card(QStringLiteral("profileCurrencyCard"), content);
    auto *currencyColumn = new QVBoxLayout(currency);
    currencyColumn->setContentsMargins(12, 12, 12, 8);
    currencyColumn->setSpacing(0);
    m_currencyTitle = textLabel(QStringLiteral("profileCurrencyTitle"), currency, 15, true, false);
    currencyColumn->addWidget(m_currencyTitle);
    m_primary = chevronRow(QStringLiteral("profilePrimaryCurrency"), Icon::money, &m_primaryTitle, &m_primaryValue, currency);
    // The flag travels through the picker to applyPickedCurrency and decides there which of the
    // two currencies is replaced.
    connect(m_primary, &QPushButton::clicked, this, [this] { showCurrencyPicker(true); });
    currencyColumn->addWidget(m_primary);
    currencyColumn->addWidget(pickerDivider(currency));
    m_second = chevronRow(QStringLiteral("profileSecondCurrency"), Icon::exchange, &m_secondTitle, &m_secondValue, currency);
    connect(m_second, &QPushButton::clicked, this, [this] { showCurrencyPicker(false); });
    currencyColumn->addWidget(m_second);
    column->addWidget(currency);

    // Logo card.
    QFrame *logo = card(QStringLiteral("profileLogoCard"), content);
    auto *logoColumn = new QVBoxLayout(logo);
    logoColumn->setContentsMargins(16, 16, 16, 16);
    logoColumn->setSpacing(6);
    m_logoTitle = textLabel(QStringLiteral("profileLogoTitle"), logo, 15, true, false);
    logoColumn->addWidget(m_logoTitle);
    // The hint may wrap to three lines, while the titles on this page keep to one.
    m_logoHint = textLabel(QStringLiteral("profileLogoHint"), logo, 12, false, true, 3);
    logoColumn->addWidget(m_logoHint);
    auto *logoRow = new QHBoxLayout;
    logoRow->setSpacing(16);
    m_logo = new BusinessLogo(64, logo);
    m_logo->setObjectName(QStringLiteral("profileLogoPreview"));
    m_logo->setFixedSize(64, 64);
    logoRow->addWidget(m_logo, 0, Qt::AlignVCenter);
    auto *logoButtons = new QVBoxLayout;
    logoButtons->setSpacing(8);
    m_upload = new AppButton({}, logo);
    m_upload->setObjectName(QStringLiteral("profileUploadLogo"));
    m_upload->setMinimumHeight(40);
    m_upload->setStyleSheet(QStringLiteral("QPushButton { min-height: 40px; font-size: 14px; border-radius: 12px; }"));
    connect(m_upload, &QPushButton::clicked, this, [this] { detach(pickLogo(), QStringLiteral("Profile")); });
    logoButtons->addWidget(m_upload);
    m_defaultLogo = outlinedButton(QStringLiteral("profileDefaultLogo"), logo);
    const QString red = AppColors::color(AppColors::error).name();
    m_defaultLogo->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %1;"
                                                " border-radius: 12px; min-height: 40px; font-size: 14px; font-weight: 600; }"
                                                "QPushButton:focus { border-width: 2px; }")
                                     .arg(red));
    connect(m_defaultLogo, &QPushButton::clicked, this, [this] { detach(removeLogo(), QStringLiteral("Profile")); });
    logoButtons->addWidget(m_defaultLogo);
    logoRow->addLayout(logoButtons, 1);
    logoColumn->addLayout(logoRow);
    column->addWidget(logo);

    // Settings card.
    QFrame *settings = card(QStringLiteral("profileSettingsCard"), content);
    auto *settingsColumn = new QVBoxLayout(settings);
    settingsColumn->setContentsMargins(12, 8, 12, 8);
    settingsColumn->setSpacing(0);
    m_settings = chevronRow(QStringLiteral("profileSettingsRow"), Icon::settings, &m_settingsTitle, &m_settingsSub, settings);
    connect(m_settings, &QPushButton::clicked, this, &ProfileScreen::openSettings);
    settingsColumn->addWidget(m_settings);
    // Kept in a member because it is hidden together with the password row; otherwise a loose line
    // would remain under the settings row.
    m_passwordDivider = pickerDivider(settings);
    settingsColumn->addWidget(m_passwordDivider);
    m_password = chevronRow(QStringLiteral("profilePasswordRow"), Icon::lock, &m_passwordTitle, &m_passwordSub, settings);
    connect(m_password, &QPushButton::clicked, this, [this] { showChangePasswordDialog(); });
    settingsColumn->addWidget(m_password);
    column->addWidget(settings);

    column->addWidget(new BannerAdWidget(BannerAdWidget::kStandardBanner, content), 0, Qt::AlignHCenter);
    column->addStretch(1);

    // Reading order, top to bottom.
    const QList<QWidget *> order{m_bar->backButton(), m_signOut, m_edit,     m_primary,  m_second,
                                 m_upload,            m_defaultLogo, m_settings, m_password};
    // The edit button and the password row can stay in the chain while hidden, since Qt skips
    // hidden widgets on Tab.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Both signals lead to the same full refresh, so nothing has to track what changed. Qt drops
    // the connections when this page is destroyed.
    connect(&m_auth, &AuthProvider::changed, this, &ProfileScreen::refresh);
    connect(&m_currencies, &CurrencyProvider::changed, this, &ProfileScreen::refresh);
    // The labels have no text until this first call, which needs all the widgets above to exist.
    refresh();
}

// A row for reading only. It hands its two labels out through the pointer parameters so that
// refresh can fill them. Their object names grow from the row's name: profileMobile gives
// profileMobileLabel and profileMobileValue.
QWidget *ProfileScreen::infoRow(const QString &name, char16_t icon, ElidedLabel **label, ElidedLabel **value,
                                QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(name);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(4, 10, 4, 10);
    line->setSpacing(12);
    line->addWidget(iconBox(icon, row), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    *label = textLabel(name + QStringLiteral("Label"), row, 12, false, true);
    texts->addWidget(*label);
    *value = textLabel(name + QStringLiteral("Value"), row, 15, true, false, 2);
    texts->addWidget(*value);
    line->addLayout(texts, 1);
    return row;
}

// Builds a row that acts as one button. Its texts are child labels and not the button's own text,
// so refresh also has to set the row's accessible name.
QPushButton *ProfileScreen::chevronRow(const QString &name, char16_t icon, ElidedLabel **title, ElidedLabel **subtitle,
                                       QWidget *parent)
{
    QPushButton *row = tappableRow(name, parent, false);
    row->setMinimumHeight(64);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(4, 8, 4, 8);
    line->setSpacing(12);
    line->addWidget(iconBox(icon, row), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    *title = textLabel(name + QStringLiteral("Title"), row, 15, true, false);
    texts->addWidget(*title);
    *subtitle = textLabel(name + QStringLiteral("Subtitle"), row, 12, false, true);
    texts->addWidget(*subtitle);
    line->addLayout(texts, 1);
    auto *chevron = new IconGlyph(Icon::chevronEnd, 22, AppColors::color(AppColors::slate), row);
    // The arrows share this name, and refresh finds them by it. An arrow under another name would
    // keep pointing the same way in a right-to-left layout.
    chevron->setObjectName(QStringLiteral("profileChevron"));
    line->addWidget(chevron, 0, Qt::AlignVCenter);
    // The labels and the arrow let mouse events through, so the whole row reacts as a button;
    // iconBox does the same for itself.
    for (QWidget *w : std::initializer_list<QWidget *>{*title, *subtitle, chevron})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return row;
}

// Rewrites the texts, colours and visibility from the current state instead of applying changes,
// so it may run at any time after construction and as often as needed.
void ProfileScreen::refresh()
{
    const std::optional<UserModel> &user = m_auth.currentUser();
    const bool offline = m_auth.isOfflineMode();
    const std::optional<QString> name = user ? user->name : std::nullopt;
    // With no user the guest address takes its place, both in the account card and in the details
    // card.
    const QString email = user ? user->email : SyncService::guestEmail();

    m_bar->setTitle(appTr(this, "profile"));
    m_signOut->setText(appTr(this, "sign_out"));
    m_signOut->setAccessibleName(m_signOut->text());

    // Without a name the avatar shows "U" and the line below it shows the offline_user text.
    m_avatar->setText(avatarLetter(name));
    m_avatar->setAccessibleName(m_avatar->text());
    m_name->setText(name && !name->isEmpty() ? *name : appTr(this, "offline_user"));
    m_email->setText(isolated(email));
    m_badge->setText(appTr(this, offline ? "guest_mode_badge" : "cloud_account"));
    // Offline, the badge has amber text on the same amber thinned to 15 percent; online, it has
    // green text on a solid light green.
    const QColor ink = QColor::fromRgba(offline ? kAmber : kGreen);
    QColor back = offline ? ink : QColor::fromRgba(kGreenBackground);
    if (offline)
        back.setAlphaF(0.15f);
    // alpha() counts from 0 to 255, so the 0.15 set above is written as 38 and the opaque green as
    // 255.
    m_badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(%2, %3, %4, %5); border-radius: 10px;"
                                          " padding: 4px 12px; }")
                               .arg(ink.name())
                               .arg(back.red())
                               .arg(back.green())
                               .arg(back.blue())
                               .arg(back.alpha()));
    m_editLabel->setText(appTr(this, "edit_profile"));
    m_edit->setAccessibleName(m_editLabel->text());
    // Offline (a guest, or a sign-in without the server) the account is not edited here.
    m_edit->setVisible(!offline);

    m_mobileLabel->setText(appTr(this, "mobile_number"));
    m_mobileValue->setText(orDash(user ? user->mobile : std::nullopt));
    m_addressLabel->setText(appTr(this, "address"));
    m_addressValue->setText(orDash(user ? user->address : std::nullopt));
    m_emailLabel->setText(appTr(this, "email"));
    m_emailValue->setText(isolated(email));

    m_currencyTitle->setText(appTr(this, "dual_currency"));
    m_primaryTitle->setText(appTr(this, "primary_currency"));
    m_primaryValue->setText(currencyLine(m_currencies.primaryCurrency()));
    // Title and value are joined, so a screen reader tells the chosen currency and not just the
    // row's purpose.
    m_primary->setAccessibleName(m_primaryTitle->text() + QStringLiteral(": ") + m_primaryValue->text());
    m_secondTitle->setText(appTr(this, "second_currency"));
    m_secondValue->setText(currencyLine(m_currencies.secendCurrency()));
    m_second->setAccessibleName(m_secondTitle->text() + QStringLiteral(": ") + m_secondValue->text());

    m_logoTitle->setText(appTr(this, "business_logo"));
    m_logoHint->setText(appTr(this, "logo_hint"));
    m_logo->setAccessibleName(m_logoTitle->text());
    m_upload->setLabel(appTr(this, "upload_logo"));
    m_upload->setAccessibleName(m_upload->label());
    m_defaultLogo->setText(appTr(this, "default_logo"));
    m_defaultLogo->setAccessibleName(m_defaultLogo->text());

    m_settingsTitle->setText(appTr(this, "app_settings"));
    m_settingsSub->setText(appTr(this, "currency_backup_sync"));
    m_settings->setAccessibleName(m_settingsTitle->text());
    m_passwordTitle->setText(appTr(this, "change_password"));
    m_passwordSub->setText(appTr(this, "update_pw_sub"));
    m_password->setAccessibleName(m_passwordTitle->text());
    m_password->setVisible(!offline);
    m_passwordDivider->setVisible(!offline);

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (IconGlyph *chevron : findChildren<IconGlyph *>(QStringLiteral("profileChevron")))
        chevron->setCodePoint(rtl ? Icon::chevronStart : Icon::chevronEnd);
}

OverlayDialog *ProfileScreen::showEditProfileDialog()
{
    // The check from the options is passed on here and to the password dialog, so both confirm the
    // PIN in the same way.
    auto *dialog = new EditProfileDialog(this, m_auth, m_options.checkPin);
    dialog->open();
    dialog->nameField()->lineEdit()->setFocus();
    return dialog;
}

OverlayDialog *ProfileScreen::showChangePasswordDialog()
{
    auto *dialog = new ChangePasswordDialog(this, m_auth, m_options.checkPin);
    dialog->open();
    // The current PIN comes first in this form and is shown from the start, so it takes the focus.
    dialog->currentPinField()->lineEdit()->setFocus();
    return dialog;
}

PickerDialog *ProfileScreen::showCurrencyPicker(bool primary)
{
    const std::optional<CurrencyModel> &current = primary ? m_currencies.primaryCurrency() : m_currencies.secendCurrency();
    // The id is copied out of the reference, because the rows are built later, on a search, when
    // the provider's currency may have changed.
    const std::optional<qint64> currentId = current ? std::optional(current->id) : std::nullopt;
    PickerDialog::Options options;
    options.icon = primary ? Icon::money : Icon::exchange;
    options.title = appTrStatic(this, primary ? "select_primary_currency" : "select_second_currency");
    options.searchHint = appTrStatic(this, "search_currency");
    options.emptyText = appTrStatic(this, "no_currencies_match");
    // The row function owns copies of the currency list and of the current id and captures neither
    // this page nor the provider, so it stays valid for as long as the picker keeps it.
    options.rows = [all = m_currencies.currencies(), currentId](const QString &query) {
        const auto match = currencySearchMatch(query);
        QList<PickerRow> rows;
        for (const CurrencyModel &c : all) {
            // An empty query lists every currency without asking the matcher.
            if (!query.isEmpty() && !match(c))
                continue;
            // The last entry marks the current currency's row; when no currency is set, no row is
            // marked.
            rows.append({c.currencySymbol, c.countryName + QStringLiteral(" (") + c.currencyCode + u')', c.currencyName,
                         QVariant::fromValue(c), currentId && c.id == *currentId});
        }
        return rows;
    };
    auto *dialog = new PickerDialog(this, std::move(options));
    dialog->setObjectName(QStringLiteral("profileCurrencyPicker"));
    // A QCoro task starts at once and runs to its first wait, so answer() has already been called
    // when the dialog is returned.
    detach(applyPickedCurrency(dialog, m_auth, m_currencies, primary), QStringLiteral("Profile"));
    return dialog;
}

// Lets the user choose an image and stores its bytes as the logo. It ends in one of three ways: a
// cancelled choice is silent, a failure shows an error toast, and a stored logo reloads the
// preview.
QCoro::Task<void> ProfileScreen::pickLogo()
{
    // removeLogo tests the same flag, so on this page an upload and a removal cannot run at the
    // same time.
    if (m_logoBusy)
        co_return;
    m_logoBusy = true;
    QPointer<ProfileScreen> self(this);
    const QString title = appTrStatic(this, "upload_logo");
    // Starts as true, so that an exception before or during the file dialog counts as a failure
    // and not as a cancelled choice.
    bool chosen = true;
    bool saved = false;
    try {
        // A system without a file selector takes the same way as a failed read: the throw ends in
        // the catch below and the user sees the error toast.
        const auto selector = Platform::get<FileSelector>();
        if (!selector)
            throw std::runtime_error("no file selection on this system");
        OpenFileRequest request{
            .title = title,
            .types = {{QStringLiteral("Images"),
                       {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("bmp"),
                        QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("tif"), QStringLiteral("tiff"),
                        QStringLiteral("apng")}}},
            .initialFolder = {}};
        auto picking = selector->openFile(std::move(request));
        const std::optional<QString> path = co_await std::move(picking);
        if (!path) {
            chosen = false;
        } else {
            QFile file(*path);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(file.errorString().toStdString());
            const QByteArray bytes = file.readAll();
            // readAll returns whatever it could read and reports trouble only through error(), so
            // without this test a cut-off image could be stored.
            if (file.error() != QFileDevice::NoError)
                throw std::runtime_error(file.errorString().toStdString());
            auto saving = CustomLogoStore::saveBytes(bytes);
            co_await std::move(saving);
            saved = true;
        }
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Profile] Logo not stored: ") + QString::fromUtf8(e.what()));
    }
    // No member is used between the waits above, so one test covers both. A logo chosen before the
    // page closed is still stored.
    if (!self)
        co_return;
    // Cleared before the outcomes are told apart, so every way out with a living page allows the
    // next logo action.
    m_logoBusy = false;
    if (!chosen)
        co_return;
    if (!saved) {
        AppToast::error(appTrStatic(this, "logo_pick_fail"), this);
        co_return;
    }
    // refresh does not load the picture, so the preview has to be reloaded here.
    m_logo->reload();
    AppToast::success(appTrStatic(this, "logo_uploaded"), this);
}

// Works like pickLogo: an exception becomes a log entry and a flag, the page is checked once after
// the wait, and the toast follows from the flag.
QCoro::Task<void> ProfileScreen::removeLogo()
{
    if (m_logoBusy)
        co_return;
    m_logoBusy = true;
    QPointer<ProfileScreen> self(this);
    bool removed = false;
    try {
        auto clearing = CustomLogoStore::clear();
        co_await std::move(clearing);
        removed = true;
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Profile] Logo not removed: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    m_logoBusy = false;
    if (!removed) {
        AppToast::error(appTrStatic(this, "save_failed"), this);
        co_return;
    }
    m_logo->reload();
    AppToast::success(appTrStatic(this, "logo_default"), this);
}

// A new settings page is asked for on each visit. The navigator is tested first, because the
// default factory gives the page no parent and nothing would own it without a push.
void ProfileScreen::openSettings()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    if (QWidget *page = m_options.settingsPage())
        nav->push(page);
}

void ProfileScreen::startSignOut()
{
    if (m_signingOut)
        return; // one flow at a time
    m_signingOut = true;
    // The lambda captures nothing and gets its state as parameters, which are copied into the
    // coroutine's frame. Captures would live in the lambda object, which is destroyed at the end
    // of this statement while the task may still be waiting.
    detach([](QPointer<ProfileScreen> self, SignOutDeps deps) -> QCoro::Task<void> {
        co_await confirmSignOut(self, std::move(deps));
        // The page may have gone during the sign-out. If it is still here, the button may start a
        // new flow.
        if (self)
            self->m_signingOut = false;
    }(this, m_options.signOut), QStringLiteral("Profile"));
}

void ProfileScreen::changeEvent(QEvent *event)
{
    // A direction change needs a refresh too, because the arrows depend on it and not just on the
    // language.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange)
        refresh();
    QWidget::changeEvent(event);
}

void ProfileScreen::keyPressEvent(QKeyEvent *event)
{
    // Enter stands for the edit button and obeys the same rule: while the button is hidden, as it
    // is offline, the key opens no dialog.
    if (handleEnter(this, event, [this] {
            if (!m_edit->isHidden())
                showEditProfileDialog();
        }))
        return;
    QWidget::keyPressEvent(event);
}

} // namespace vk
