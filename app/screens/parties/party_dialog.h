#pragma once

#include "app/models/currency_model.h"
#include "app/models/party_model.h"
#include "app/widgets/overlay_dialog.h"

#include <QCoroTask>

#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace vk {

class AuthProvider;
class CurrencyProvider;
class LedgerProvider;

// The party dialog of the party lists: add (no party) or edit. Offers the user's
// primary and secondary currency, the party's own, and every other one through the
// all-currency picker. Saves through the ledger and closes; a failed save keeps it open.
// The detail page's variant edits only: one phone field saved as typed and a plain
// list of every currency.
class PartyDialog : public OverlayDialog {
    Q_OBJECT

public:
    enum class Variant { dashboard, partyList, detail };

    PartyDialog(QWidget *context, AuthProvider &auth, CurrencyProvider &currencies, LedgerProvider &ledger,
                std::optional<PartyModel> party, Variant variant = Variant::dashboard);

    static PartyDialog *openFor(QWidget *context, AuthProvider &auth, CurrencyProvider &currencies,
                                LedgerProvider &ledger, std::optional<PartyModel> party,
                                Variant variant = Variant::dashboard);

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *numberField() const { return m_number; }
    QLineEdit *addressField() const { return m_address; }
    QComboBox *currencyBox() const { return m_currency; }
    QPushButton *dialCodeButton() const { return m_dialButton; }
    QPushButton *saveButton() const { return m_save; }
    QString dialCode() const { return m_dialCode; }
    qint64 selectedCurrencyId() const { return m_selectedId; }
    const QList<CurrencyModel> &offered() const { return m_offered; }

    // Selects a currency as the all-currency picker would answer it.
    void choosePickedCurrency(const CurrencyModel &currency);
    QCoro::Task<void> save();

    // The phone text written: empty when the number is blank, else code, blank, number.
    static QString composePhone(const QString &dialCode, const QString &number);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fillCurrencies();
    QCoro::Task<void> pickDialCode();
    QCoro::Task<void> pickOtherCurrency();

    AuthProvider &m_auth;
    CurrencyProvider &m_currencies;
    LedgerProvider &m_ledger;
    std::optional<PartyModel> m_party;
    Variant m_variant;
    QString m_dialCode;
    // A stored phone that starts with no known dial code, and the dial code it was
    // shown with: saved unchanged while neither is edited.
    std::optional<QString> m_unsplitPhone;
    QString m_unsplitDialCode;
    QList<CurrencyModel> m_offered;
    qint64 m_selectedId = 16;
    bool m_saving = false;
    QPointer<QWidget> m_context;

    QLineEdit *m_name = nullptr;
    QPushButton *m_dialButton = nullptr;
    QLineEdit *m_number = nullptr;
    QComboBox *m_currency = nullptr;
    QLineEdit *m_address = nullptr;
    QPushButton *m_save = nullptr;
};

// The searchable list of every currency: the currency picked, none when closed.
QCoro::Task<std::optional<CurrencyModel>> showAllCurrencyPicker(QWidget *context, const CurrencyProvider &currencies);

} // namespace vk
