#pragma once

#include "app/models/currency_model.h"
#include "app/models/transaction_model.h"
#include "app/screens/transactions/ledger_screen_deps.h"

#include <QCoroTask>
#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace vk {

class AppButton;
class AppTitleBar;
class ElidedLabel;
class IconGlyph;

struct AddEditTransactionOptions {
    // Start as received (true) or given; the edited entry's own kind wins.
    bool isCredit = true;
    // The entry to edit; none makes a new one.
    std::optional<TransactionModel> transaction{};
    // The party to preselect for a new entry.
    std::optional<qint64> partyId{};
    // Builds the page that the manage button pushes; none pushes the categories page.
    std::function<QWidget *()> categoriesPage{};
};

// The page on which one ledger entry is recorded, changed or deleted. Enter saves.
class AddEditTransactionScreen : public QWidget {
    Q_OBJECT
public:
    explicit AddEditTransactionScreen(LedgerScreenDeps deps, AddEditTransactionOptions options = {},
                                      QWidget *parent = nullptr);

    bool isEditing() const { return m_original.has_value(); }
    bool isCredit() const { return m_isCredit; }
    bool isSaving() const { return m_isSaving; }
    void setCredit(bool credit);
    const QDateTime &selectedDate() const { return m_selectedDate; }
    // What a picked day does: the start of that day.
    void pickDay(QDate day);
    // The currency the amount card shows.
    CurrencyModel shownCurrency() const;

    QCoro::Task<void> handleSave();
    QCoro::Task<void> handleDelete();
    QCoro::Task<void> openDatePicker();
    void showAddCategoryDialog();

    // The record a save of amount by owner writes.
    TransactionModel buildRecord(double amount, qint64 owner) const;

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void retranslate();
    void refreshKind();
    void refreshLists();
    void refreshCurrency();
    void refreshDate();
    void close();

    LedgerScreenDeps m_deps;
    AddEditTransactionOptions m_options;
    std::optional<TransactionModel> m_original;
    bool m_isCredit = true;
    std::optional<qint64> m_selectedPartyId;
    std::optional<qint64> m_selectedCategoryId;
    // Ids the entry came with that name no party or category: shown as their own item.
    std::optional<qint64> m_missingPartyId;
    std::optional<qint64> m_missingCategoryId;
    QDateTime m_selectedDate;
    // Neither stored date text reads and no day was picked: saving keeps both texts.
    bool m_keepStoredDate = false;
    bool m_isSaving = false;
    bool m_refreshing = false;

    AppTitleBar *m_bar = nullptr;
    QToolButton *m_delete = nullptr;
    AppButton *m_receivedHalf = nullptr;
    AppButton *m_giveHalf = nullptr;
    QFrame *m_tint = nullptr;
    IconGlyph *m_arrowIn = nullptr;
    IconGlyph *m_arrowOut = nullptr;
    QLabel *m_amountLabel = nullptr;
    QLabel *m_prefix = nullptr;
    QLineEdit *m_amount = nullptr;
    ElidedLabel *m_detailsTitle = nullptr;
    QLabel *m_partyLabel = nullptr;
    QComboBox *m_party = nullptr;
    QLabel *m_categoryLabel = nullptr;
    QComboBox *m_category = nullptr;
    QToolButton *m_addCategory = nullptr;
    QToolButton *m_manageCategories = nullptr;
    AppButton *m_dateRow = nullptr;
    ElidedLabel *m_dateText = nullptr;
    QLabel *m_changeText = nullptr;
    QLabel *m_noteLabel = nullptr;
    QPlainTextEdit *m_note = nullptr;
    AppButton *m_save = nullptr;
};

// The name the dashboard's quick actions know it by.
using TransactionEditorScreen = AddEditTransactionScreen;

} // namespace vk
