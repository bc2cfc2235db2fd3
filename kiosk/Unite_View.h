#pragma once

#include "base/ScaleLabels.h"
#include "kiosk/EditorPin.h"
#include "kiosk/KioskIntervals.h"
#include "kiosk/KioskLayout.h"
#include "shell/ScanBurst.h"
#include "shopinfo/Uentet.h"

#include <QElapsedTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class BarcodeEdit;
class CurrencyEdit;
class FittingLineEdit;
class FrameAnimation;
class IdlePointer;
class IdlePrompt;
class Query;
class QLabel;
class QLineEdit;
class QTimer;
class RoundRectShape;
class SingleInstanceGuard;
class TSplash;
class Table;
class UniConnection;

// The kiosk window: header banner, result panel with the price, idle prompt, footer with the
// barcode field. Controls and handlers keep their designer names.
class TF_View : public QWidget
{
    Q_OBJECT

public:
    // Builds the window from its description, then runs FormCreate.
    explicit TF_View(const KioskIntervals &intervals = {}, QWidget *parent = nullptr);
    ~TF_View() override;

    // Event handlers.
    void FormCreate();
    void FormShow();
    void FormActivate();
    void cxTextEdit1KeyPress(QObject *sender, QChar &key);
    void Timer1Timer();
    void cxImage1Click();
    void cxDBImage1PropertiesEditValueChanged();

    // Data components.
    std::unique_ptr<UniConnection> UniConnection1;
    std::unique_ptr<UniConnection> UniConnection2;
    Query *ARTICLE_SEL_COMPTOIR = nullptr;
    Query *Entreprise = nullptr;
    Table *ENTET = nullptr;

    // Controls.
    QWidget *Panel3 = nullptr;
    QWidget *Panel4 = nullptr;
    RoundRectShape *Shape1 = nullptr;
    QLabel *Label7 = nullptr;
    CurrencyEdit *cxCurrencyEdit1 = nullptr;
    QLabel *Label6 = nullptr;
    FittingLineEdit *DBEdit1 = nullptr;
    // Under the designation, for a scale's weight label only: the weight and the price per kg.
    FittingLineEdit *weighedLine = nullptr;
    QWidget *Panel1 = nullptr;
    QLabel *cxDBImage1 = nullptr;
    QWidget *Panel2 = nullptr;
    QLabel *cxImage1 = nullptr;
    QWidget *Panel6 = nullptr;
    BarcodeEdit *cxTextEdit1 = nullptr;
    FrameAnimation *cxImage4 = nullptr;
    QLabel *cxDBImage2 = nullptr;
    QWidget *Panel5 = nullptr;
    IdlePrompt *dxTileControl1 = nullptr;
    QTimer *Timer1 = nullptr;
    SingleInstanceGuard *OneInstance1 = nullptr;

    const KioskIntervals &intervals() const { return m_intervals; }
    // The designation box's font goes down to half its design size before the text is cut.
    static constexpr int SmallestDesignationPixels = kioskdesign::SmallestDesignationPixels;

    // The code asked before the shop information editor opens; none (the default) asks nothing.
    // The editor's code; with a state file its wrong codes and lock outlive a restart.
    void setEditorPin(const QString &pin, const QString &stateFile = QString());
    // How long the editor stays open without a key or a click.
    void setEditorIdleCloseMilliseconds(int milliseconds) { m_editorIdleCloseMilliseconds = milliseconds; }

    // Hides the mouse pointer whenever the display returns to idle, until the mouse moves.
    void setPointerHiddenWhileIdle(bool on);
    bool pointerHidden() const;

    // The set-up window, which the application makes (it lies in a layer above): opened by
    // Ctrl+Alt+S and the technician's code (without one, the editor's code; without either, only
    // while Ch.txt is missing), and by itself when the kiosk starts where there is no Ch.txt.
    // Returns a barcode scanned into it, which is looked up.
    void setSetUpWindow(std::function<QString()> open) { m_openSetUp = std::move(open); }
    void setTechnicianPin(const QString &pin, const QString &stateFile = QString());
    // Ctrl+Alt+S.
    void openSetUp();
    // Both connections set up again from Ch.txt with the installed connection parameters, and
    // the data sets opened again (the set-up saved); a failure is said as at the start.
    void setUpAgain();
    const QString &startDirectory() const { return m_startDirectory; }

    // The locked customer's screen: close requests from the keyboard and the window manager
    // (Alt+F4, the close button) are ignored; the program still ends in order when the system or
    // the technician asks it to (SIGTERM, the session's end, systemctl --user stop).
    void setClosedOnlyOnPurpose(bool on) { m_closedOnlyOnPurpose = on; }

    // The scanner's burst that a reset tick lets be.
    ScanBurst &scanBurst() { return m_scanBurst; }
    FreshResult &freshResult() { return m_freshResult; }
    // The monotonic clock, in milliseconds, that the tick's rules read: a test puts its own, and
    // nullptr the window's own again.
    void setClock(std::function<qint64()> now);

    // The client area the layout was designed for, in device-independent pixels.
    static constexpr int DesignWidth = kioskdesign::Client.width();
    static constexpr int DesignHeight = kioskdesign::Client.height();
    // Where everything lies at the window's present size.
    const kiosklayout::Layout &layout() const { return m_layout; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void createControls();
    void layOut();
    // Sizes, fonts and pictures for the layout's scale and the screen's pixel ratio.
    void applyScale();
    void showButtonPicture();
    void showDesignation();
    // The weighed line with its text, or hidden (the designation then has its own height again).
    void showWeighedLine(const QString &text);
    void reopenClosedDataSets();
    // Reads the shop header again after the editor closed. A failure is said when the shop's
    // user closed the editor; when it closed by itself (a customer's scan, or left alone) it is
    // left to the ticks, which go on opening it quietly.
    void rereadHeader(bool sayFailure);
    void clearResult();
    // Types a scanned code into the barcode field, ended by Enter, before any key typed after it.
    void typeScan(const QString &code);

    KioskIntervals m_intervals;
    kiosklayout::Layout m_layout;
    qreal m_layoutRatio = 0; // the pixel ratio the pictures were drawn for; 0: none yet
    std::unique_ptr<TSplash> splash;
    bool m_shown = false;
    // What failed while the kiosk started, said once the window is on the screen: one box a
    // cause, with its Ch.txt line and a hint.
    struct StartupFailure
    {
        QString message;
        QString hint;
        int line = 0; // of Ch.txt; 0: the file itself; -1: none (another setting)
        QString database;
    };
    void noteStartupFailure(const std::exception &failure, int line);
    // The shop's scale label patterns, from its settings.
    void readScaleLabels();
    std::vector<scalelabels::Pattern> m_scaleLabels;
    void reportStartupFailures();
    std::vector<StartupFailure> m_startupFailures;
    QString m_startDirectory; // where Ch.txt was read
    ScanBurst m_scanBurst;
    FreshResult m_freshResult;
    QElapsedTimer m_clock;
    std::function<qint64()> m_now;
    EditorPin m_editorPin; // the shop's code before the editor, when one is set
    EditorPin m_technicianPin; // the technician's, before the set-up window
    std::function<QString()> m_openSetUp;
    void openSetUpNow();
    IdlePointer *m_idlePointer = nullptr; // when the pointer is hidden while idle
    bool m_closedOnlyOnPurpose = false;
    int m_editorIdleCloseMilliseconds = TFentet::DefaultIdleCloseMilliseconds;
};

// The one kiosk window of the process.
extern TF_View *F_View;
