/*
 * Builds the form that adds or edits a party, checks the input and writes the result through the
 * ledger. The constructor fills the fields from the party and the currency provider; from then on
 * the dial code and the chosen currency live in m_dialCode and m_selectedId, which the picker
 * coroutines and the combo box change, while the other values stay in their widgets until save()
 * reads them. m_offered holds the rows of the currency box, and fillCurrencies() redraws the box
 * from it, so a currency has to be in m_offered before it can be shown as selected. At the end
 * stands the searchable currency picker, which needs only a widget and the currency provider.
 */
#include "app/screens/parties/party_dialog.h"

#include "app/models/placeholder_currency.h"
#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/parties/party_filter_sort.h"
#include "app/screens/shared/dial_code_picker.h"
#include "app/screens/shared/picker_dialog.h"
#include "app/screens/shared/screen_kit.h"
#include "app/screens/shared/shared_handlers.h"
#include "app/theme/app_fonts.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/utils/time_stamps.h"
#include "app/widgets/app_toast.h"
#include "platform/clock.h"
#include "platform/platform.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {

// Item data of the search row in the currency box. The box's handler tells that row from a
// currency by this value alone, so no offered currency may have the id -1.
constexpr qint64 kOtherCurrency = -1;

// The label serves as placeholder and as accessible name: the placeholder disappears once there is
// text, and the accessible name still tells a screen reader which field it is.
QLineEdit *field(const QString &name, const QString &label, QWidget *parent)
{
    auto *f = new QLineEdit(parent);
    f->setObjectName(name);
    f->setPlaceholderText(label);
    f->setAccessibleName(label);
    return f;
}

// The current time as local text for a new party's createdAt. A registered Clock is preferred and
// SystemClock stands in when there is none; both objects live to the end of the function, so the
// reference stays valid. The UTC offset is asked for the same instant that is formatted, so the
// two agree even around a clock change.
QString localNowText()
{
    auto clock = Platform::get<Clock>();
    SystemClock system;
    const Clock &c = clock ? *clock : static_cast<const Clock &>(system);
    const qint64 now = c.nowMicros();
    return formatLocalStamp(now, c.utcOffsetSeconds(now));
}

} // namespace

// Only the ends of the number are trimmed: "+880" with " 1712 345 " gives "+880 1712 345". A
// number of blanks alone gives an empty text, so a dial code is not stored by itself.
QString PartyDialog::composePhone(const QString &dialCode, const QString &number)
{
    const QString n = number.trimmed();
    return n.isEmpty() ? QString() : dialCode + QLatin1Char(' ') + n;
}

PartyDialog::PartyDialog(QWidget *context, AuthProvider &auth, CurrencyProvider &currencies, LedgerProvider &ledger,
                         std::optional<PartyModel> party, Variant variant)
    : OverlayDialog(context)
    , m_auth(auth)
    , m_currencies(currencies)
    , m_ledger(ledger)
    , m_party(std::move(party))
    , m_variant(variant)
    , m_context(context)
{
    setObjectName(QStringLiteral("partyDialog"));
    const bool edit = m_party.has_value();
    const auto &primary = currencies.primaryCurrency();
    // The dial code to start from is that of the primary currency; +880 is used when there is no
    // primary currency or it has no phone code.
    const QString defaultDial = primary && !primary->phoneCode.isEmpty() ? primary->phoneCode : QStringLiteral("+880");
    // A new party passes no phone, so the split has only the default code to work with.
    const DialCodeParts parts = splitDialCode(edit ? m_party->phone : std::nullopt, currencies.currencies(), defaultDial);
    m_dialCode = parts.dialCode;
    const bool reduced = m_variant == Variant::detail;
    // When the number part equals the whole trimmed phone, no dial code was taken off it: a stored
    // "01712345" that comes back as "01712345" is remembered here together with the code shown
    // beside it. save() compares both to see whether the user touched either. The reduced variant
    // needs none of this, as it does not split the phone.
    if (!reduced && edit && m_party->phone && !parts.number.isEmpty() && parts.number == m_party->phone->trimmed()) {
        m_unsplitPhone = m_party->phone;
        m_unsplitDialCode = parts.dialCode;
    }
    // An edited party keeps its own currency. A new one starts with the primary currency, or with
    // id 16, the member's own initial value, when there is none.
    m_selectedId = edit ? m_party->currencyId : (primary ? primary->id : 16);

    QWidget *panel = this->panel();
    QVBoxLayout *v = contentLayout();
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(QString(QChar(edit ? char16_t(0xe3c9) : char16_t(0xe7fe))), panel);
    icon->setFont(AppFonts::iconFont(24));
    icon->setStyleSheet(QStringLiteral("color:#6366F1;"));
    head->addWidget(icon);
    auto *title = new QLabel(appTrStatic(context, edit ? "edit_party" : "add_new_party"), panel);
    title->setObjectName(QStringLiteral("partyDialogTitle"));
    title->setTextFormat(Qt::PlainText);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPixelSize(17);
    title->setFont(tf);
    head->addWidget(title, 1);
    auto *close = closeButton(QStringLiteral("partyDialogClose"), appTrStatic(context, "close"), panel);
    connect(close, &QToolButton::clicked, this, [this] { dismiss(); });
    head->addWidget(close);
    v->addLayout(head);

    m_name = field(QStringLiteral("partyName"), appTrStatic(context, "party_name"), panel);
    if (edit)
        m_name->setText(m_party->name);
    v->addWidget(m_name);

    auto *phoneRow = new QHBoxLayout;
    // The reduced dialog leaves m_dialButton null, so code shared by the variants, such as the tab
    // order and keyPressEvent(), has to test it first.
    if (!reduced) {
        m_dialButton = new QPushButton(panel);
        m_dialButton->setObjectName(QStringLiteral("partyDialCode"));
        m_dialButton->setAccessibleName(appTrStatic(context, "dial_code"));
        m_dialButton->setProperty("vkRole", QStringLiteral("textButton"));
        m_dialButton->setText(dialCodeButtonText(this, m_dialCode));
        connect(m_dialButton, &QPushButton::clicked, this, [this] { detach(pickDialCode(), QStringLiteral("Parties")); });
        phoneRow->addWidget(m_dialButton);
    }
    m_number = field(QStringLiteral("partyPhone"), appTrStatic(context, "phone_number"), panel);
    // This is a hint for on-screen keyboards and does not restrict what can be typed or pasted.
    // save() trims the number but does not check its characters.
    m_number->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // The reduced dialog shows the stored text whole and saves it as typed.
    m_number->setText(reduced ? (edit ? m_party->phone.value_or(QString()) : QString()) : parts.number);
    phoneRow->addWidget(m_number, 1);
    v->addLayout(phoneRow);

    m_currency = new QComboBox(panel);
    m_currency->setObjectName(QStringLiteral("partyCurrency"));
    m_currency->setAccessibleName(appTrStatic(context, "assigned_currency"));
    v->addWidget(m_currency);

    m_address = field(QStringLiteral("partyAddress"), appTrStatic(context, "address_optional"), panel);
    if (edit)
        m_address->setText(m_party->address.value_or(QString()));
    v->addWidget(m_address);

    m_save = new QPushButton(appTrStatic(context, edit ? "update_party" : "save_party"), panel);
    m_save->setObjectName(QStringLiteral("partySave"));
    m_save->setAccessibleName(m_save->text());
    connect(m_save, &QPushButton::clicked, this, [this] { detach(save(), QStringLiteral("Parties")); });
    v->addWidget(m_save);

    // The offered list: primary, secondary when it differs, then the selected one;
    // the reduced dialog offers every currency in list order.
    if (reduced) {
        m_offered = currencies.currencies();
        // A currency the list lacks stays the party's own: saving must not swap it.
        if (!currencyById(m_offered, m_selectedId))
            m_offered.append(listPlaceholderCurrency(m_selectedId));
    } else if (primary)
        m_offered.append(*primary);
    const auto &secondary = currencies.secendCurrency();
    if (!reduced && secondary && (!primary || secondary->id != primary->id))
        m_offered.append(*secondary);
    // The selected currency must have a row, or fillCurrencies() could not show it. With primary
    // 1, secondary 2 and a party in currency 7 the list becomes 1, 2, 7. An id that the provider's
    // list lacks gets a placeholder row that keeps the id, so saving does not change it.
    const bool offered = std::any_of(m_offered.begin(), m_offered.end(), [this](const CurrencyModel &c) { return c.id == m_selectedId; });
    if (!offered)
        m_offered.append(currencyById(currencies.currencies(), m_selectedId).value_or(listPlaceholderCurrency(m_selectedId)));
    fillCurrencies();
    // The activated signal comes from a choice by the user and not from setCurrentIndex(), so
    // refilling the box inside the handler does not call it again.
    connect(m_currency, &QComboBox::activated, this, [this](int i) {
        const qint64 id = m_currency->itemData(i).toLongLong();
        if (id == kOtherCurrency) {
            fillCurrencies(); // back to the selected item while the picker is open
            detach(pickOtherCurrency(), QStringLiteral("Parties"));
        } else {
            m_selectedId = id;
        }
    });

    // The tab order follows the form from top to bottom and puts the close button last, although
    // it is created first as part of the title row.
    if (m_dialButton) {
        setTabOrder(m_name, m_dialButton);
        setTabOrder(m_dialButton, m_number);
    } else {
        setTabOrder(m_name, m_number);
    }
    setTabOrder(m_number, m_currency);
    setTabOrder(m_currency, m_address);
    setTabOrder(m_address, m_save);
    setTabOrder(m_save, close);
}

// Only a new party starts in the name field; when editing, the focus is left as open() set it.
PartyDialog *PartyDialog::openFor(QWidget *context, AuthProvider &auth, CurrencyProvider &currencies,
                                  LedgerProvider &ledger, std::optional<PartyModel> party, Variant variant)
{
    auto *dialog = new PartyDialog(context, auth, currencies, ledger, std::move(party), variant);
    dialog->open();
    if (!dialog->m_party)
        dialog->m_name->setFocus();
    return dialog;
}

// Rebuilds the box from m_offered and selects m_selectedId again, because clear() drops the
// selection along with the rows. It has to run after each change to either of them that the box
// should show. The reduced dialog gets neither the primary and secondary marks nor the search row,
// since it already lists every currency.
void PartyDialog::fillCurrencies()
{
    const auto &primary = m_currencies.primaryCurrency();
    const auto &secondary = m_currencies.secendCurrency();
    const bool reduced = m_variant == Variant::detail;
    m_currency->clear();
    for (const CurrencyModel &c : m_offered) {
        QString text = c.currencyName + QStringLiteral(" (") + c.currencySymbol + QLatin1Char(')');
        // The primary test comes first, so a currency that is both primary and secondary is marked
        // as primary only.
        if (!reduced && primary && c.id == primary->id)
            text += QStringLiteral(" (Primary)");
        else if (!reduced && secondary && c.id == secondary->id)
            text += QStringLiteral(" (Secondary)");
        m_currency->addItem(text, c.id);
    }
    if (!reduced)
        m_currency->addItem(QStringLiteral("🔍 ") + appTrStatic(this, "other_currency_search"), kOtherCurrency);
    // findData() answers -1 for an id without a row; the lower bound of 0 then selects the first
    // row instead of leaving the box blank.
    m_currency->setCurrentIndex(std::max(0, m_currency->findData(m_selectedId)));
}

// A currency already offered is only selected, so picking it again adds no second row. The append
// must come before fillCurrencies(), which draws its rows from m_offered.
void PartyDialog::choosePickedCurrency(const CurrencyModel &currency)
{
    m_selectedId = currency.id;
    if (std::none_of(m_offered.begin(), m_offered.end(), [&](const CurrencyModel &c) { return c.id == currency.id; }))
        m_offered.append(currency);
    fillCurrencies();
}

QCoro::Task<void> PartyDialog::pickDialCode()
{
    // The dialog can be destroyed while the picker is open. The guarded pointer is tested before
    // any member is touched again, and an empty answer leaves the dial code as it was.
    QPointer<PartyDialog> self(this);
    const std::optional<QString> code = co_await showDialCodePicker(this, m_currencies.currencies());
    if (!self || !code)
        co_return;
    m_dialCode = *code;
    m_dialButton->setText(dialCodeButtonText(this, m_dialCode));
}

QCoro::Task<void> PartyDialog::pickOtherCurrency()
{
    // The same guard as in pickDialCode(). The box already shows the old selection again by now,
    // so an empty answer needs no undoing.
    QPointer<PartyDialog> self(this);
    const std::optional<CurrencyModel> picked = co_await showAllCurrencyPicker(this, m_currencies);
    if (!self || !picked)
        co_return;
    choosePickedCurrency(*picked);
}

// Checks the input, then writes, then closes. The checks return before m_saving is set, so a
// rejected input leaves the dialog ready for the next try. After a successful write m_saving stays
// set, which keeps Enter from saving again while the dialog closes.
QCoro::Task<void> PartyDialog::save()
{
    if (m_saving)
        co_return; // one save at a time: a second press must not add the party twice
    QPointer<PartyDialog> self(this);
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        AppToast::warning(appTrStatic(this, "enter_party_name"), this);
        co_return;
    }
    // The check covers editing too, although only a new party takes its userId from here.
    const auto &user = m_auth.currentUser();
    if (!user || !user->id) {
        // Nobody to own the row: never write it for a made-up user.
        AppToast::warning(appTrStatic(this, "sign_in_to_save"), this);
        co_return;
    }
    // Adding the default dial code to a number that never had one would change it
    // behind the user's back.
    const bool phoneUntouched = m_unsplitPhone && m_dialCode == m_unsplitDialCode
                                && m_number->text().trimmed() == m_unsplitPhone->trimmed();
    // Three cases: the reduced dialog stores the trimmed text, an untouched phone without a dial
    // code goes back exactly as it was stored, and anything else is composed anew. With the code
    // "+880", a stored "01712345" stays as it is, but edited to "01712346" it becomes "+880
    // 01712346".
    const QString phone = m_variant == Variant::detail ? m_number->text().trimmed()
                          : phoneUntouched       ? *m_unsplitPhone
                                                 : composePhone(m_dialCode, m_number->text());
    const QString address = m_address->text().trimmed();
    // Set before the first co_await, since control returns to the event loop there. Disabling the
    // button alone would not be enough: Enter reaches save() through keyPressEvent() without it.
    m_saving = true;
    m_save->setEnabled(false);
    const bool edit = m_party.has_value();
    try {
        if (edit) {
            // Starting from a copy keeps the values the form does not show, such as userId and
            // createdAt. A cleared phone or address is written as an empty text and not as a
            // missing value. The copy lives in the coroutine's frame and so lasts until the update
            // has finished.
            PartyModel changed = *m_party;
            changed.name = name;
            changed.phone = phone;
            changed.address = address;
            changed.currencyId = m_selectedId;
            co_await m_ledger.updateParty(changed, m_currencies);
        } else {
            PartyModel party;
            party.userId = *user->id;
            party.name = name;
            party.currencyId = m_selectedId;
            party.phone = phone;
            party.address = address;
            party.createdAt = localNowText();
            party.syncStatus = QStringLiteral("pending_insert");
            co_await m_ledger.addParty(party, m_currencies);
        }
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Parties] Save failed: ") + QString::fromUtf8(e.what()));
        // The failure is logged in any case, but the form can only be unlocked and the toast shown
        // while the dialog still exists. The fields keep their text, so the user can press save
        // again.
        if (self) {
            m_saving = false;
            m_save->setEnabled(true);
            AppToast::error(appTrStatic(self, "save_failed"), self);
        }
        co_return;
    }
    if (m_variant == Variant::partyList)
        AppToast::success(appTrStatic(edit ? "party_updated" : "party_created"));
    if (!self)
        co_return;
    // Taken before accept() closes the dialog: the detail page's toast belongs on the page
    // underneath, which may itself be gone, hence the guarded pointer.
    const QPointer<QWidget> page = m_context;
    accept(true);
    if (m_variant == Variant::detail && page)
        AppToast::success(appTrStatic(page, "party_updated"), page);
}

// Enter saves from the text fields and from the save button. The dial code button, the currency
// box and any other focused button, such as close, are left to the base class, so that Enter there
// does not store the party.
void PartyDialog::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(m_dialButton && m_dialButton->hasFocus())
        && !m_currency->hasFocus()) {
        if (QWidget *f = focusWidget(); f && f->inherits("QAbstractButton") && f != m_save) {
            OverlayDialog::keyPressEvent(event);
            return;
        }
        detach(save(), QStringLiteral("Parties"));
        return;
    }
    OverlayDialog::keyPressEvent(event);
}

QCoro::Task<std::optional<CurrencyModel>> showAllCurrencyPicker(QWidget *context, const CurrencyProvider &currencies)
{
    PickerDialog::Options options;
    options.icon = 0xe8d4;
    options.title = appTrStatic(context, "select_other_currency");
    options.searchHint = appTrStatic(context, "search_currency");
    options.emptyText = appTrStatic(context, "no_currencies_match");
    // The list, the ids and the tag texts are copied into the row callback, so filtering needs
    // neither the provider nor the context widget while the picker is open. Currencies that change
    // in the meantime do not show up in it.
    const QList<CurrencyModel> all = currencies.currencies();
    const std::optional<qint64> primaryId = currencies.primaryCurrency() ? std::optional(currencies.primaryCurrency()->id) : std::nullopt;
    const std::optional<qint64> secondId = currencies.secendCurrency() ? std::optional(currencies.secendCurrency()->id) : std::nullopt;
    const QString primaryText = appTrStatic(context, "primary");
    const QString secondaryText = appTrStatic(context, "secondary");
    options.rows = [all, primaryId, secondId, primaryText, secondaryText](const QString &query) {
        const auto match = currencySearchMatch(query);
        QList<PickerRow> rows;
        for (const CurrencyModel &c : all) {
            // An empty query skips the matcher and lists every currency.
            if (!query.isEmpty() && !match(c))
                continue;
            // A currency named Euro with the code EUR reads "Euro (EUR)", with the country below
            // it or the code again when no country is known. The whole model travels with the row
            // as its value, so no second lookup by id is needed.
            PickerRow row{c.currencySymbol, c.currencyName + QStringLiteral(" (") + c.currencyCode + u')',
                          c.countryName.isEmpty() ? c.currencyCode : c.countryName, QVariant::fromValue(c), false};
            if (primaryId && c.id == *primaryId) {
                row.tag = primaryText;
            } else if (secondId && c.id == *secondId) {
                row.tag = secondaryText;
                row.tagMuted = true;
            }
            rows.append(std::move(row));
        }
        return rows;
    };
    auto *dialog = new PickerDialog(context, std::move(options));
    dialog->setObjectName(QStringLiteral("allCurrencyPicker"));
    auto answer = dialog->answer();
    co_return pickedCurrency(co_await std::move(answer));
}

} // namespace vk
