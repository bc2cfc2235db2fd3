// Prints how long the kiosk takes from its start to its splash on the screen, and to its window,
// side by side with a bare Qt program that shows the same splash. Times are those of the X
// server's map notifications, seen by this program as a client of the same server (DISPLAY).
//   bench_startup [RUNS]      5 runs by default; the kiosk runs on a demo database
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The moments (ms after the start) at which the program's top-level windows were mapped.
std::vector<qint64> mapTimes(xcb_connection_t *c, const QString &program, const QStringList &arguments,
                             const QString &folder, size_t windows)
{
    while (xcb_generic_event_t *stale = xcb_poll_for_event(c))
        std::free(stale);
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    std::vector<qint64> mapped;
    while (mapped.size() < windows && clock.elapsed() < 20000) {
        xcb_generic_event_t *event = xcb_poll_for_event(c);
        if (!event) {
            QThread::usleep(200);
            continue;
        }
        if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY)
            mapped.push_back(clock.elapsed());
        std::free(event);
    }
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    return mapped;
}

qint64 median(std::vector<qint64> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "bench_startup: no X server (DISPLAY)\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    const QString dir = QCoreApplication::applicationDirPath();
    QTemporaryDir shop;
    QProcess::execute(QDir(dir).filePath(QStringLiteral("../quelvane-demo-db")), {shop.path()});

    std::vector<qint64> bareSplash, kioskSplash, kioskWindow;
    for (int i = 0; i < runs; ++i) {
        const auto bare = mapTimes(c, QDir(dir).filePath(QStringLiteral("bare_splash")), {}, shop.path(), 1);
        if (!bare.empty())
            bareSplash.push_back(bare.front());
        const auto kiosk = mapTimes(c, QDir(dir).filePath(QStringLiteral("../quelvane")), {}, shop.path(), 2);
        if (!kiosk.empty())
            kioskSplash.push_back(kiosk.front());
        if (kiosk.size() > 1)
            kioskWindow.push_back(kiosk.back());
    }
    std::printf("\nStart to the screen, median of %d runs, ms (the splash stays 2000 ms)\n\n", runs);
    std::printf("| program | start -> splash | start -> window | window after the splash's 2000 ms |\n|---|---|---|---|\n");
    std::printf("| bare Qt program, same splash | %lld | | |\n", median(bareSplash));
    std::printf("| kiosk | %lld | %lld | %lld |\n", median(kioskSplash), median(kioskWindow),
                median(kioskWindow) - median(kioskSplash) - 2000);
    xcb_disconnect(c);
    return 0;
}
