/*
 * Builds the registration form and turns its input into a signed-in user on the dashboard. The
 * currency list is read in the background after construction and feeds the two currency rows, the
 * dial code and both pickers; refreshCurrencies() redraws these parts from the stored ids and dial
 * code after a change. _handleRegister() checks the fields, creates the account, passes the update
 * gate, loads the user's data and then lands on the dashboard or offers a restore first. The
 * coroutines hold the screen by a QPointer and test it after a wait.
 */
#include "app/screens/auth/register_screen.h"

#include "app/database/db_helper.h"
#include "app/providers/app_scope.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/providers/notes_provider.h"
#include "app/screens/auth/restore_backup_prompt.h"
#include "app/screens/gates/app_update_gate.h"
#include "app/screens/routes.h"
#include "app/screens/shared/dial_code_picker.h"
#include "app/screens/shared/picker_dialog.h"
#include "app/screens/shared/screen_kit.h"
#include "app/screens/shared/shared_handlers.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/utils/predicates.h"
#include "app/widgets/app_logo.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/floating_label_field.h"
#include "app/widgets/icon_glyph.h"
#include "app/widgets/navigator.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vk {

namespace {

// Returns an empty frame owned by its parent; the caller adds the layout.
QFrame *card(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setProperty("vkRole", QStringLiteral("card"));
    return frame;
}

// A tappable currency slot: money icon, small grey label, the currency on one line
// cut with an ellipsis, and a search icon.
QPushButton *currencyRow(const QString &objectName, QWidget *parent)
{
    QPushButton *row = tappableRow(objectName, parent, true);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 6, 12, 6);
    auto *money = new IconGlyph(0xe227, 22, AppColors::color(AppColors::accent), row);
    line->addWidget(money);
    auto *texts = new QVBoxLayout;
    QLabel *label = plainLabel(QStringLiteral("currencyRowLabel"), row, 12);
    label->setProperty("vkRole", QStringLiteral("muted"));
    texts->addWidget(label);
    auto *value = new ElidedLabel({}, row);
    value->setObjectName(QStringLiteral("currencyRowValue"));
    value->setMaxLines(1);
    // Works on a copy of the label's own font, so only the weight changes and the size and family
    // stay.
    QFont bold = value->font();
    bold.setBold(true);
    value->setFont(bold);
    texts->addWidget(value);
    line->addLayout(texts, 1);
    auto *search = new IconGlyph(0xe8b6, 20, AppColors::color(AppColors::onSurface), row);
    line->addWidget(search);
    // Lets mouse events pass through the inner widgets, so a click on an icon or a text reaches
    // the button and the whole row acts as one target.
    for (QWidget *w : std::initializer_list<QWidget *>{money, label, value, search})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return row;
}

// Finds the two labels by the object names given in currencyRow(), so both functions must use the
// same names. The accessible name joins both texts, as in "Primary: EUR", so that a screen reader
// announces the slot together with its value.
void setCurrencyRow(QPushButton *row, const QString &label, const QString &value)
{
    row->findChild<QLabel *>(QStringLiteral("currencyRowLabel"))->setText(label);
    row->findChild<ElidedLabel *>(QStringLiteral("currencyRowValue"))->setText(value);
    row->setAccessibleName(label + QStringLiteral(": ") + value);
}

// Gives one line such as "EUR (€) • France", or the translated prompt to choose a currency when
// there is none.
QString currencyLine(const std::optional<CurrencyModel> &c, const QObject *context)
{
    if (!c)
        return appTrStatic(context, "select_currency");
    return c->currencyCode + QStringLiteral(" (") + c->currencySymbol + QStringLiteral(") • ") + c->countryName;
}

} // namespace

// Creates the widgets, then fills and connects them. Header and bottom bar are added outside the
// scroll area, so the back button and the register button stay in view while the form scrolls.
RegisterScreen::RegisterScreen(AppScope &scope, QWidget *parent)
    : QWidget(parent)
    , m_scope(scope)
{
    setObjectName(QStringLiteral("registerScreen"));
    setProperty("vkRole", QStringLiteral("screen"));
    setAttribute(Qt::WA_StyledBackground);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("registerHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    // The selectors start with the header's object name, so the white text does not spread to
    // labels elsewhere on the screen.
    header->setStyleSheet(QStringLiteral("#registerHeader { background: ") + AppColors::color(AppColors::accent).name()
                          + QStringLiteral("; } #registerHeader QLabel, #registerHeader QToolButton { color: white; background: transparent; border: none; }"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(8, 12, 16, 12);
    m_back = new QToolButton(header);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setFont(AppFonts::iconFont(24));
    m_back->setText(QString(QChar(0xe5c4)));
    connect(m_back, &QToolButton::clicked, this, [this] { maybePopBack(this); });
    headerRow->addWidget(m_back);
    headerRow->addWidget(new AppLogo({44, 11, false, Qt::white}, header));
    auto *titles = new QVBoxLayout;
    m_title = plainLabel(QStringLiteral("registerTitle"), header, 20, true);
    m_tagline = plainLabel(QStringLiteral("registerTagline"), header, 13);
    titles->addWidget(m_title);
    titles->addWidget(m_tagline);
    headerRow->addLayout(titles, 1);
    outer->addWidget(header);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("registerScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The stretch of 1 gives the scroll area the height that the header and the bottom bar leave
    // over.
    outer->addWidget(scroll, 1);
    auto *body = new QWidget(scroll);
    auto *centre = new QHBoxLayout(body);
    auto *columnHost = new QWidget(body);
    columnHost->setMaximumWidth(560);
    // The column grows to its maximum width and stays centred beyond it.
    centre->addStretch(1);
    // The column takes nearly the full width up to its limit of 560; beyond that the two side
    // stretches share the rest.
    centre->addWidget(columnHost, 100);
    centre->addStretch(1);
    auto *column = new QVBoxLayout(columnHost);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    scroll->setWidget(body);

    QFrame *details = card(columnHost);
    auto *detailsColumn = new QVBoxLayout(details);
    detailsColumn->setContentsMargins(20, 16, 20, 16);
    m_detailsHeading = plainLabel(QStringLiteral("accountDetailsHeading"), details, 16, true);
    detailsColumn->addWidget(m_detailsHeading);
    m_name = new FloatingLabelField({}, details);
    m_name->setObjectName(QStringLiteral("nameField"));
    m_name->setLeadingIcon(0xe7fd);
    detailsColumn->addWidget(m_name);
    m_email = new FloatingLabelField({}, details);
    m_email->setObjectName(QStringLiteral("emailField"));
    m_email->setLeadingIcon(0xe0be);
    m_email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    detailsColumn->addWidget(m_email);
    auto *mobileRow = new QHBoxLayout;
    m_dialButton = outlinedButton(QStringLiteral("dialCodeButton"), details);
    // As high as the phone field's outline (56) and level with it: the outline starts
    // 8 below the field's top, the room of its floating label.
    constexpr int kOutlineTop = 8, kOutlineHeight = 56;
    // Style sheet heights count the content only: 56 - 12 - 2 = 42. With 6 of padding and 1 of
    // border above and below, the button is 56 high again. A change of padding or border in the
    // button's style must be repeated here.
    const int content = kOutlineHeight - 2 * 6 - 2 * 1; // less the padding and the border
    // Appended to the existing style sheet, as setStyleSheet() replaces the whole text and would
    // otherwise lose the outlined look. Equal minimum and maximum fix the height.
    m_dialButton->setStyleSheet(m_dialButton->styleSheet()
                                + QStringLiteral(" QPushButton { min-height: %1px; max-height: %1px; }").arg(content));
    connect(m_dialButton, &QPushButton::clicked, this, [this] { detach(pickDialCode(this), QStringLiteral("Register")); });
    auto *dialColumn = new QVBoxLayout;
    dialColumn->setSpacing(0);
    dialColumn->addSpacing(kOutlineTop);
    dialColumn->addWidget(m_dialButton);
    dialColumn->addStretch(1);
    mobileRow->addLayout(dialColumn);
    m_mobile = new FloatingLabelField({}, details);
    m_mobile->setObjectName(QStringLiteral("mobileField"));
    m_mobile->setLeadingIcon(0xe0cd);
    m_mobile->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    mobileRow->addWidget(m_mobile, 1);
    detailsColumn->addLayout(mobileRow);
    m_pin = new FloatingLabelField({}, details);
    m_pin->setObjectName(QStringLiteral("pinField"));
    m_pin->setLeadingIcon(0xe897);
    m_pin->setPasswordMode(true);
    // Stops typing after four characters. The digits hint below only guides on-screen keyboards,
    // so validate() still has to reject letters and shorter input.
    m_pin->lineEdit()->setMaxLength(4);
    m_pin->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    detailsColumn->addWidget(m_pin);
    m_address = new FloatingLabelField({}, details);
    m_address->setObjectName(QStringLiteral("addressField"));
    m_address->setLeadingIcon(0xe55f);
    detailsColumn->addWidget(m_address);
    column->addWidget(details);

    QFrame *currencies = card(columnHost);
    auto *currencyColumn = new QVBoxLayout(currencies);
    currencyColumn->setContentsMargins(20, 16, 20, 16);
    m_currencyHeading = plainLabel(QStringLiteral("currenciesHeading"), currencies, 16, true);
    currencyColumn->addWidget(m_currencyHeading);
    m_primaryRow = currencyRow(QStringLiteral("primaryCurrencyRow"), currencies);
    m_secondRow = currencyRow(QStringLiteral("secondCurrencyRow"), currencies);
    currencyColumn->addWidget(m_primaryRow);
    currencyColumn->addWidget(m_secondRow);
    // One coroutine serves both rows; the flag tells which of the two ids the choice is stored in.
    connect(m_primaryRow, &QPushButton::clicked, this,
            [this] { detach(_showCurrencySearchDialog(this, true), QStringLiteral("Register")); });
    connect(m_secondRow, &QPushButton::clicked, this,
            [this] { detach(_showCurrencySearchDialog(this, false), QStringLiteral("Register")); });
    column->addWidget(currencies);
    column->addStretch();

    auto *bottom = new QWidget(this);
    auto *bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(16, 8, 16, 12);
    m_register = new BusyButton(QStringLiteral("registerButton"), bottom);
    connect(m_register, &QPushButton::clicked, this, [this] { detach(_handleRegister(this), QStringLiteral("Register")); });
    bottomRow->addWidget(m_register);
    outer->addWidget(bottom);

    // The visual order from top to bottom, with the dial code button between the e-mail and the
    // mobile number.
    QWidget *order[] = {m_back, m_name->lineEdit(), m_email->lineEdit(), m_dialButton, m_mobile->lineEdit(),
                        m_pin->lineEdit(), m_address->lineEdit(), m_primaryRow, m_secondRow, m_register};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    // Enter in any of the five fields submits the form, just as the button does.
    for (FloatingLabelField *f : {m_name, m_email, m_mobile, m_pin, m_address})
        connect(f, &FloatingLabelField::returnPressed, this, [this] { detach(_handleRegister(this), QStringLiteral("Register")); });

    connect(&scope.auth(), &AuthProvider::changed, this, &RegisterScreen::refreshBusy);
    retranslate();
    refreshBusy();
    // Started last, because its result is shown through refreshCurrencies(), which needs the dial
    // button and both rows to exist.
    detach(_loadCurrencies(this), QStringLiteral("Register"));
}

// Sets the translated texts at construction and again after a language change. It does not touch
// what the user has typed or chosen.
void RegisterScreen::retranslate()
{
    m_back->setAccessibleName(appTr(this, "back"));
    m_title->setText(appTr(this, "create_account"));
    m_tagline->setText(appTr(this, "join_tagline"));
    m_detailsHeading->setText(appTr(this, "account_details"));
    m_currencyHeading->setText(appTr(this, "dual_currencies"));
    m_name->setLabel(appTr(this, "business_name"));
    m_email->setLabel(appTr(this, "email_address"));
    m_mobile->setLabel(appTr(this, "mobile_number"));
    m_pin->setLabel(appTr(this, "four_digit_pw"));
    m_pin->setHint(QStringLiteral("e.g. 1234"));
    m_address->setLabel(appTr(this, "address_optional"));
    // In button text Qt reads a single & as the mark of a shortcut letter and does not draw it, so
    // "A & B" has to be passed as "A && B". The accessible name below keeps the plain text.
    m_register->setLabel(appTr(this, "create_start").replace(u'&', QStringLiteral("&&")));
    m_register->setAccessibleName(appTr(this, "create_start"));
    // The row labels and the prompt of an empty slot are translated too, so they are rebuilt here.
    refreshCurrencies();
}

// Redraws the dial button and both currency rows from m_dialCode and the two ids. Whoever changes
// one of these, or m_currencies, has to call it afterwards, as nothing else updates the display.
void RegisterScreen::refreshCurrencies()
{
    m_dialButton->setText(dialCodeButtonText(this, m_dialCode));
    m_dialButton->setAccessibleName(m_dialCode);
    const QString tap = QStringLiteral(" (") + appTr(this, "tap_to_search") + u')';
    const QString primaryLabel = appTr(this, "primary_currency") + tap;
    const QString secondLabel = appTr(this, "second_currency") + tap;
    // While the currency list is still empty no id can be found, so both rows show the prompt
    // until _loadCurrencies() is done.
    setCurrencyRow(m_primaryRow, primaryLabel, currencyLine(_currencyById(m_primaryCurrencyId), this));
    setCurrencyRow(m_secondRow, secondLabel, currencyLine(_currencyById(m_secondCurrencyId), this));
}

// Runs on AuthProvider::changed and once at construction. Only the button shows the state; the
// fields stay open, which is why _handleRegister() tests the status itself.
void RegisterScreen::refreshBusy()
{
    m_register->setBusy(m_scope.auth().status() == AuthStatus::authenticating);
}

void RegisterScreen::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void RegisterScreen::keyPressEvent(QKeyEvent *event)
{
    // Covers Enter when the focus is not in a field; keys that are not taken go on to the base
    // class.
    if (!handleEnter(this, event, [this] { detach(_handleRegister(this), QStringLiteral("Register")); }))
        QWidget::keyPressEvent(event);
}

// Returns a copy, so the result stays valid when _loadCurrencies() replaces the list. An unknown
// id gives an empty optional and not an error.
std::optional<CurrencyModel> RegisterScreen::_currencyById(qint64 id) const
{
    const auto it = std::find_if(m_currencies.begin(), m_currencies.end(), idEquals(id));
    if (it == m_currencies.end())
        return std::nullopt;
    return *it;
}

// Fills m_currencies from the local database and takes the dial code from the preset primary
// currency.
QCoro::Task<void> RegisterScreen::_loadCurrencies(QPointer<RegisterScreen> self)
{
    if (!self)
        co_return;
    QList<CurrencyModel> all;
    try {
        all = co_await self->m_scope.db().getAllCurrencies();
    } catch (const std::exception &e) {
        // A failed read is only logged. The form stays usable, with no currencies to choose from
        // and the dial code it already had.
        diag(QStringLiteral("[Register] Could not read the currencies: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    // The result is kept in a local variable until this test, since the screen may have been
    // closed during the read.
    if (!self)
        co_return;
    self->m_currencies = all;
    // A primary currency that is not in the list, or that has no phone code, leaves m_dialCode as
    // it is.
    if (const auto primary = self->_currencyById(self->m_primaryCurrencyId); primary && !primary->phoneCode.isEmpty())
        self->m_dialCode = primary->phoneCode;
    self->refreshCurrencies();
}

// Changes only the dial code. The primary currency stays, so the two may belong to different
// countries.
QCoro::Task<void> RegisterScreen::pickDialCode(QPointer<RegisterScreen> self)
{
    if (!self)
        co_return;
    const std::optional<QString> code = co_await showDialCodePicker(self, self->m_currencies);
    // No code means that nothing was chosen; the old one then stays.
    if (!self || !code)
        co_return;
    self->m_dialCode = *code;
    self->refreshCurrencies();
}

// Lets the user pick the currency of one slot. Ids and dial code are written only after a choice,
// so closing the picker without one changes nothing.
QCoro::Task<void> RegisterScreen::_showCurrencySearchDialog(QPointer<RegisterScreen> self, bool primary)
{
    if (!self)
        co_return;
    // Read before the dialog opens; it marks the row of the currency now in this slot.
    const qint64 current = primary ? self->m_primaryCurrencyId : self->m_secondCurrencyId;
    PickerDialog::Options options;
    options.icon = 0xe8d4; // swap
    options.title = appTrStatic(self, primary ? "primary_currency" : "second_currency");
    options.searchHint = appTrStatic(self, "search_currency");
    options.emptyText = appTrStatic(self, "no_currencies_match");
    // The picker calls this with the search text to get its rows. List and id are captured by
    // value, so the function does not depend on the screen.
    options.rows = [currencies = self->m_currencies, current](const QString &query) {
        // The matcher is built once per query and then used for each currency in the loop.
        const auto match = currencySearchMatch(query);
        QList<PickerRow> rows;
        for (const CurrencyModel &c : currencies) {
            // An empty query skips the matcher and lists every currency.
            if (!query.isEmpty() && !match(c))
                continue;
            // A row shows the symbol, the name with the code, and the country, or the code again
            // where the country is empty. The whole currency travels along as the row's value, so
            // the phone code is at hand after the choice without another search.
            rows.append({c.currencySymbol, c.currencyName + QStringLiteral(" (") + c.currencyCode + u')',
                         c.countryName.isEmpty() ? c.currencyCode : c.countryName, QVariant::fromValue(c),
                         c.id == current});
        }
        return rows;
    };
    auto *dialog = new PickerDialog(self, std::move(options));
    dialog->setObjectName(primary ? QStringLiteral("primaryCurrencyPicker") : QStringLiteral("secondCurrencyPicker"));
    auto answer = dialog->answer();
    const std::optional<CurrencyModel> picked = pickedCurrency(co_await std::move(answer));
    if (!self || !picked)
        co_return;
    // Only the primary currency brings its dial code with it, and only if it has one; the second
    // currency leaves the mobile number's prefix alone.
    if (primary) {
        self->m_primaryCurrencyId = picked->id;
        if (!picked->phoneCode.isEmpty())
            self->m_dialCode = picked->phoneCode;
    } else {
        self->m_secondCurrencyId = picked->id;
    }
    self->refreshCurrencies();
}

// Marks all failing fields in one pass: an empty name together with the password "12" gives two
// messages. The address is optional and has no check.
bool RegisterScreen::validate()
{
    // Exactly four digits: "0123" passes, "123" and "12a4" do not. Being static, the expression is
    // compiled once and then reused.
    static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    struct Check {
        FloatingLabelField *field;
        bool ok;
        const char *message;
    };
    const Check checks[] = {
        {m_name, !m_name->text().trimmed().isEmpty(), "err_name"},
        {m_email, m_email->text().contains(u'@'), "err_email"},
        {m_mobile, !m_mobile->text().trimmed().isEmpty(), "err_phone"},
        {m_pin, fourDigits.match(m_pin->text()).hasMatch(), "err_pw4"},
    };
    bool all = true;
    for (const Check &c : checks) {
        // Written for valid fields too, so that a message from the last attempt disappears once
        // the input is right.
        c.field->setErrorText(c.ok ? QString() : appTrStatic(this, c.message));
        all = all && c.ok;
    }
    return all;
}

// The order differs from the sign-in screen: the update gate comes before the loading of the data,
// so a user it holds back loads nothing.
QCoro::Task<void> RegisterScreen::_handleRegister(QPointer<RegisterScreen> self)
{
    // The null test guards the two after it. The status test drops an Enter pressed while a
    // registration or sign-in is already running, so that it does not send a second request.
    if (!self || self->m_scope.auth().status() == AuthStatus::authenticating || !self->validate())
        co_return;
    AppScope &scope = self->m_scope;
    AuthProvider &auth = scope.auth();
    // Joins prefix and number with one space: "+1" and " 5550100 " become "+1 5550100". The other
    // fields are passed on as typed.
    const QString mobile = self->m_dialCode + u' ' + self->m_mobile->text().trimmed();
    const bool ok = co_await auth.registerUser(self->m_name->text(), self->m_email->text(), self->m_pin->text(), mobile,
                                               self->m_address->text(), self->m_primaryCurrencyId,
                                               self->m_secondCurrencyId);
    if (!self)
        co_return;
    if (!ok) {
        // The form keeps its input after a failure, so the user can correct it and try again.
        if (auth.errorMessage())
            AppToast::error(authTr(self, auth.errorMessage()), self);
        co_return;
    }
    const bool pass = co_await AppUpdateGate::enforceWithLoader(self);
    // If the gate is not passed, the account exists already but the screen stays where it is.
    if (!self || !pass)
        co_return;
    // Read only now, as registration is what sets the current user; the copy then serves the
    // remaining steps.
    const std::optional<UserModel> user = auth.currentUser();
    if (user) {
        // A user without an id is loaded under id 1, as on the sign-in screen.
        const qint64 id = user->id.value_or(1);
        // The account has been created by this point, so a loading error is logged and does not
        // stop the way to the dashboard.
        try {
            // Currencies go first because the ledger load is handed their provider. The calls use
            // scope and not self, so they do not need the screen to exist.
            co_await scope.currencies().refreshFromServer(user->primaryCurrencyId, user->secendCurrencyId);
            co_await scope.ledger().loadLedgerData(id, scope.currencies());
            co_await scope.notes().loadNotes(id);
        } catch (const std::exception &e) {
            diag(QStringLiteral("[Register] Loading the ledger failed: ") + QString::fromUtf8(e.what()));
        }
    }
    if (!self)
        co_return;
    // The restore prompt is for an online user; without a user or in offline mode the dashboard
    // opens directly.
    if (!user || auth.isOfflineMode())
        self->landOnDashboard();
    else
        self->_showRestoreBackupPrompt(*user);
}

void RegisterScreen::landOnDashboard()
{
    // Nothing stays beneath the dashboard: neither this page nor the sign-in screen.
    if (Navigator *navigator = Navigator::of(this))
        navigator->replaceAll(dashboardRoute(m_scope));
}

void RegisterScreen::_showRestoreBackupPrompt(const UserModel &user)
{
    // The guarded callback opens the dashboard when the prompt is done with, and does nothing if
    // the screen has been destroyed by then.
    showRestoreBackupPrompt(this, m_scope, user, {"welcome_new", [self = QPointer<RegisterScreen>(this)] {
                                                      if (self)
                                                          self->landOnDashboard();
                                                  }});
}

} // namespace vk
