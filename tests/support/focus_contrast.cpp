// For host tests: how visible a focus mark is. Compares two pictures of the same
// window (the control focused and not) inside a box and prints how many pixels
// changed with a contrast of at least 3:1 between their two colours.
//
//   vk_focus_contrast <focused.png> <unfocused.png> <x> <y> <width> <height>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

double linear(int c)
{
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double luminance(QRgb p)
{
    return 0.2126 * linear(qRed(p)) + 0.7152 * linear(qGreen(p)) + 0.0722 * linear(qBlue(p));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: vk_focus_contrast focused.png unfocused.png x y width height\n");
        return 1;
    }
    const QImage a(QString::fromLocal8Bit(argv[1]));
    const QImage b(QString::fromLocal8Bit(argv[2]));
    if (a.isNull() || b.isNull() || a.size() != b.size()) {
        std::fprintf(stderr, "unreadable or unequal pictures\n");
        return 1;
    }
    const QRect box = QRect(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6])) & a.rect();
    int strong = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const double la = luminance(a.pixel(x, y)), lb = luminance(b.pixel(x, y));
            if ((std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05) >= 3.0)
                ++strong;
        }
    std::printf("%d\n", strong);
    return 0;
}
