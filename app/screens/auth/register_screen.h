#pragma once

#include "app/models/currency_model.h"
#include "app/models/user_model.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace vk {

class AppScope;
class BusyButton;
class FloatingLabelField;

// Creates an account (online only): name, e-mail, mobile number with its dial code, a
// four-digit PIN, an optional address and two currencies. Success ends on the
// dashboard with no page beneath it, after the update gate and the restore prompt.
class RegisterScreen : public QWidget {
    Q_OBJECT

public:
    explicit RegisterScreen(AppScope &scope, QWidget *parent = nullptr);

    qint64 primaryCurrencyId() const { return m_primaryCurrencyId; }
    qint64 secondCurrencyId() const { return m_secondCurrencyId; }
    QString dialCode() const { return m_dialCode; }
    const QList<CurrencyModel> &currencies() const { return m_currencies; }

    static constexpr qint64 kDefaultPrimaryId = 16;  // Bangladeshi Taka of the seed list
    static constexpr qint64 kDefaultSecondId = 209;  // US Dollar of the seed list

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    static QCoro::Task<void> _loadCurrencies(QPointer<RegisterScreen> self);
    static QCoro::Task<void> _handleRegister(QPointer<RegisterScreen> self);
    static QCoro::Task<void> _showCurrencySearchDialog(QPointer<RegisterScreen> self, bool primary);
    static QCoro::Task<void> pickDialCode(QPointer<RegisterScreen> self);
    std::optional<CurrencyModel> _currencyById(qint64 id) const;
    void _showRestoreBackupPrompt(const UserModel &user);

    bool validate();
    void landOnDashboard();
    void refreshBusy();
    void refreshCurrencies();
    void retranslate();

    AppScope &m_scope;
    QList<CurrencyModel> m_currencies;
    qint64 m_primaryCurrencyId = kDefaultPrimaryId;
    qint64 m_secondCurrencyId = kDefaultSecondId;
    QString m_dialCode = QStringLiteral("+880");

    QToolButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_tagline = nullptr;
    QLabel *m_detailsHeading = nullptr;
    QLabel *m_currencyHeading = nullptr;
    FloatingLabelField *m_name = nullptr;
    FloatingLabelField *m_email = nullptr;
    QPushButton *m_dialButton = nullptr;
    FloatingLabelField *m_mobile = nullptr;
    FloatingLabelField *m_pin = nullptr;
    FloatingLabelField *m_address = nullptr;
    QPushButton *m_primaryRow = nullptr;
    QPushButton *m_secondRow = nullptr;
    BusyButton *m_register = nullptr;
};

} // namespace vk
