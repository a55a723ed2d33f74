#include "app/widgets/business_logo.h"

#include "app/utils/async.h"
#include "app/widgets/app_logo.h"
#include "app/widgets/custom_logo_store.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace vk {

namespace {
constexpr qreal kRadius = 12;
}

BusinessLogo::BusinessLogo(int size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
{
    setFixedSize(size, size);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_fallback = new AppLogo({.size = size, .radius = kRadius, .shadow = false,
                              .background = Qt::transparent},
                             this);
    layout->addWidget(m_fallback);
    reload();
}

void BusinessLogo::reload()
{
    detach(load(), QStringLiteral("BusinessLogo"));
}

QCoro::Task<> BusinessLogo::load()
{
    QPointer<BusinessLogo> self = this;
    const int generation = ++m_generation;
    std::optional<QByteArray> bytes;
    try {
        bytes = co_await CustomLogoStore::loadBytes();
    } catch (...) {
        bytes.reset(); // an unreadable store shows the application's logo
    }
    if (!self || generation != m_generation)
        co_return;
    QImage picture;
    if (bytes && !bytes->isEmpty())
        picture = QImage::fromData(*bytes);
    m_custom = picture;
    m_fallback->setVisible(m_custom.isNull());
    update();
}

void BusinessLogo::paintEvent(QPaintEvent *)
{
    if (m_custom.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    QPainterPath clip;
    clip.addRoundedRect(box, kRadius, kRadius);
    painter.setClipPath(clip);
    QSizeF fitted = m_custom.size();
    fitted.scale(box.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), fitted);
    target.moveCenter(box.center());
    painter.drawImage(target, m_custom);
}

} // namespace vk
