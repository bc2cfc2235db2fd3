#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QMargins>

#include <array>
#include <functional>
#include <map>

class PictureBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class Table;
class UniConnection;

// The shop information editor: the shop's name, additional information, address, phone and
// three pictures, saved as the header record with key 1.
class TFentet : public QDialog
{
    Q_OBJECT

public:
    // Works on the kiosk's second connection; it has none of its own.
    explicit TFentet(UniConnection &connection, QWidget *parent = nullptr);
    ~TFentet() override;

    // Event handlers.
    void FormShow();
    void cxButton1Click();
    void cxDBImage1PropertiesEditValueChanged();
    void cxDBImage2PropertiesEditValueChanged();
    void cxDBImage3PropertiesEditValueChanged();

    QLineEdit *cxDBTextEdit1 = nullptr;     // NOM_SUPERET
    QPlainTextEdit *cxDBTextEdit2 = nullptr; // TITEL
    QLineEdit *cxDBTextEdit4 = nullptr;     // ADRESSE
    QLineEdit *cxDBTextEdit6 = nullptr;     // TELE
    PictureBox *cxDBImage1 = nullptr;       // IMAGE_HAUT
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label8 = nullptr;
    QPushButton *cxButton1 = nullptr;
    Table *ENTET = nullptr;
    PictureBox *cxDBImage3 = nullptr; // IMAHE_BASE
    QLabel *Label10 = nullptr;
    PictureBox *cxDBImage2 = nullptr; // LOGE


    // The editor gives the kiosk back by itself, without saving and without asking, after this
    // long without a key or a click.
    static constexpr int DefaultIdleCloseMilliseconds = 120000;
    void setIdleCloseMilliseconds(int milliseconds);

    // A barcode scanned into the editor (at a scanner's speed, ended by Enter) closes it the same
    // way; the code is here afterwards, for the kiosk to look up.
    const QString &scannedCode() const { return m_scannedCode; }
    // Whether it closed by itself (a scan, or left alone) rather than by its user.
    bool gaveBack() const { return m_gaveBack; }

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    // Esc does not close the editor: typed changes would be lost by a stray key.
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct PictureColumn
    {
        PictureBox *box;
        const char *column;
        QSize size;
        void (TFentet::*handler)();
        bool markedByUser = false;
    };

    void createControls();
    // Every rectangle and font of the page, from the design.
    void layOut();
    void placeOnScreen();
    QMargins frameMargins() const;
    void connectPictureHandler(PictureColumn &picture, bool on);
    void normalise(PictureColumn &picture);
    void showRecord();
    void beginEditing();
    void editRecord(const std::function<void()> &change);
    void textEditedByUser(const char *column, const QString &text);
    void pictureChangedByUser(PictureColumn &picture);
    void readRecordKeepingWhatWasTyped();

    // Closes without saving what was typed.
    void giveBack(const char *why);

    std::array<PictureColumn, 3> m_pictures;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_page = nullptr;
    QMargins m_placedFrame; // the frame the window was last placed for
    int m_framePlacings = 0; // placed again for a frame the window manager told
    QMetaObject::Connection m_screenWatch; // placed again when the screen's available area changes
    QTimer *m_idle = nullptr;
    // After a save whose outcome was not known: reads the record again until the database answers.
    QTimer *m_settle = nullptr;
    void settleUnknownSave();
    QElapsedTimer m_clock;
    QString m_run;         // the characters of the keys typed in one burst so far
    qint64 m_runStart = 0; // its first and last key, on m_clock
    qint64 m_runLast = -1;
    QString m_scannedCode;
    bool m_gaveBack = false;
    bool m_showingRecord = false;
    // What the user typed while the record could not be read, by column.
    std::map<QString, QString> m_typedUnread;
};

// Holds the editor window of the last opening.
extern TFentet *Fentet;
