#pragma once

#include "app/screens/parties/party_filter_sort.h"
#include "app/widgets/overlay_dialog.h"

#include <functional>

class QComboBox;
class QPushButton;
class QToolButton;

namespace vk {

class CurrencyProvider;
class LedgerProvider;

// The filter-and-sort dialog of both party lists. Every choice takes effect at once
// through `apply`; Reset restores the list's defaults; Apply and the close button only
// close it.
class PartyFilterDialog : public OverlayDialog {
    Q_OBJECT

public:
    enum class Variant { homeTab, partyList };

    PartyFilterDialog(QWidget *context, Variant variant, const QList<CurrencyModel> &choices,
                      std::optional<qint64> primaryId, PartyListFilter filter,
                      std::function<void(const PartyListFilter &)> apply);

    // Builds the currency choices from the holders and opens the dialog.
    static PartyFilterDialog *openFor(QWidget *context, Variant variant, const CurrencyProvider &currencies,
                                   const LedgerProvider &ledger, PartyListFilter filter,
                                   std::function<void(const PartyListFilter &)> apply);

    static PartyListFilter defaults(Variant variant);

    const PartyListFilter &filter() const { return m_filter; }
    QComboBox *statusBox() const { return m_status; }
    QComboBox *currencyBox() const { return m_currency; }
    QComboBox *sortBox() const { return m_sort; }
    QPushButton *resetAllLink() const { return m_resetAll; }

private:
    void set(const PartyListFilter &filter);
    void sync();

    Variant m_variant;
    PartyListFilter m_filter;
    std::function<void(const PartyListFilter &)> m_apply;
    QComboBox *m_status = nullptr;
    QComboBox *m_currency = nullptr;
    QComboBox *m_sort = nullptr;
    QPushButton *m_resetAll = nullptr;
    bool m_syncing = false;
};

} // namespace vk
