// Reads a picture of the program for host tests: the runs of columns that hold ink
// inside a box, where ink is any pixel far from the box's most common colour (its
// background). One line per run, left to right: "left right top bottom" (inclusive).
//
//   vk_ink_runs <picture.png> <x> <y> <width> <height>
//
// Exits 1 when the picture cannot be read or the box lies outside it.
#include <QHash>
#include <QImage>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s picture x y width height\n", argv[0]);
        return 2;
    }
    const QImage picture = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    const QRect box(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    if (picture.isNull() || box.isEmpty() || !picture.rect().contains(box)) {
        std::fprintf(stderr, "no picture or the box lies outside it\n");
        return 1;
    }
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[picture.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    auto ink = [&](QRgb p) {
        return std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background))
                   + std::abs(qBlue(p) - qBlue(background))
               > 120;
    };
    int start = -1, top = 0, bottom = 0;
    for (int x = box.left(); x <= box.right() + 1; ++x) {
        int columnTop = -1, columnBottom = -1;
        if (x <= box.right())
            for (int y = box.top(); y <= box.bottom(); ++y)
                if (ink(picture.pixel(x, y))) {
                    if (columnTop < 0)
                        columnTop = y;
                    columnBottom = y;
                }
        if (columnTop >= 0) {
            if (start < 0) {
                start = x;
                top = columnTop;
                bottom = columnBottom;
            } else {
                top = std::min(top, columnTop);
                bottom = std::max(bottom, columnBottom);
            }
        } else if (start >= 0) {
            std::printf("%d %d %d %d\n", start, x - 1, top, bottom);
            start = -1;
        }
    }
    return 0;
}
