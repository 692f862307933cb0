// Renders an SVG icon to a square PNG of the given size, for the icon theme.
// Usage: kwiconrender <icon.svg> <size> <out.png>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fputs("usage: kwiconrender <icon.svg> <size> <out.png>\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    const int size = args.at(2).toInt(&ok);
    QSvgRenderer svg(args.at(1));
    if (!ok || size <= 0 || !svg.isValid()) {
        std::fprintf(stderr, "kwiconrender: cannot render %s at %s\n", argv[1], argv[2]);
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p);
    }
    if (!image.save(args.at(3), "PNG")) {
        std::fprintf(stderr, "kwiconrender: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
