/*
 * Paints a stored picture clipped to rounded corners, with an AppLogo child standing in whenever
 * there is none. reload() starts the coroutine load(), which reads the bytes, has pictureFor()
 * decode them at the widget's size in device pixels, then replaces m_custom and repaints. Until
 * that read ends the previous picture stays. The picture cache is shared by the whole process and
 * has no lock, so pictureFor() must be called from one thread.
 */
#include "app/widgets/business_logo.h"

#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/widgets/app_logo.h"
#include "app/widgets/custom_logo_store.h"
#include "platform/preference_store.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <deque>

namespace vk {

namespace {

constexpr qreal kRadius = 12;
constexpr std::size_t kCachedPictures = 4;

struct CachedPicture {
    QByteArray digest;
    int edge;
    QImage picture;
};

// Decoded pictures by their bytes and box edge, newest first: every view of one
// logo at one size shares one small picture.
std::deque<CachedPicture> &pictureCache()
{
    static std::deque<CachedPicture> cache;
    return cache;
}

QImage decodeFitted(const QByteArray &bytes, int edge)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // Asking the reader for the smaller size can spare a full-size decode. size() is the size
    // before any rotation from autoTransform, but the box is square: 4000x3000 with an edge of 100
    // is read as 100x75 and still fits once turned.
    if (size.isValid() && (size.width() > edge || size.height() > edge)) {
        size.scale(edge, edge, Qt::KeepAspectRatio);
        // A very flat picture would lose a side: 5000x10 with an edge of 100 scales to 100x0,
        // which is raised to 100x1.
        reader.setScaledSize(size.expandedTo(QSize(1, 1)));
    }
    QImage picture = reader.read();
    // Catches a picture whose size was unknown before decoding.
    if (!picture.isNull() && (picture.width() > edge || picture.height() > edge))
        picture = picture.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
}

} // namespace

QImage BusinessLogo::pictureFor(const QByteArray &bytes, int edge)
{
    if (bytes.isEmpty() || edge <= 0)
        return {};
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    auto &cache = pictureCache();
    const auto hit = std::find_if(cache.begin(), cache.end(), [&](const CachedPicture &c) {
        return c.edge == edge && c.digest == digest;
    });
    if (hit != cache.end()) {
        // Copied first, because erase() invalidates the iterator.
        CachedPicture found = *hit;
        cache.erase(hit);
        cache.push_front(found);
        return found.picture;
    }
    const QImage picture = decodeFitted(bytes, edge);
    // A null picture is kept too, so bytes that fail to decode are not tried again while their
    // entry lasts.
    cache.push_front({digest, edge, picture});
    if (cache.size() > kCachedPictures)
        cache.pop_back();
    return picture;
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
    } catch (const PreferenceError &e) {
        bytes.reset(); // an unreadable store shows the application's logo
        diag(QStringLiteral("[BusinessLogo] Reading the logo failed: ") + QString::fromUtf8(e.what()));
    }
    // During the wait the widget may have been destroyed or a later reload() may have started.
    // self is tested first because m_generation is read through this.
    if (!self || generation != m_generation)
        co_return;
    QImage picture;
    if (bytes && !bytes->isEmpty()) {
        const qreal ratio = devicePixelRatioF();
        // Rounded up so the picture is not short of pixels: 33 at a ratio of 1.25 is 41.25, so the
        // edge is 42.
        picture = pictureFor(*bytes, int(std::ceil(m_size * ratio)));
        picture.setDevicePixelRatio(ratio);
    }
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
    // Only the proportions of the picture matter here: 200x100 in a box of 40 is drawn as 40x20,
    // with 10 free above and below.
    QSizeF fitted = m_custom.size();
    fitted.scale(box.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), fitted);
    target.moveCenter(box.center());
    painter.drawImage(target, m_custom);
}

} // namespace vk
