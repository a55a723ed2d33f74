/*
 * Builds a page with a title bar over a single line of text. Both texts are fetched by key in
 * retranslate(), which the constructor calls last and a language change calls again, so the bar
 * and the label must exist by then.
 */
#include "app/screens/dashboard/placeholder_page.h"

#include "app/screens/shared/shared_handlers.h"
#include "app/utils/app_tr.h"
#include "app/widgets/app_title_bar.h"
#include "app/widgets/elided_label.h"

#include <QEvent>
#include <QVBoxLayout>

namespace vk {

PlaceholderPage::PlaceholderPage(const char *titleKey, std::function<void()> onBack, QWidget *parent)
    : QWidget(parent)
    , m_titleKey(titleKey)
{
    setObjectName(QStringLiteral("placeholder_") + QString::fromLatin1(titleKey));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_bar = new AppTitleBar({}, this);
    m_bar->setBack(AppTitleBar::Back::shown);
    m_bar->setOnBack(onBack ? std::move(onBack) : std::function<void()>([this] { maybePopBack(this); }));
    layout->addWidget(m_bar);
    m_text = new ElidedLabel({}, this);
    m_text->setObjectName(QStringLiteral("placeholder_text"));
    m_text->setAlignment(Qt::AlignCenter);
    layout->addStretch(1);
    layout->addWidget(m_text);
    // The free space is split 1 to 2, so the text stands a third of the way down.
    layout->addStretch(2);
    retranslate();
}

void PlaceholderPage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void PlaceholderPage::retranslate()
{
    // m_titleKey is the caller's pointer, not a copy, so the key must outlive the page, as a
    // string literal does.
    m_bar->setTitle(appTr(this, m_titleKey));
    m_text->setText(appTr(this, "page_not_ready"));
    setAccessibleName(m_bar->title());
}

} // namespace vk
