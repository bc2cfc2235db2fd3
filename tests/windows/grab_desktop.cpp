// Saves a picture of the whole desktop, as Windows draws it, into a PNG file.
//   grab_desktop FILE.png
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: grab_desktop FILE.png\n");
        return 2;
    }
    const QPixmap desktop = QGuiApplication::primaryScreen()->grabWindow(0);
    return desktop.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
