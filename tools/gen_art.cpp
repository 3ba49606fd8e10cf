// Placeholder until the picture generator lands.
#include <QImage>
#include <QString>
int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QImage image(250, 250, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    image.save(dir + "/atencao.png");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        image.scaled(size, size).save(dir + QString("/zelvo-%1.png").arg(size));
    return 0;
}
