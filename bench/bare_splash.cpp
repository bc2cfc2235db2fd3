// A bare Qt program that shows the kiosk's splash and nothing else: what the kiosk's start is
// measured against (bench_startup).
#include "shell/SplashScreen.h"
#include "shell/platform/Platform.h"

#include <QApplication>
#include <QImage>
#include <QThread>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QImage logo;
    logo.loadFromData(platform::logoResource(), "PNG");
    TSplash splash(logo);
    splash.Show(true);
    QThread::msleep(2000);
    splash.Close();
    return 0;
}
