// Draws the warning sign shown in the alarm window and the program's icons.
//
// Usage: gen_art <outdir> <icon size>...
// Writes <outdir>/atencao.png (250 x 250) and <outdir>/zelvo-N.png for each icon size N
// given (the build passes the list it embeds and installs).
//
// Only shapes, no text: the pictures must come out the same on every build machine,
// whatever fonts it has. Each icon size is drawn on its own so small icons stay sharp
// instead of being a blurred copy of the large one.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const QColor SignYellow(255, 204, 0);
// Dark enough to outline the sign when the window behind it blinks yellow.
const QColor Outline(32, 32, 32);
const QColor Ink(0, 0, 0);

// A polygon filled and stroked with a round-joined pen of width 2r is the polygon grown
// by r with every corner rounded to radius r, which is exactly a road sign's shape.
void fillRounded(QPainter& painter, const QPolygonF& core, qreal radius, const QColor& colour)
{
    painter.setBrush(colour);
    if (radius > 0)
        painter.setPen(QPen(colour, 2 * radius, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    else
        painter.setPen(Qt::NoPen);
    painter.drawPolygon(core);
}

// Whole pixels, even so that it centres on the middle of an even-sized image.
qreal evenPixels(qreal width)
{
    return std::max(2.0, 2 * std::round(width / 2));
}

void drawExclamation(QPainter& painter, qreal size, qreal apexY, qreal height)
{
    const qreal centre = size / 2;
    const qreal barTop = apexY + 0.30 * height;
    const qreal barBottom = apexY + 0.70 * height;
    const qreal dotCentre = apexY + 0.855 * height;

    if (size < 48) {
        // Too few pixels for a taper or a round dot to read as anything but blur: a
        // bar and a square dot on whole pixels stay black and sharp.
        const qreal width = evenPixels(size * 0.12);
        const qreal top = std::round(barTop);
        const qreal bottom = std::round(barBottom);
        // At least one clear pixel between the bar and the dot.
        const qreal dot = std::max(bottom + 1, std::round(dotCentre - width / 2));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Ink);
        painter.drawRect(QRectF(centre - width / 2, top, width, bottom - top));
        painter.drawRect(QRectF(centre - width / 2, dot, width, width));
        return;
    }

    // A bar narrowing towards the dot, with rounded ends, like a hand-lettered mark.
    const qreal topWidth = size * 0.105;
    const qreal bottomWidth = size * 0.07;
    const qreal round = size * 0.02;
    const QPolygonF bar({
        QPointF(centre - topWidth / 2 + round, barTop + round),
        QPointF(centre + topWidth / 2 - round, barTop + round),
        QPointF(centre + bottomWidth / 2 - round, barBottom - round),
        QPointF(centre - bottomWidth / 2 + round, barBottom - round),
    });
    fillRounded(painter, bar, round, Ink);

    const qreal dotRadius = size * 0.055;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Ink);
    painter.drawEllipse(QPointF(centre, dotCentre), dotRadius, dotRadius);
}

QImage drawSign(int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);

    const qreal size = pixels;
    const qreal margin = std::max(0.5, size * 0.01);
    const qreal corner = size * 0.09;                       // outer corner radius
    const qreal outline = std::max(1.4, size * 0.035);      // a thinner edge fades on small icons
    const qreal coreWidth = size - 2 * margin - 2 * corner; // triangle before rounding
    const qreal coreHeight = coreWidth * std::sqrt(3.0) / 2;
    // Centred vertically (the rounding adds `corner` on every side), with the bottom edge
    // on a pixel boundary so that the outline along it is solid, not a grey smear.
    const qreal bottom = std::round((size + coreHeight + 2 * corner) / 2);
    const qreal apexY = bottom - corner - coreHeight;

    const QPolygonF core({
        QPointF(size / 2, apexY),
        QPointF(size / 2 + coreWidth / 2, apexY + coreHeight),
        QPointF(size / 2 - coreWidth / 2, apexY + coreHeight),
    });

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, core, corner, Outline);
    // Growing the same core by less leaves an outline of even width all round.
    fillRounded(painter, core, corner - outline, SignYellow);
    drawExclamation(painter, size, apexY, coreHeight);
    painter.end();

    // Straight (not premultiplied) RGBA is what a PNG stores.
    return image.convertToFormat(QImage::Format_RGBA8888);
}

bool save(const QImage& image, const QString& path)
{
    if (image.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "gen_art: cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: gen_art <outdir> [icon size]...\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);

    bool ok = save(drawSign(250), dir + QStringLiteral("/atencao.png"));
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::fprintf(stderr, "gen_art: '%s' is not an icon size\n", argv[i]);
            return 2;
        }
        ok = save(drawSign(size), dir + QStringLiteral("/zelvo-%1.png").arg(size)) && ok;
    }
    return ok ? 0 : 1;
}
