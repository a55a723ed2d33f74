#pragma once

#include "app/models/currency_model.h"
#include "app/models/party_model.h"
#include "app/screens/statements/document/statement_document.h"
#include "app/screens/statements/document/statement_rows.h"
#include "app/screens/transactions/ledger_screen_deps.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QProgressBar;
class QScrollArea;
class QToolButton;

namespace vk {

class AppScope;
class AppTitleBar;
class StatementFilterDialog;
class StatementReportView;

// What one build of the statement works out; every export uses the last build's.
struct StatementValues {
    QString userName, userMobile, userEmail;
    CurrencyModel currency;
    QStringList categoryNames;
    QList<StatementRow> rows;
    StatementTotals totals;        // of the kept rows: the totals line
    qint64 closingBalanceCents = 0; // every entry of the party: the message and the status box
    QString selectedCategory, reportTime, typeText, periodText;
    QString caption, chatNumber, fileName;
};

struct StatementCaptionInput {
    QString periodText, reportTime, currencySymbol, typeText, selectedCategory, partyName;
    double balance = 0; // the party's balance, for the payment sentence
    double received = 0, given = 0;
};

// The text that goes with a shared statement: the payment message, the report time,
// the filters and the two totals, its labels in the message language.
QString statementSummaryText(const StatementCaptionInput &in);

// One party's statement as a printable report, with a filter dialog and four
// exports (print, chat, share, save) of the same document as PDF.
class PartyStatementScreen : public QWidget {
    Q_OBJECT

public:
    PartyStatementScreen(LedgerScreenDeps deps, PartyModel party, QWidget *parent = nullptr);
    ~PartyStatementScreen() override;

    const PartyModel &party() const { return m_party; }
    const StatementFilters &filters() const { return m_filters; }
    void setFilters(const StatementFilters &filters);
    const StatementValues &values() const { return m_values; }
    StatementReportView *report() const { return m_report; }

    void showFilterDialog();
    void showShareMenu();
    // The share menu's actions by value: "print", "whatsapp", "share", "download".
    QCoro::Task<void> runAction(QString action);
    // A build's document input in a language (logos and the business name as loaded).
    StatementDocumentInput documentInput(const StatementValues &values, const QString &lang) const;

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void build();
    void retranslate();
    void rebuild();
    void storeSortOrder(StatementSortOrder order);
    QCoro::Task<void> loadBranding();
    QCoro::Task<QByteArray> makePdf(const StatementValues &values);
    QCoro::Task<QString> deliver(QString action, QByteArray pdf, StatementValues values);

    LedgerScreenDeps m_deps;
    PartyModel m_party;
    StatementFilters m_filters;
    StatementValues m_values;
    QString m_businessName;
    QByteArray m_headerLogo;

    AppTitleBar *m_bar = nullptr;
    QToolButton *m_filterButton = nullptr;
    QToolButton *m_shareButton = nullptr;
    QScrollArea *m_scroll = nullptr;
    QProgressBar *m_progress = nullptr;
    StatementReportView *m_report = nullptr;
    QPointer<StatementFilterDialog> m_filterDialog;
};

// The statement page of a party, reading and listening through the scope's holders.
QWidget *makePartyStatementScreen(AppScope &scope, const PartyModel &party);
// Pushes it on the navigator of `from` (the party's page); none without a navigator.
QWidget *pushPartyStatement(AppScope &scope, QWidget *from, const PartyModel &party);

} // namespace vk
