#pragma once

#include "app/SetupChoices.h"

#include <QDialog>
#include <QElapsedTimer>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTextBrowser;
class QTimer;

// The set-up window, in Arabic and French: each line's server and database, the login, the code
// page with a sample of the first designations as it reads them, the codes and the customer's
// screen. Test runs the technician's check on what the fields say (the kiosk's own bounded
// database calls: the window keeps painting), Save writes Ch.txt and the settings. It closes by
// itself after two minutes without a key or a click, saving nothing, and a barcode scanned into
// it closes it and is handed on, as the shop information editor does.
class SetupWindow : public QDialog
{
    Q_OBJECT

public:
    static constexpr int DefaultIdleCloseMilliseconds = 120000;

    explicit SetupWindow(QWidget *parent = nullptr, const QString &folder = QString());
    ~SetupWindow() override;

    void setIdleCloseMilliseconds(int milliseconds);

    // The choices the fields hold now.
    setup::Choices choices() const;

    // Runs the test; the findings are shown. Returns the report.
    const technician::CheckReport &test();
    // Saves (asking first when the first line was found unusable); true when written.
    bool save();

    // Called once Save has written the files (the running kiosk takes them).
    std::function<void()> saved;
    // A barcode scanned into the window: the window closes and the code is handed on.
    QString scannedCode() const { return m_scanned; }
    // Makes the kiosk's own login (a database user with only the rights a price checker needs)
    // with the login the fields hold (SYSDBA), as quelvane --create-kiosk-login does; on success
    // the fields take the new login, for Save. Returns whether it was made; the findings say.
    bool makeKioskLogin(const QString &name, const QString &password);

    // Fields, for the tests.
    QLineEdit *host1 = nullptr, *database1 = nullptr, *host2 = nullptr, *database2 = nullptr;
    QSpinBox *port1 = nullptr, *port2 = nullptr;
    QCheckBox *sameLine = nullptr;
    QLineEdit *user = nullptr, *password = nullptr, *editorCode = nullptr, *technicianCode = nullptr;
    QComboBox *codePage = nullptr;
    QLabel *sample = nullptr;
    QCheckBox *fullScreen = nullptr, *hidePointer = nullptr, *keepScreenOn = nullptr;
    QLineEdit *scaleLabels = nullptr;
    QTextBrowser *findings = nullptr;
    QSplitter *split = nullptr; // the fields above, the findings below
    QPushButton *testButton = nullptr, *saveButton = nullptr, *indexesButton = nullptr, *loginButton = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    // Its size where the screen has room; a smaller screen's free area otherwise.
    static constexpr QSize PreferredSize{900, 700};
    void fitOnScreen();
    void fill(const setup::Choices &choices);
    void showReport(const technician::CheckReport &report, qint64 milliseconds);
    void showSample();
    void askForKioskLogin();
    void createIndexes();
    void setBusy(bool busy);
    void closeForScan(const QString &code);

    QString m_folder;
    std::optional<technician::CheckReport> m_report;
    // The first line's designations as the database holds them (none: not read, or the column
    // has a character set of its own), read again at each test; the sample decodes them here.
    std::optional<std::vector<QByteArray>> m_designations;
    bool m_designationsRead = false;
    setup::Choices m_tested; // what the report is about
    QTimer *m_idle = nullptr;
    bool m_busy = false;
    bool m_closeWhenDone = false;
    bool m_passwordSaved = false;
    QString m_scanned;
    // The scanner's burst: the keys typed a scanner's speed apart, and the field's text before it.
    QElapsedTimer m_clock;
    QString m_burst;
    qint64 m_burstFirst = 0, m_burstLast = -1000;
    QLineEdit *m_burstField = nullptr;
    QString m_beforeBurst;
};
