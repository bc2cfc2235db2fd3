/*
 * Tests the shop information editor, TFentet, by driving its widgets with simulated keys and
 * clicks and then reading the ENTET table back over a separate query path. Before a test, init()
 * builds a fresh database and points a connection at it; openEditor() shows an editor on that
 * connection, and pressing its save button writes the record that rows() then returns. Later tests
 * drop that connection and open the editor from a whole kiosk window, where it runs modally and a
 * queued timer has to act on it from inside its own event loop. Error reports are collected in a
 * message list instead of being shown, and cleanup() fails a test that leaves one there, so a test
 * that expects a message must clear the list itself.
 */
#include "KioskFixture.h"

#include "data/DatabaseThread.h"
#include "data/FaultPoints.h"
#include "data/FieldLists.h"
#include "data/Firebird.h"
#include "data/UniConnection.h"
#include "shell/ScanBurst.h"
#include "shopinfo/EditorLayout.h"
#include "shopinfo/PictureBox.h"
#include "shopinfo/PictureNormalisation.h"
#include "tests/testbed/TestBed.h"
#include "shopinfo/Uentet.h"
#include "shell/QtCompatGui.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QTimer>

#include <atomic>
#include <memory>

using testbed::Engine;
using testbed::TempDatabase;

namespace {

// One ENTET record as rows() reads it. The members stand in the order of the select list there,
// because rows() fills them by position: a new column has to go into both at the same place.
struct Stored
{
    Value key;
    QString name;
    QString title;
    QString address;
    QString phone;
    QByteArray logo;
    QByteArray top;
    QByteArray bottom;
};

// Turns a NULL into the visible text "<null>", so that a comparison can tell a column never
// written from one holding an empty string. Expecting "<null>" for an address therefore proves
// that the save left the column alone.
QString asText(const Value &v)
{
    if (const auto *s = std::get_if<QString>(&v))
        return *s;
    // A value that is neither text nor NULL gives an empty string, so a column of an unexpected
    // type is not mistaken for NULL.
    return isNull(v) ? QStringLiteral("<null>") : QString();
}

QByteArray asBytes(const Value &v)
{
    if (const auto *b = std::get_if<QByteArray>(&v))
        return *b;
    // Gives a null array, not just an empty one, when the value holds no bytes. The isNull() check
    // in deletesAPicture() relies on that difference.
    return {};
}

// A plain one-colour picture. Scaling leaves its middle at the same colour, which lets the tests
// recognise a picture after it was resized and stored.
QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

// The members form a chain: the connection points at the temporary database, and the editor is
// built on the connection. The two optionals let a kiosk test drop or replace them in the middle
// of a run, since the kiosk is given connection strings of its own.
class TestShopInfo : public QObject
{
    Q_OBJECT

    std::optional<TempDatabase> m_db;
    std::optional<UniConnection> m_connection;
    // Holds the editor opened by openEditor(). An editor opened by the kiosk is not held here;
    // those tests reach it through the global Fentet.
    std::unique_ptr<TFentet> m_editor;
    // Texts caught by the reporter set in initTestCase(). It has to be empty when a test ends, or
    // cleanup() fails that test.
    QStringList m_messages;
    // One folder for the whole run, so two tests writing the same file name overwrite each other's
    // picture.
    QTemporaryDir m_files;

    // Reads the table through the test database rather than the editor's connection, so it shows
    // what was really stored. The select has no ORDER BY: tests with several rows count on getting
    // them in the order they were inserted.
    std::vector<Stored> rows()
    {
        std::vector<Stored> out;
        for (const Row &r : m_db->query(QStringLiteral("select CLE_ENTET, NOM_SUPERET, TITEL, ADRESSE, TELE, LOGE, IMAGE_HAUT, IMAHE_BASE from ENTET")).rows)
            out.push_back({r[0], asText(r[1]), asText(r[2]), asText(r[3]), asText(r[4]), asBytes(r[5]), asBytes(r[6]), asBytes(r[7])});
        return out;
    }

    // Replaces any earlier editor, so a reference returned by a previous call is dangling after
    // this one. closesWithoutSaving() uses the second call to see what a newly opened editor reads
    // from the table.
    TFentet &openEditor()
    {
        // The old editor goes first; otherwise make_unique would build the new one while the old
        // one still existed.
        m_editor.reset();
        m_editor = std::make_unique<TFentet>(*m_connection);
        m_editor->show();
        // Typing goes to the active window: on Windows it becomes active a moment after it shows.
        m_editor->activateWindow();
        // Failing to become active gives a warning and not a failure, so tests that need no
        // keyboard still run on a desktop that refuses activation.
        if (!QTest::qWaitForWindowActive(m_editor.get()))
            qWarning("the editor did not become the active window");
        return *m_editor;
    }

    // With a null format, QImage::save picks the format from the file name's suffix, so
    // "banner.jpg" becomes a JPEG and "bottom.bmp" a BMP.
    QString writePicture(const QString &name, const QImage &image, const char *format)
    {
        const QString path = m_files.filePath(name);
        image.save(path, format);
        return path;
    }

    // Sends the keys without a pause and adds to the text already there: " two" typed into a
    // loaded "SHOP" gives "SHOP TWO". A test that wants to replace the text calls selectAll()
    // first.
    void type(QWidget *editor, const QString &text)
    {
        editor->setFocus();
        QTest::keyClicks(editor, text);
    }

private slots:
    void initTestCase()
    {
        // Set once for the whole run. The lambda writes into this object's list, so reports raised
        // by an editor or its save can be checked by count and text.
        errorreport::setReporter([this](const QString &, const QString &text) { m_messages << text; });
    }

    void init()
    {
        m_messages.clear();
        // The database gets just the ENTET table, which is enough for the editor alone. The kiosk
        // tests replace it with one created without this list, because they also need tables such
        // as ARTICL_LOTS.
        m_db.emplace(Engine::Server, QStringList{posschema::createEntet()});
        m_connection.emplace(QStringLiteral("UniConnection2"));
        m_connection->setDatabase(m_db->connectionString());
    }

    void cleanup()
    {
        // The editor was built on the connection, so it has to be destroyed before the connection
        // is.
        m_editor.reset();
        m_connection.reset();
        m_db.reset();
        // A failed comparison here is charged to the test that has just run, so an unexpected
        // error report fails a test even if its own checks passed.
        QCOMPARE(m_messages, QStringList());
    }

    // Where the editor goes on a screen's available area, its frame (a 4 px border, a 24 px title
    // bar) included, and which scroll bars (17 px) its page needs.
    void placesItsFrameOnTheScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("centre");
        QTest::addColumn<QRect>("client");
        QTest::addColumn<bool>("across");
        QTest::addColumn<bool>("down");
        // The client area is centred, not the frame: 683 - 509 / 2 = 429 across and 364 - 547 / 2
        // = 91 down, with whole-number division as QRect's centre does it.
        QTest::newRow("room to spare: centred, no bar") << QRect(0, 0, 1366, 728) << QPoint(683, 364)
                                                      << QRect(429, 91, 510, 548) << false << false;
        // The smallest area without a bar: 510 + 4 + 4 = 518 across and 548 + 24 + 4 = 576 down.
        // The requested centre would put the frame outside, so it is pushed back until the client
        // starts at (4, 24).
        QTest::newRow("just room") << QRect(0, 0, 518, 576) << QPoint(100, 100) << QRect(4, 24, 510, 548) << false << false;
        // The area leaves 575 - 28 = 547 rows for a page of 548, so a bar down is needed. The
        // client widens by the bar to 510 + 17 = 527, which keeps the page's full width in view.
        QTest::newRow("a pixel too low: a bar down, the page whole across")
            << QRect(0, 0, 1366, 575) << QPoint(683, 300) << QRect(420, 24, 527, 547) << false << true;
        QTest::newRow("800 x 480 under a taskbar") << QRect(0, 0, 800, 440) << QPoint(400, 220)
                                                 << QRect(137, 24, 527, 412) << false << true;
        // Across, 517 - 8 = 509 columns remain for 510, so a bar across is added and the client
        // grows to 548 + 17 = 565 rows. That still fits in 600 - 28 = 572, so no bar down follows.
        QTest::newRow("a pixel too narrow: a bar across takes room down")
            << QRect(0, 0, 517, 600) << QPoint(258, 300) << QRect(4, 24, 509, 565) << true << false;
        // One bar forces the other. The 532 rows left are too few for 548, so a bar down is
        // needed; page and bar then want 527 columns, and 530 - 8 = 522 is too few, although the
        // page alone would have fitted.
        QTest::newRow("too narrow for the page and a bar down")
            << QRect(0, 0, 530, 560) << QPoint(265, 280) << QRect(4, 24, 522, 532) << true << true;
        // The client is 480 - 8 = 472 wide and 548 + 17 = 565 high, and still centred down the
        // screen: 380 - 564 / 2 = 98.
        QTest::newRow("480 x 800 standing") << QRect(0, 0, 480, 760) << QPoint(240, 380)
                                          << QRect(4, 98, 472, 565) << true << false;
        // The area ends at 100 + 1200 = 1300, so the client's right edge stops 4 px before it:
        // 1300 - 4 - 510 = 786. At the top it starts at 50 + 24 = 74. The area's own offset must
        // be counted in.
        QTest::newRow("the kiosk's centre near a corner: kept on the area")
            << QRect(100, 50, 1200, 700) << QPoint(1250, 60) << QRect(786, 74, 510, 548) << false << false;
    }

    void placesItsFrameOnTheScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QPoint, centre);
        QFETCH(QRect, client);
        QFETCH(bool, across);
        QFETCH(bool, down);
        const QMargins frame(4, 24, 4, 4);
        const editorlayout::Placement placed = editorlayout::place(editordesign::Page, centre, available, frame, 17);
        QCOMPARE(placed.client, client);
        QCOMPARE(placed.horizontalBar, across);
        QCOMPARE(placed.verticalBar, down);
        // Holds for every row whatever its expected numbers: the client with its frame added back
        // must lie wholly inside the available area.
        QVERIFY(available.contains(placed.client.marginsAdded(frame)));
    }

    void looksAsDesigned()
    {
        TFentet &e = openEditor();
        QCOMPARE(e.windowTitle(), QStringLiteral(u"معلومات المحل"));
        QCOMPARE(e.size(), QSize(510, 548));
        // Fixed, on a screen that holds it; smaller ones scroll it.
        QCOMPARE(e.maximumSize(), QSize(510, 548));
        QCOMPARE(e.minimumSize(), QSize(510, 548));
        QCOMPARE(e.Label4->text(), QStringLiteral(u"اسم المحل"));
        QCOMPARE(e.Label5->text(), QStringLiteral(u"معلومات اضافية"));
        QCOMPARE(e.Label6->text(), QStringLiteral(u"العنوان"));
        QCOMPARE(e.Label7->text(), QStringLiteral(u"الموبايل"));
        QCOMPARE(e.Label3->text(), QStringLiteral(u"الصورة العلوية"));
        QCOMPARE(e.Label8->text(), QStringLiteral(u"شعار المحل"));
        QCOMPARE(e.Label10->text(), QStringLiteral(u"الصورة السفلية"));
        QCOMPARE(e.cxButton1->text(), QStringLiteral(u"حفظ التعديلات"));
        QCOMPARE(e.cxDBImage1->geometry(), QRect(16, 250, 478, 88));
        QCOMPARE(e.cxDBImage3->geometry(), QRect(15, 363, 338, 110));
        QCOMPARE(e.cxDBImage2->geometry(), QRect(384, 363, 110, 110));
        QCOMPARE(e.cxButton1->geometry(), QRect(160, 492, 193, 42));
        QCOMPARE(e.cxDBTextEdit2->geometry(), QRect(16, 81, 478, 45));
        // QRect::right() is the last column inside the rectangle, so one is added to get the edge.
        // The result, 353, is where the bottom picture's box ends: 15 + 338.
        QCOMPARE(e.Label10->geometry().right() + 1, 353);
        // Tab order: name, information, address, phone, top banner, save, bottom picture, logo.
        const QList<QWidget *> order{e.cxDBTextEdit1, e.cxDBTextEdit2, e.cxDBTextEdit4, e.cxDBTextEdit6,
                                     e.cxDBImage1, e.cxButton1, e.cxDBImage3, e.cxDBImage2};
        // The focus chain also holds widgets that Tab skips, such as labels, so the walk goes on
        // until one accepts Tab. The chain is a ring, so the loop ends at the starting widget at
        // the latest.
        auto nextFocusable = [](QWidget *w) {
            do
                w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus));
            return w;
        };
        for (qsizetype i = 0; i + 1 < order.size(); ++i)
            QCOMPARE(nextFocusable(order[i]), order[i + 1]);
    }

    // The top banner and the bottom picture carry a zoom track bar up to their picture's own size,
    // shown while the pointer is over the picture; the bottom picture's with its zoom as a hint.
    // The logo's box has none, and the style's own frame.
    void zoomsUpToThePicturesOwnSize()
    {
        TFentet &e = openEditor();
        QVERIFY(!e.cxDBImage2->zoomTrackBar());
        QCOMPARE(e.cxDBImage2->border(), PictureBox::Border::Default);
        QCOMPARE(e.cxDBImage1->border(), PictureBox::Border::Single);
        QCOMPARE(e.cxDBImage3->border(), PictureBox::Border::Single);

        // A banner blue in the middle, red in its outer 90 columns.
        QImage banner = filled({680, 129}, Qt::blue);
        // The painter is a temporary that ends with this statement, so painting is finished before
        // the picture is handed to the box.
        QPainter(&banner).fillRect(0, 0, 90, 129, Qt::red);
        e.cxDBImage1->pasteImage(banner);
        QSlider *bar = e.cxDBImage1->zoomTrackBar();
        QVERIFY(bar);
        QVERIFY(!bar->isVisible());
        QCOMPARE(bar->maximum(), 100);
        // 88 / 129 is 68.2 %, and the width would allow 478 / 680 = 70.3 %. The smaller of the
        // two, rounded down, is the zoom at which nothing is cut off.
        QCOMPARE(bar->minimum(), 68); // 88 of 129 rows: the whole banner in the box
        QEvent enter(QEvent::Enter);
        // The event is sent straight to the box, so the result does not depend on where the real
        // pointer is.
        QApplication::sendEvent(e.cxDBImage1, &enter);
        QVERIFY(bar->isVisible());
        // Samples a pixel near the left edge, just inside the frame. Its colour tells whether the
        // banner's red edge is in view or has been cut off by the zoom.
        const auto leftColumn = [&e] {
            const QImage drawn = e.cxDBImage1->grab().toImage();
            return QColor(drawn.pixel(3, 10));
        };
        // At the lowest zoom column 3 of the box shows about column 3 x 680 / 478 = 4 of the
        // banner, well inside the red 90.
        QCOMPARE(leftColumn(), QColor(Qt::red)); // stretched over the box
        bar->setValue(100);
        QCOMPARE(e.cxDBImage1->zoomPercent(), 100);
        // At full size the view starts at (680 - 478) / 2 = 101, so column 3 shows about column
        // 104, past the red edge.
        QCOMPARE(leftColumn(), QColor(Qt::blue)); // 478 of its 680 columns, from its middle
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(e.cxDBImage1, &leave);
        QVERIFY(!bar->isVisible());

        e.cxDBImage3->pasteImage(filled({400, 400}, Qt::green));
        QSlider *bottom = e.cxDBImage3->zoomTrackBar();
        QVERIFY(bottom);
        QCOMPARE(bottom->maximum(), 100);
        QCOMPARE(bottom->value(), 100); // at its own size: the normalised 269 x 116
        QCOMPARE(bottom->toolTip(), QStringLiteral("100 %"));
        bottom->setValue(bottom->minimum());
        QCOMPARE(bottom->toolTip(), QStringLiteral("%1 %").arg(bottom->minimum()));
        QVERIFY(e.cxDBImage1->toolTip().isEmpty() && bar->toolTip().isEmpty());
    }

    void savesOnAnEmptyTable_data()
    {
        QTest::addColumn<QString>("typedName");
        QTest::addColumn<QString>("storedName");
        // Saving an untouched editor still has to create a record, with NULL and not an empty text
        // in the name.
        QTest::newRow("without typing") << QString() << QStringLiteral("<null>");
        QTest::newRow("typed name in capitals") << QStringLiteral("Superette el baraka") << QStringLiteral("SUPERETTE EL BARAKA");
    }

    void savesOnAnEmptyTable()
    {
        QFETCH(QString, typedName);
        QFETCH(QString, storedName);
        TFentet &e = openEditor();
        if (!typedName.isEmpty())
            type(e.cxDBTextEdit1, typedName);
        e.cxButton1Click();
        const auto stored = rows();
        QCOMPARE(stored.size(), size_t(1));
        // A new record gets key 1, with nothing in the table to take it from.
        QCOMPARE(stored[0].key, Value(qint32(1)));
        QCOMPARE(stored[0].name, storedName);
        QCOMPARE(stored[0].address, QStringLiteral("<null>"));
        QVERIFY(stored[0].logo.isEmpty());
    }

    // Only the first row returned is edited; the others, one sharing key 1, stay as they were.
    void editsTheFirstOfSeveralRows()
    {
        // The first row has a key other than 1 on purpose, so that a save which found its row by
        // key 1 would hit SECOND or THIRD instead.
        m_db->execute(QStringLiteral("insert into ENTET (CLE_ENTET, NOM_SUPERET, TELE) values (5, 'FIRST', '111')"));
        m_db->execute(QStringLiteral("insert into ENTET (CLE_ENTET, NOM_SUPERET, TELE) values (1, 'SECOND', '222')"));
        m_db->execute(QStringLiteral("insert into ENTET (CLE_ENTET, NOM_SUPERET, TELE) values (1, 'THIRD', '333')"));
        TFentet &e = openEditor();
        QCOMPARE(e.cxDBTextEdit1->text(), QStringLiteral("FIRST"));
        e.cxDBTextEdit1->selectAll();
        type(e.cxDBTextEdit1, QStringLiteral("renamed"));
        e.cxButton1Click();
        const auto stored = rows();
        QCOMPARE(stored.size(), size_t(3));
        // Saving changes the record's key from 5 to 1, even though two other rows already hold 1.
        // The table must therefore accept duplicate keys.
        QCOMPARE(stored[0].key, Value(qint32(1)));
        QCOMPARE(stored[0].name, QStringLiteral("RENAMED"));
        QCOMPARE(stored[0].phone, QStringLiteral("111"));
        QCOMPARE(stored[1].name, QStringLiteral("SECOND"));
        QCOMPARE(stored[2].name, QStringLiteral("THIRD"));
        QCOMPARE(e.ENTET->state(), Table::State::Browse);
    }

    void savesWithoutChange()
    {
        const QByteArray logo = picture::encodePng(filled({50, 50}, Qt::red));
        // The line break is stored as the two characters CR and LF. The text box shows it as a
        // single "\n", and saving must not write it back in that shorter form.
        m_db->execute(QStringLiteral("insert into ENTET (CLE_ENTET, NOM_SUPERET, TITEL, LOGE) values (3, 'SHOP', 'a' || ascii_char(13) || ascii_char(10) || 'b', ?)"), {logo});
        TFentet &e = openEditor();
        QCOMPARE(e.cxDBTextEdit2->toPlainText(), QStringLiteral("a\nb"));
        e.cxButton1Click();
        const auto stored = rows();
        // The key becomes 1 even when the user changed nothing; the other columns, the logo's
        // bytes included, come back identical.
        QCOMPARE(stored[0].key, Value(qint32(1)));
        QCOMPARE(stored[0].name, QStringLiteral("SHOP"));
        QCOMPARE(stored[0].title, QStringLiteral("a\r\nb"));
        QCOMPARE(stored[0].logo, logo);
    }

    void limitsAndCase()
    {
        TFentet &e = openEditor();
        type(e.cxDBTextEdit6, QString(120, u'7'));
        type(e.cxDBTextEdit1, QString(210, u'n'));
        type(e.cxDBTextEdit4, QStringLiteral("rue ") + QString(210, u'a'));
        e.cxDBTextEdit2->setFocus();
        // At a hand's pace: a word and Enter at a scanner's is a barcode scanned into the editor.
        QTest::keyClicks(e.cxDBTextEdit2, QStringLiteral("Ouvert"), Qt::NoModifier, ScanBurst::ScannerKeyMilliseconds + 20);
        QTest::keyClick(e.cxDBTextEdit2, Qt::Key_Return, Qt::NoModifier, ScanBurst::ScannerKeyMilliseconds + 20);
        QTest::keyClicks(e.cxDBTextEdit2, QStringLiteral("7j/7") + QString(250, u'x'));
        QCOMPARE(e.cxDBTextEdit6->text().size(), 100);
        QCOMPARE(e.cxDBTextEdit1->text(), QString(200, u'N'));
        QCOMPARE(e.cxDBTextEdit4->text().size(), 200);
        QVERIFY(e.cxDBTextEdit4->text().startsWith(QStringLiteral("RUE AAA")));
        e.cxButton1Click();
        const auto stored = rows();
        QCOMPARE(stored[0].phone, QString(100, u'7'));
        QCOMPARE(stored[0].name, QString(200, u'N'));
        // The limit counts the line break as the two characters stored: "Ouvert" 6, CR LF 2,
        // "7j/7" 4, which leaves room for 188 of the 250 x. Unlike the name and the address, this
        // text keeps its case.
        QCOMPARE(stored[0].title.size(), 200);
        QVERIFY(stored[0].title.startsWith(QStringLiteral("Ouvert\r\n7j/7xx")));
    }

    void normalisesPicturesPutIntoTheBoxes_data()
    {
        QTest::addColumn<int>("box"); // 0 top banner, 1 logo, 2 bottom picture
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("stored");
        QTest::newRow("1000 x 1000 logo") << 1 << "logo.png" << QSize(1000, 1000) << QSize(50, 50);
        QTest::newRow("JPEG banner") << 0 << "banner.jpg" << QSize(2000, 500) << QSize(680, 129);
        QTest::newRow("BMP bottom picture") << 2 << "bottom.bmp" << QSize(100, 100) << QSize(269, 116);
    }

    void normalisesPicturesPutIntoTheBoxes()
    {
        QFETCH(int, box);
        QFETCH(QString, file);
        QFETCH(QSize, source);
        QFETCH(QSize, stored);
        TFentet &e = openEditor();
        // Same order as the box numbers in the data rows. In the editor the logo is cxDBImage2 and
        // the bottom picture cxDBImage3, so the array must not be sorted by what the pictures are.
        PictureBox *boxes[] = {e.cxDBImage1, e.cxDBImage2, e.cxDBImage3};
        const QString path = writePicture(file, filled(source, QColor(10, 120, 200)), nullptr);
        QVERIFY(boxes[box]->loadFromFile(path));
        QCOMPARE(boxes[box]->image().size(), stored);
        e.cxButton1Click();
        const auto row = rows().front();
        const QByteArray bytes = box == 0 ? row.top : box == 1 ? row.logo : row.bottom;
        // Whatever format the file had, the column must hold a PNG; the eight bytes compared are
        // the signature that opens every PNG file.
        QVERIFY(bytes.startsWith("\x89PNG\r\n\x1a\n"));
        const QImage saved = QImage::fromData(bytes, "PNG");
        QCOMPARE(saved.size(), stored);
        const QColor centre = saved.pixel(stored.width() / 2, stored.height() / 2);
        // A few steps of tolerance per channel, since JPEG is lossy and the colour may come back
        // slightly changed.
        QVERIFY(std::abs(centre.red() - 10) <= 3 && std::abs(centre.green() - 120) <= 3 && std::abs(centre.blue() - 200) <= 3);
    }

    void secondLogoWhileOpen()
    {
        TFentet &e = openEditor();
        QVERIFY(e.cxDBImage2->loadFromFile(writePicture("a.png", filled({640, 480}, Qt::red), nullptr)));
        // The second file has quite different proportions, 300 x 20 after 640 x 480, yet the box
        // must end up with a 50 x 50 picture of the second one.
        QVERIFY(e.cxDBImage2->loadFromFile(writePicture("b.png", filled({300, 20}, Qt::blue), nullptr)));
        QCOMPARE(e.cxDBImage2->image().size(), QSize(50, 50));
        QCOMPARE(QColor(e.cxDBImage2->image().pixel(25, 25)), QColor(Qt::blue));
    }

    void deletesAPicture()
    {
        m_db->execute(QStringLiteral("insert into ENTET (CLE_ENTET, IMAGE_HAUT, IMAHE_BASE) values (1, ?, ?)"),
                      {picture::encodePng(filled({680, 129}, Qt::green)), picture::encodePng(filled({269, 116}, Qt::green))});
        TFentet &e = openEditor();
        QVERIFY(!e.cxDBImage1->isEmpty());
        e.cxDBImage1->deletePicture();
        QVERIFY(e.cxDBImage1->isEmpty());
        e.cxButton1Click();
        const auto row = rows().front();
        // The column must go back to NULL, not to an empty picture, while the other banner stays
        // as it was.
        QVERIFY(row.top.isNull());
        QVERIFY(!row.bottom.isEmpty());
    }

    void closesWithoutSaving()
    {
        m_db->execute(QStringLiteral("insert into ENTET (CLE_ENTET, NOM_SUPERET) values (7, 'KEPT')"));
        {
            TFentet &e = openEditor();
            type(e.cxDBTextEdit1, QStringLiteral(" changed"));
            e.cxDBImage2->pasteImage(filled({80, 80}, Qt::red));
            // Typing and pasting have put the record into the Edit state, so close() is tested
            // with changes pending and not on an untouched record.
            QCOMPARE(e.ENTET->state(), Table::State::Edit);
            e.close();
        }
        QCOMPARE(rows().front().name, QStringLiteral("KEPT"));
        QCOMPARE(rows().front().key, Value(qint32(7)));
        TFentet &again = openEditor();
        QCOMPARE(again.cxDBTextEdit1->text(), QStringLiteral("KEPT"));
        QVERIFY(again.cxDBImage2->isEmpty());
    }

    // Stored pictures are shown at the box's size, and written back only when the user changes
    // them; one that cannot be decoded shows empty and keeps its column.
    void showsStoredPicturesWithoutWritingThem()
    {
        // At 400 x 400 this is larger than the logo's box keeps. It is shown as 50 x 50, yet the
        // JPEG bytes in the column must survive the save unchanged.
        const QByteArray big = testbed::encodedPicture(filled({400, 400}, Qt::yellow), "JPG");
        // The length 4 is needed because the literal contains zero bytes; without it the array
        // would end after the first byte.
        QByteArray prefixed("\x01\x00\x00\x01", 4);
        const QByteArray png = picture::encodePng(filled({10, 10}, Qt::red));
        const quint32 n = quint32(png.size());
        // Writes the PNG's length in four bytes, lowest first: a length of 300 becomes 2C 01 00
        // 00. Then the PNG itself follows, so the stored column does not begin with a picture
        // signature.
        prefixed.append(char(n & 0xFF)).append(char((n >> 8) & 0xFF)).append(char((n >> 16) & 0xFF)).append(char(n >> 24));
        prefixed.append(png);
        m_db->execute(QStringLiteral("insert into ENTET (CLE_ENTET, LOGE, IMAGE_HAUT, IMAHE_BASE) values (1, ?, ?, ?)"),
                      {big, QByteArray("not a picture"), prefixed});
        TFentet &e = openEditor();
        QCOMPARE(e.cxDBImage2->image().size(), QSize(50, 50));
        QVERIFY(e.cxDBImage1->isEmpty());
        QCOMPARE(e.cxDBImage3->image().size(), QSize(269, 116));
        // An edit to another field makes the save write the record, so the untouched pictures are
        // tested against a real update.
        type(e.cxDBTextEdit6, QStringLiteral("0555"));
        e.cxButton1Click();
        const auto row = rows().front();
        QCOMPARE(row.logo, big);
        QCOMPARE(row.top, QByteArray("not a picture"));
        QCOMPARE(row.bottom, prefixed);
        QCOMPARE(row.phone, QStringLiteral("0555"));
    }

    void keepsTheValuesWhenTheSaveIsRefused()
    {
        // A rule inside the database makes the save fail at the server. The test types "refused"
        // in small letters; the editor turns it into capitals, and that is what breaks the rule.
        m_db->execute(QStringLiteral("alter table ENTET add constraint ENTET_TELE_OK check (TELE is null or TELE <> 'REFUSED')"));
        m_db->execute(QStringLiteral("insert into ENTET (CLE_ENTET, NOM_SUPERET) values (1, 'SHOP')"));
        TFentet &e = openEditor();
        type(e.cxDBTextEdit6, QStringLiteral("refused"));
        e.cxButton1->click();
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages.front().contains(QStringLiteral("ENTET_TELE_OK")), qPrintable(m_messages.front()));
        m_messages.clear();
        // After a refused save the record stays in Edit with the typed text, so correcting the
        // phone and pressing save again is enough.
        QCOMPARE(e.ENTET->state(), Table::State::Edit);
        QCOMPARE(e.cxDBTextEdit6->text(), QStringLiteral("REFUSED"));
        QCOMPARE(rows().front().phone, QStringLiteral("<null>"));
        e.cxDBTextEdit6->selectAll();
        type(e.cxDBTextEdit6, QStringLiteral("0555"));
        e.cxButton1->click();
        QCOMPARE(rows().front().phone, QStringLiteral("0555"));
    }

    // Esc does not throw the typed changes away: the editor closes by its title bar only.
    void staysOpenOnEsc()
    {
        m_db->execute(QStringLiteral("insert into ENTET (CLE_ENTET, NOM_SUPERET) values (1, 'SHOP')"));
        TFentet &e = openEditor();
        type(e.cxDBTextEdit1, QStringLiteral(" two"));
        // Esc is sent to the text field and then to the window itself, because either could handle
        // the key.
        QTest::keyClick(e.cxDBTextEdit1, Qt::Key_Escape);
        QTest::keyClick(&e, Qt::Key_Escape);
        QVERIFY(e.isVisible());
        QCOMPARE(e.cxDBTextEdit1->text(), QStringLiteral("SHOP TWO"));
        QCOMPARE(e.ENTET->state(), Table::State::Edit);
        e.cxButton1->click();
        QCOMPARE(rows().front().name, QStringLiteral("SHOP TWO"));
    }

    // Another program changed or deleted the record after the editor read it: the save writes
    // nothing, says so, and the editor keeps what the user typed.
    void refusesToWriteOverAnotherProgramsChange_data()
    {
        QTest::addColumn<QStringList>("meanwhile");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("deleted") << QStringList{QStringLiteral("delete from ENTET")} << QStringList{};
        QTest::newRow("changed") << QStringList{QStringLiteral("update ENTET set NOM_SUPERET = 'OTHER'")}
                                 << QStringList{QStringLiteral("OTHER")};
        // The name stays the same and the logo alone differs, so a check that compared just the
        // text columns would miss this change.
        QTest::newRow("picture changed")
            << QStringList{QStringLiteral("update ENTET set LOGE = x'89504E47'")} << QStringList{QStringLiteral("SHOP")};
        // The table again holds one row, but another record. A save that simply wrote to the first
        // row would overwrite the newcomer.
        QTest::newRow("deleted, another inserted")
            << QStringList{QStringLiteral("delete from ENTET"),
                           QStringLiteral("insert into ENTET (CLE_ENTET, NOM_SUPERET) values (2, 'NEWCOMER')")}
            << QStringList{QStringLiteral("NEWCOMER")};
    }

    void refusesToWriteOverAnotherProgramsChange()
    {
        QFETCH(QStringList, meanwhile);
        QFETCH(QStringList, names);
        m_db->execute(QStringLiteral("insert into ENTET (CLE_ENTET, NOM_SUPERET) values (1, 'SHOP')"));
        TFentet &e = openEditor();
        e.cxDBTextEdit4->setFocus();
        type(e.cxDBTextEdit4, QStringLiteral("12 rue des oliviers"));
        // Runs after the editor has read the record and the address has been typed, so the change
        // falls between reading and saving.
        for (const QString &sql : std::as_const(meanwhile))
            m_db->execute(sql);

        e.cxButton1->click();
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages.front().startsWith(QStringLiteral("ENTET: the record was ")), qPrintable(m_messages.front()));
        QVERIFY(m_messages.front().endsWith(QStringLiteral("; nothing was saved.")));
        m_messages.clear();
        QVERIFY(e.isVisible());
        QCOMPARE(e.ENTET->state(), Table::State::Edit);
        QCOMPARE(e.cxDBTextEdit4->text(), QStringLiteral("12 RUE DES OLIVIERS"));
        QStringList stored;
        for (const Stored &row : rows()) {
            stored << row.name;
            // The typed address must not have reached any remaining row, whether the old record or
            // the one inserted in its place.
            QCOMPARE(row.address, QStringLiteral("<null>"));
        }
        QCOMPARE(stored, names);
    }

    // Opened while the database is out of reach: the failure is shown, the editor stays, and what
    // the user typed is saved once the database can be reached; until then every save says why.
    void savesWhatWasTypedOnceTheDatabaseIsBack()
    {
        m_db->execute(QStringLiteral("insert into ENTET (CLE_ENTET, NOM_SUPERET, TELE) values (1, 'SHOP', '0555')"));
        // Remembered so that the same connection can be pointed back at the real database while
        // the editor stays open on it.
        const QString reachable = m_connection->database();
        // A file the server does not have (on Windows a path without a server is no file at all).
        m_connection->setDatabase(testbed::serverAddress() + u':'
                                  + testbed::serverSidePath(m_db->directory() + QStringLiteral("/missing.fdb")));
        TFentet &e = openEditor();
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages.front().startsWith(QStringLiteral("I/O error")), qPrintable(m_messages.front()));
        QVERIFY(e.isVisible());
        QCOMPARE(e.cxDBTextEdit1->text(), QString());
        type(e.cxDBTextEdit1, QStringLiteral("el baraka"));
        e.cxDBImage2->pasteImage(filled({80, 80}, Qt::red));
        e.cxButton1->click();
        // The first message came from opening the editor, the second from this save: each failed
        // attempt reports once.
        QCOMPARE(m_messages.size(), 2);
        QVERIFY2(m_messages.back().startsWith(QStringLiteral("I/O error")), qPrintable(m_messages.back()));
        QCOMPARE(e.cxDBTextEdit1->text(), QStringLiteral("EL BARAKA"));
        m_messages.clear();

        m_connection->setDatabase(reachable);
        e.cxButton1->click();
        QCOMPARE(m_messages, QStringList());
        const Stored row = rows().front();
        // The record could not be read when the name was typed, so the save has to find the
        // existing row now and put the typed values into it, replacing 'SHOP' without losing the
        // phone number.
        QCOMPARE(row.name, QStringLiteral("EL BARAKA"));
        QCOMPARE(row.phone, QStringLiteral("0555")); // shown empty, not typed: kept
        QCOMPARE(QImage::fromData(row.logo).size(), QSize(50, 50));
        QCOMPARE(e.cxDBTextEdit1->text(), QStringLiteral("EL BARAKA"));
        // After the save the fields that were not typed into show what the record holds.
        QCOMPARE(e.cxDBTextEdit6->text(), QStringLiteral("0555"));
    }

    // From the kiosk: the click opens the editor modally; once it closes, the kiosk shows the new
    // banners and the barcode field has the focus.
    void kioskShowsTheNewBannersAfterTheEditor()
    {
        m_db.reset();
        m_connection.reset();
        m_db.emplace(Engine::Server);
        KioskIntervals fast = testIntervals();
        // A short reset interval lets the test see a tick behind the modal editor without a long
        // wait.
        fast.reset = 100;
        KioskUnderTest kiosk({m_db->connectionString(), m_db->connectionString()}, true, fast);
        kiosk.view->resize(1366, 768); // the banners at the design's own size
        kiosk.show();
        QVERIFY(qtcompat::pixmapOf(*kiosk.view->cxDBImage1).isNull());
        const QString path = writePicture("top.png", filled({300, 60}, QColor(200, 30, 30)), nullptr);
        bool sawEditor = false;
        bool tickedBehind = false;
        QPointer<TFentet> editor;
        QTest::keyClick(kiosk.view->cxTextEdit1, Qt::Key_A); // the result panel shows
        QVERIFY(!kiosk.view->Panel5->isVisible());
        // Runs inside the editor's modal loop; it always closes the editor, so a failure cannot hang.
        QTimer::singleShot(0, [&] {
            editor = Fentet;
            sawEditor = Fentet && Fentet->isModal() && Fentet->isVisible();
            if (!sawEditor) {
                if (Fentet)
                    Fentet->close();
                return;
            }
            // The reset timer keeps ticking behind the modal editor.
            QElapsedTimer waited;
            waited.start();
            // qWait() keeps events running, so the kiosk's timer can fire during the wait. The
            // limit of 5 seconds turns a timer that has stopped into a failed check instead of an
            // endless loop.
            while (!kiosk.view->Panel5->isVisible() && waited.elapsed() < 5000)
                QTest::qWait(50);
            tickedBehind = kiosk.view->Panel5->isVisible();
            Fentet->cxDBImage1->loadFromFile(path);
            Fentet->cxDBImage3->pasteImage(filled({269, 116}, QColor(30, 30, 200)));
            Fentet->cxButton1->click();
            Fentet->close();
        });
        QTest::mouseClick(kiosk.view->cxImage1, Qt::LeftButton);
        QVERIFY(sawEditor);
        QVERIFY(tickedBehind);
        // The closed editor is freed with its pictures.
        QVERIFY(editor.isNull());
        QCOMPARE(Fentet, nullptr);
        // Read again from the event loop right after the editor closed (after a scan typed into it).
        QTRY_COMPARE(qtcompat::pixmapOf(*kiosk.view->cxDBImage1).size(), QSize(1139, 129));
        QCOMPARE(kiosk.messages, QStringList());
        const QImage top = qtcompat::pixmapOf(*kiosk.view->cxDBImage1).toImage();
        QCOMPARE(top.size(), QSize(1139, 129));
        QCOMPARE(QColor(top.pixel(500, 60)), QColor(200, 30, 30));
        QCOMPARE(qtcompat::pixmapOf(*kiosk.view->cxDBImage2).size(), QSize(1139, 129));
        QCOMPARE(kiosk.view->focusWidget(), kiosk.view->cxTextEdit1);
        // The kiosk's view goes before the database is dropped; as a member of a local it would
        // otherwise live until the function returns, after m_db.reset().
        kiosk.view.reset();
        m_db.reset();
        m_db.emplace(Engine::Server, QStringList{});
    }

    // The kiosk reads its shop header again once the editor closed. Where that fails, the shop's
    // user who closed the editor is told; an editor that closed by itself (a customer's scan, or
    // left alone) leaves it to the ticks, quietly, and the customer's scan is looked up.
    void saysWhenTheHeaderCannotBeReadAgain_data()
    {
        QTest::addColumn<QString>("closing"); // "user", "scan", "idle"
        QTest::addColumn<bool>("said");
        QTest::newRow("closed by its user: said") << "user" << true;
        QTest::newRow("a scan: quiet") << "scan" << false;
        QTest::newRow("left alone: quiet") << "idle" << false;
    }

    void saysWhenTheHeaderCannotBeReadAgain()
    {
        QFETCH(QString, closing);
        QFETCH(bool, said);
        m_connection.reset();
        m_db.emplace(Engine::Server);
        m_db->execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT, CLE_LOTS_AUTO, CODE_BARRE, DESIGNATION, PRIX_DETAIL,"
                                     " ETAT_LOTS) values (1, 1, '6130001000014', 'Lait 1 L', 110, 'Actif')"));
        KioskUnderTest kiosk({m_db->connectionString(), m_db->connectionString()});
        kiosk.show();
        TF_View &v = *kiosk.view;
        // The idle limit is short just where closing by itself is what is tested. In the other two
        // cases a minute keeps it from closing the editor before the user or the scan does.
        v.setEditorIdleCloseMilliseconds(closing == QLatin1String("idle") ? 300 : 60000);
        // The hook gets its own share of the counter, so it stays valid for as long as a copy of
        // the hook exists, and the atomic allows the count to be raised on one thread and read on
        // another.
        const auto tried = std::make_shared<std::atomic<int>>(0);
        // A failed QCOMPARE returns from the function at once. The guard removes the hook on that
        // path too, so later tests do not meet the same failure.
        const auto unhook = qScopeGuard([] { faultpoint::install(nullptr); });
        QTimer::singleShot(0, [&] {
            QPointer<TFentet> editor = Fentet;
            if (!editor)
                return;
            // The QPointer is copied into the lambda and turns null once the editor is freed, so a
            // late timer does nothing.
            QTimer::singleShot(15000, [editor] { if (editor) editor->close(); }); // never hangs the test
            // From now on the shop header cannot be read.
            faultpoint::install([tried](faultpoint::Step step, const QString &text) {
                // The count stands last in the condition, so it rises just for a statement that
                // reads ENTET; as it is never zero after the increment, such a statement always
                // throws. Other queries, the lookup of the scanned article among them, pass.
                if (step == faultpoint::Step::Execute && text.contains(QLatin1String("FROM ENTET")) && ++*tried)
                    throw fb::DbError(QStringLiteral("internal Firebird consistency check"), {335544333});
            });
            if (closing == QLatin1String("user")) {
                editor->close();
            } else if (closing == QLatin1String("scan")) {
                editor->activateWindow();
                editor->cxDBTextEdit1->setFocus();
                // On failure this macro returns from the lambda alone, not from the test; the 15
                // second timer then closes the editor and lets the outer click return.
                QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(editor->cxDBTextEdit1));
                QTest::keyClicks(editor->cxDBTextEdit1, QStringLiteral("6130001000014"));
                QTest::keyClick(editor->cxDBTextEdit1, Qt::Key_Return);
            }
        });
        QTest::mouseClick(v.cxImage1, Qt::LeftButton);
        QCOMPARE(Fentet, nullptr);
        if (said) {
            // The header is read again from the event loop, so the message may arrive after the
            // click has returned.
            QTRY_COMPARE(kiosk.messages.size(), 1);
            QVERIFY2(kiosk.messages.front().startsWith(QStringLiteral("internal Firebird consistency check")),
                     qPrintable(kiosk.messages.front()));
        } else {
            if (closing == QLatin1String("scan"))
                QTRY_COMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("110.00"));
            // Tried, failed, and said nothing.
            QTRY_VERIFY(*tried > 0 && !databasecall::inProgress());
            QCOMPARE(kiosk.messages, QStringList());
        }
        QVERIFY(!v.ENTET->isActive());
        kiosk.view.reset();
        m_db.reset();
        m_db.emplace(Engine::Server, QStringList{});
    }

    // The editor gives the kiosk back: left alone it closes by itself, and a barcode scanned
    // into it closes it and is looked up; either way nothing typed is saved and nothing is asked,
    // and the barcode field has the focus again. (It stayed open for good, and the scans went
    // into the shop's name.)
    void editorGivesTheKioskBack_data()
    {
        QTest::addColumn<bool>("scanned");
        QTest::newRow("left alone") << false;
        QTest::newRow("a barcode scanned into it") << true;
    }

    void editorGivesTheKioskBack()
    {
        QFETCH(bool, scanned);
        m_connection.reset();
        m_db.emplace(Engine::Server);
        m_db->execute(QStringLiteral("insert into ENTET (CLE_ENTET, NOM_SUPERET, TELE) values (1, 'SUPERETTE EL BARAKA', '0555')"));
        m_db->execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT, CLE_LOTS_AUTO, CODE_BARRE, DESIGNATION, PRIX_DETAIL,"
                                     " ETAT_LOTS) values (1, 1, '6130001000014', 'Lait 1 L', 110, 'Actif')"));
        KioskUnderTest kiosk({m_db->connectionString(), m_db->connectionString()});
        kiosk.show();
        TF_View &v = *kiosk.view;
        // With a scan, the limit of a minute means that an early close can only come from the
        // barcode. Left alone, 700 ms is the limit that the elapsed time is measured against
        // below.
        v.setEditorIdleCloseMilliseconds(scanned ? 60000 : 700);
        bool sawEditor = false;
        QString typedName;
        QTimer::singleShot(0, [&] {
            sawEditor = Fentet && Fentet->isVisible();
            if (!sawEditor)
                return;
            QPointer<TFentet> editor = Fentet;
            QTimer::singleShot(15000, [editor] { if (editor) editor->close(); }); // never hangs the test
            // A hand's changes first, a key every 80 ms.
            editor->cxDBTextEdit1->setFocus();
            // The pause of 80 ms before each key makes this a hand's typing, which has to land in
            // the name. The digits further down come without a pause and end with Enter.
            for (const QChar c : QStringLiteral("XYZ"))
                QTest::keyClick(editor->cxDBTextEdit1, c.toLatin1(), Qt::NoModifier, 80);
            typedName = editor->cxDBTextEdit1->text();
            if (scanned) {
                QTest::keyClicks(editor->cxDBTextEdit1, QStringLiteral("6130001000014"));
                QTest::keyClick(editor->cxDBTextEdit1, Qt::Key_Return);
            }
        });
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(v.cxImage1, Qt::LeftButton);
        // The click returns once the modal editor has closed, so this is about how long the editor
        // stayed open.
        const qint64 open = clock.elapsed();
        QVERIFY(sawEditor);
        QCOMPARE(typedName, QStringLiteral("SUPERETTE EL BARAKAXYZ"));
        QCOMPARE(Fentet, nullptr);
        if (scanned) {
            QVERIFY2(open < 5000, qPrintable(QString::number(open)));
            QTRY_COMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("110.00"));
            QCOMPARE(v.DBEdit1->text(), QStringLiteral("Lait 1 L"));
            QCOMPARE(v.cxTextEdit1->text(), QStringLiteral("6130001000014"));
        } else {
            // At least the idle limit must have passed, so an editor that closed at once would
            // fail here; the upper bound shows that the 15 second timer was not what closed it.
            QVERIFY2(open >= 700 && open < 5000, qPrintable(QString::number(open)));
        }
        QCOMPARE(v.focusWidget(), static_cast<QWidget *>(v.cxTextEdit1));
        QCOMPARE(kiosk.messages, QStringList());
        // Reads the record from the database itself: neither the XYZ typed by hand nor the scanned
        // digits may have been stored.
        QCOMPARE(m_db->query(QStringLiteral("select NOM_SUPERET, TELE from ENTET")).rows,
                 (std::vector<Row>{{Value(QStringLiteral("SUPERETTE EL BARAKA")), Value(QStringLiteral("0555"))}}));
        if (!qEnvironmentVariableIsEmpty("QUELVANE_SCREENSHOT_DIR"))
            v.grab().save(QDir(qEnvironmentVariable("QUELVANE_SCREENSHOT_DIR"))
                              .filePath(scanned ? QStringLiteral("editor-scan-given-back.png") : QStringLiteral("editor-left-alone.png")));
        kiosk.view.reset();
        m_db.reset();
        m_db.emplace(Engine::Server, QStringList{});
    }

    // Checks what the editor draws on every run, and saves the picture as a file just when the
    // environment variable names a folder.
    void screenshot()
    {
        const QString dir = qEnvironmentVariable("QUELVANE_SCREENSHOT_DIR");
        m_db->execute(QStringLiteral("insert into ENTET (CLE_ENTET, NOM_SUPERET, TITEL, ADRESSE, TELE) values (1, 'SUPERETTE EL BARAKA', ?, '12 RUE DES OLIVIERS, BLIDA', '0555 12 34 56')"),
                      {QStringLiteral("Ouvert 7j/7\r\nde 8h à 22h")});
        TFentet &e = openEditor();
        e.cxDBImage1->pasteImage(filled({680, 129}, QColor(0x0B, 0x5D, 0x1E)));
        e.cxDBImage2->pasteImage(filled({50, 50}, QColor(0x27, 0x23, 0x6D)));
        e.cxDBImage3->pasteImage(filled({269, 116}, QColor(0xE6, 0x7E, 0x22)));
        const QImage shown = e.grab().toImage();
        // What the picture must show: the record's texts in their boxes and the three pictures.
        QCOMPARE(e.cxDBTextEdit1->text(), QStringLiteral("SUPERETTE EL BARAKA"));
        for (const auto &[box, colour] : {std::pair<QWidget *, QColor>{e.cxDBImage1, QColor(0x0B, 0x5D, 0x1E)},
                                          {e.cxDBImage2, QColor(0x27, 0x23, 0x6D)},
                                          {e.cxDBImage3, QColor(0xE6, 0x7E, 0x22)}}) {
            // The grabbed picture is in device pixels while widget positions are logical: at a
            // ratio of 2 the point (100, 50) is read at pixel (200, 100). Without the factor a
            // scaled screen would sample the wrong place.
            const QPoint centre = box->mapTo(&e, box->rect().center()) * shown.devicePixelRatio();
            QCOMPARE(QColor(shown.pixel(centre)), colour);
        }
        if (!dir.isEmpty())
            shown.save(QDir(dir).filePath(QStringLiteral("shopinfo-editor.png")));
    }
};

QUELVANE_TEST_MAIN(TestShopInfo)
#include "tst_shopinfo.moc"
