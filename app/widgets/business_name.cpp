/*
 * Shows the default name in capitals at once, then replaces it when the coroutine started by
 * reload() has read the stored one. If that read throws, setText() is not reached and the label
 * keeps its text.
 */
#include "app/widgets/business_name.h"

#include "app/utils/async.h"
#include "app/widgets/app_name_store.h"

#include <QPointer>

namespace vk {

BusinessName::BusinessName(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(QString::fromLatin1(AppNameStore::kDefaultName).toUpper());
    QFont f = font();
    f.setPixelSize(13);
    f.setBold(true);
    setFont(f);
    setStyleSheet(QStringLiteral("color: #1E293B; background: transparent;"));
    reload();
}

void BusinessName::reload()
{
    detach(load(), QStringLiteral("BusinessName"));
}

QCoro::Task<> BusinessName::load()
{
    QPointer<BusinessName> self = this;
    const int generation = ++m_generation;
    const QString name = co_await AppNameStore::loadName();
    // Drops the answer of a read that a later reload() has overtaken; self comes first, since a
    // destroyed label has no m_generation to compare.
    if (!self || generation != m_generation)
        co_return;
    setText(name.toUpper());
}

} // namespace vk
