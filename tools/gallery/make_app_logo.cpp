// Draws the application logo (app/assets/App_Logo.png): an indigo tile with a
// ledger page and a settled-coin mark. Run it by hand when the logo changes:
//   vk_make_app_logo app/assets/App_Logo.png
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    constexpr int kSize = 512;
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient tile(0, 0, kSize, kSize);
    tile.setColorAt(0, QColor(0x81, 0x8C, 0xF8));
    tile.setColorAt(1, QColor(0x4F, 0x46, 0xE5));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(0, 0, kSize, kSize), 112, 112);

    // The ledger page with its binding strip and entry rows.
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(132, 96, 248, 320), 30, 30);
    p.setBrush(QColor(0xC7, 0xD2, 0xFE));
    p.drawRoundedRect(QRectF(132, 96, 44, 320), 22, 22);
    p.drawRect(QRectF(154, 96, 22, 320));
    p.setBrush(QColor(0x63, 0x66, 0xF1));
    for (int i = 0; i < 4; ++i)
        p.drawRoundedRect(QRectF(200, 150 + i * 52, i % 2 ? 110 : 148, 18), 9, 9);

    // The coin with a check mark: the account is settled.
    const QPointF centre(364, 380);
    p.setBrush(QColor(0xF5, 0x9E, 0x0B));
    p.setPen(QPen(Qt::white, 14));
    p.drawEllipse(centre, 84, 84);
    QPainterPath tick;
    tick.moveTo(centre + QPointF(-38, 2));
    tick.lineTo(centre + QPointF(-10, 30));
    tick.lineTo(centre + QPointF(40, -28));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 20, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tick);
    p.end();

    if (!image.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
