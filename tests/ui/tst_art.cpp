// The warning picture and the icons, read back from the resources the program embeds.
#include <QColor>
#include <QFile>
#include <QImage>
#include <QTest>

#include <optional>

namespace {

struct PngHeader {
    quint32 width = 0;
    quint32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
};

// The file's own header, not what QImage makes of it: the window stretches the picture
// over a blinking background, which only works with a real alpha channel in the file.
std::optional<PngHeader> readPngHeader(const QByteArray& png)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (png.size() < 26 || !png.startsWith(signature) || png.mid(12, 4) != "IHDR")
        return std::nullopt;
    const auto byte = [&](int i) { return quint32(quint8(png[i])); };
    const auto bigEndian = [&](int i) {
        return byte(i) << 24 | byte(i + 1) << 16 | byte(i + 2) << 8 | byte(i + 3);
    };
    return PngHeader{bigEndian(16), bigEndian(20), int(byte(24)), int(byte(25))};
}

bool isTransparent(QRgb pixel)
{
    return qAlpha(pixel) == 0;
}

bool isSignYellow(QRgb pixel)
{
    return qAlpha(pixel) == 255 && qRed(pixel) > 200 && qGreen(pixel) > 150 && qBlue(pixel) < 80;
}

bool isDark(QRgb pixel)
{
    return qAlpha(pixel) == 255 && qRed(pixel) < 80 && qGreen(pixel) < 80 && qBlue(pixel) < 80;
}

// Positions as fractions of the picture's side, so one description fits every size.
QRgb pixelAt(const QImage& image, double x, double y)
{
    return image.pixel(int(x * image.width()), int(y * image.height()));
}

QByteArray readResource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What every size of the sign must show: transparent corners, a yellow field around
// the mark, a solid black mark in the middle and a dark edge along the bottom.
void checkSign(const QImage& image)
{
    const int last = image.width() - 1;
    for (QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
        QVERIFY2(isTransparent(image.pixel(corner)),
                 qPrintable(QStringLiteral("corner %1,%2").arg(corner.x()).arg(corner.y())));
    // Beside the apex, outside the triangle.
    QVERIFY(isTransparent(pixelAt(image, 0.15, 0.15)));
    QVERIFY(isTransparent(pixelAt(image, 0.85, 0.15)));

    QVERIFY(isSignYellow(pixelAt(image, 0.34, 0.5)));
    QVERIFY(isSignYellow(pixelAt(image, 0.66, 0.5)));
    // Pure black and opaque: drawn at this size, not a blurred reduction of a larger one.
    QCOMPARE(pixelAt(image, 0.5, 0.5), qRgba(0, 0, 0, 255));

    // The bottom edge is dark and there is nothing but transparency below it.
    int row = last;
    while (row > 0 && isTransparent(image.pixel(image.width() / 2, row)))
        --row;
    QVERIFY2(row > image.height() / 2, "the sign has no bottom edge");
    QVERIFY(isDark(image.pixel(image.width() / 2, row))
            || isDark(image.pixel(image.width() / 2, row - 1)));
}

} // namespace

class TestArt : public QObject {
    Q_OBJECT
private slots:
    void warningPicture();
    void icon_data();
    void icon();
};

void TestArt::warningPicture()
{
    const QByteArray png = readResource(QStringLiteral(":/images/atencao.png"));
    const std::optional<PngHeader> header = readPngHeader(png);
    QVERIFY2(header, "not a PNG");
    QCOMPARE(header->width, 250u);
    QCOMPARE(header->height, 250u);
    QCOMPARE(header->bitDepth, 8);
    QCOMPARE(header->colourType, 6); // RGB with alpha

    const QImage image = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!image.isNull());
    checkSign(image);

    // An exclamation mark, not a bar: yellow between the stroke and the dot below it,
    // and black again in the dot.
    const QRgb gap = pixelAt(image, 0.5, 0.665);
    const QRgb dot = pixelAt(image, 0.5, 0.745);
    QVERIFY(isSignYellow(gap));
    QCOMPARE(dot, qRgba(0, 0, 0, 255));
    // The bar narrows towards the dot, as a hand-drawn mark does.
    const auto barWidth = [&](double y) {
        const int row = int(y * image.height());
        int width = 0;
        for (int x = image.width() / 3; x < image.width() * 2 / 3; ++x)
            width += isDark(image.pixel(x, row));
        return width;
    };
    QVERIFY(barWidth(0.40) > barWidth(0.60));
}

void TestArt::icon_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::addRow("%dpx", size) << size;
}

void TestArt::icon()
{
    QFETCH(int, size);
    const QByteArray png = readResource(QStringLiteral(":/images/zelvo-%1.png").arg(size));
    const std::optional<PngHeader> header = readPngHeader(png);
    QVERIFY2(header, "not a PNG");
    QCOMPARE(header->width, quint32(size));
    QCOMPARE(header->height, quint32(size));
    QCOMPARE(header->colourType, 6);

    const QImage image = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
    checkSign(image);
}

QTEST_GUILESS_MAIN(TestArt)
#include "tst_art.moc"
