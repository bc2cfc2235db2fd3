#pragma once

#include "KioskFixture.h"

#include <QProcess>

#include <memory>

// A shop's database on the server engine, filled by the test, and a kiosk window shown on it
// (both of Ch.txt's lines name it): what the lookup tests scan. The kiosk closes before its
// database.
class ShopUnderTest
{
public:
    template <typename Fill>
    explicit ShopUnderTest(Fill fill) : db(testbed::Engine::Server)
    {
        fill(db);
        kiosk = openKiosk();
    }

    // Another kiosk window on the same database, shown (one started under other settings).
    std::unique_ptr<KioskUnderTest> openKiosk() const
    {
        auto opened = std::make_unique<KioskUnderTest>(QStringList{db.connectionString(), db.connectionString()});
        opened->show();
        return opened;
    }

    testbed::TempDatabase db;
    std::unique_ptr<KioskUnderTest> kiosk;
};

// Runs `quelvane --lookup CODE` in the kiosk's directory, as the technician does there; false
// when it has not ended within 30 s.
inline bool runLookUpCommand(QProcess &process, const KioskUnderTest &kiosk, const QString &code)
{
    process.setWorkingDirectory(kiosk.directory());
    process.start(testbed::executable(QStringLiteral("quelvane")), {QStringLiteral("--lookup"), code});
    return process.waitForFinished(30000);
}
