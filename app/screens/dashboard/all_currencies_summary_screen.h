#pragma once

#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vk {

class AppScope;
class AppTitleBar;
struct CurrencyStat;

// Every currency the user's parties are in (and always the primary and the secondary
// currency): receivable, payable, how many parties, and the net. Counts archived
// parties and ignores the home tab's filters; follows the holders while shown.
class AllCurrenciesSummaryScreen : public QWidget {
    Q_OBJECT

public:
    explicit AllCurrenciesSummaryScreen(AppScope &scope, QWidget *parent = nullptr);

    int cardCount() const { return m_cardCount; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    QWidget *buildCard(const CurrencyStat &stat, QWidget *parent);

    AppScope &m_scope;
    AppTitleBar *m_bar = nullptr;
    QLabel *m_badge = nullptr;
    QWidget *m_cards = nullptr;
    QVBoxLayout *m_cardsLayout = nullptr;
    int m_cardCount = 0;
};

} // namespace vk
