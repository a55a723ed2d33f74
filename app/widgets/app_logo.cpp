/*
 * Finds, loads and paints the logo picture. The constructor first asks for the asset picture,
 * which is shared by the process through sourceState(). If there is none, a coroutine requests the
 * picture from the local server while the widget shows only its background. The outcome is either
 * a picture or the wallet symbol, and paintEvent() draws whichever is set. New sources have to be
 * set before a logo is constructed, as each widget keeps the picture it got.
 */
#include "app/widgets/app_logo.h"

#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/utils/async.h"

#include <QCoroNetworkReply>
#include <QFileInfo>
#include <QImageReader>
#include <QGraphicsDropShadowEffect>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <memory>
#include <optional>

// Stands outside the namespace because Q_INIT_RESOURCE declares a function that would otherwise be
// looked up inside vk and fail to link.
static void initAssetResource()
{
    Q_INIT_RESOURCE(assets);
}

namespace vk {

namespace {

struct SourceState {
    std::optional<AppLogo::Sources> sources;
    // Unset means the paths were not tried yet. A null image in here means they were tried and
    // none loaded, and that result is kept as well.
    std::optional<QImage> cached;
};

SourceState &sourceState()
{
    static SourceState state;
    return state;
}

const AppLogo::Sources &currentSources()
{
    SourceState &state = sourceState();
    if (!state.sources)
        state.sources = AppLogo::defaultSources();
    return *state.sources;
}

constexpr std::chrono::milliseconds kServerLimit{3000};

} // namespace

AppLogo::Sources AppLogo::defaultSources()
{
    return {
        .assetPaths = {QStringLiteral(":/assets/App_Logo.png"),
                       QStringLiteral(":/server/App_Logo.png")},
        // A development fallback on this machine's own web server only.
        .localServer = QUrl(QStringLiteral("http://127.0.0.1/varnokelto/server/App_Logo.png")),
    };
}

void AppLogo::setSources(const Sources &sources)
{
    SourceState &state = sourceState();
    if (sources.assetPaths.isEmpty() && sources.localServer.isEmpty())
        state.sources.reset();
    else
        state.sources = sources;
    // The next assetPicture() call reads the new paths; without this it would go on returning the
    // picture of the old ones.
    state.cached.reset();
}

QImage AppLogo::assetPicture()
{
    SourceState &state = sourceState();
    if (!state.cached) {
        initAssetResource();
        QImage found;
        for (const QString &path : currentSources().assetPaths) {
            // Reading by the name's format first: a reader left to guess loads every
            // image-format plug-in there is, which costs the splash's first frame.
            QImageReader reader(path, QFileInfo(path).suffix().toLower().toLatin1());
            reader.setAutoDetectImageFormat(false);
            QImage image = reader.read();
            // A file whose content does not match its suffix fails above; QImage is given no
            // format and so detects it from the data.
            if (image.isNull())
                image = QImage(path);
            if (!image.isNull()) {
                found = image;
                break;
            }
        }
        state.cached = found;
    }
    return *state.cached;
}

AppLogo::AppLogo(Options options, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    setFixedSize(m_options.size, m_options.size);
    if (m_options.shadow) {
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor(0, 0, 0, 26));
        shadow->setOffset(0, 3);
        shadow->setBlurRadius(8);
        setGraphicsEffect(shadow);
    }
    m_picture = assetPicture();
    if (m_picture.isNull()) {
        const QUrl server = currentSources().localServer;
        if (server.isValid() && !server.isEmpty()) {
            // The task runs on after the constructor returns. Until it ends both m_picture and
            // m_wallet are unset, so only the background is painted.
            detach(loadFromServer(server), QStringLiteral("AppLogo"));
        } else {
            m_wallet = true;
        }
    }
}

QCoro::Task<> AppLogo::loadFromServer(QUrl url)
{
    // The widget may be destroyed during the wait below. No member may be touched after it until
    // this pointer has been checked.
    QPointer<AppLogo> self = this;
    auto manager = std::make_shared<QNetworkAccessManager>();
    manager->setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    // A redirect is not followed, so the request stays at the given URL.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = manager->get(request);
    // Taken from the manager, its parent, so that the reply is freed by the deleter below and
    // through the event loop.
    reply->setParent(nullptr);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> hold(
        reply, [](QNetworkReply *r) { r->deleteLater(); });
    co_await qCoro(reply).waitForFinished(kServerLimit);
    QImage image;
    // A reply still running after the limit is aborted. Data that does not decode leaves the image
    // null too, so both cases end in the wallet symbol.
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError)
        image = QImage::fromData(reply->readAll());
    else
        reply->abort();
    if (!self)
        co_return;
    if (image.isNull()) {
        m_wallet = true;
    } else {
        m_picture = image;
        m_scaleToFit = true;
    }
    update();
}

void AppLogo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_options.background);
    painter.drawRoundedRect(box, m_options.radius, m_options.radius);

    // With size 64 and radius 16 the inset is 3.2, the inner square is 57.6 wide and its corners
    // have a radius of 12.8.
    const qreal inset = m_options.size * 0.05;
    const QRectF inner = box.adjusted(inset, inset, -inset, -inset);
    if (!m_picture.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(inner, m_options.radius * 0.8, m_options.radius * 0.8);
        painter.setClipPath(clip);
        // In an inner square of 57.6, an asset of 200x100 shrinks to 57.6x28.8 and one of 40x20
        // keeps its size, while a server picture of 40x20 grows to 57.6x28.8.
        QSizeF fitted = m_picture.size();
        // Asset pictures are only scaled down; the server's is fitted either way.
        if (m_scaleToFit || fitted.width() > inner.width() || fitted.height() > inner.height())
            fitted.scale(inner.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), fitted);
        target.moveCenter(inner.center());
        painter.drawImage(target, m_picture);
    } else if (m_wallet) {
        // Size 64 gives 38, as the fraction is dropped; size 1 would give 0, hence the lower
        // bound.
        painter.setFont(AppFonts::iconFont(std::max(1, int(m_options.size * 0.6))));
        painter.setPen(AppColors::color(AppColors::accent));
        painter.drawText(box, Qt::AlignCenter, AppIcons::text(AppIcons::wallet));
    }
}

} // namespace vk
