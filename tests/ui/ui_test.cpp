// The pieces NoteRelay and NoteGrid share: one rule for the error box text and what it
// says of an error, one conversion of file names, one Mappers folder.

#include <QDir>
#include <QScreen>
#include <QWidget>
#include <QtTest>
#include <stdexcept>

#include "maps/ini_image.h"
#include "ui/desktop_files.h"
#include "ui/message_boxes.h"

// Checks the helpers for error texts, file names, window placement and the Mappers folder, mostly
// through tables of input and expected result. The tests share no state and can run in any order.
// The file name conversion is also used to build one of the error message rows, so a fault there
// can show up in both tests. The placement test derives its positions from the screen it runs on,
// not from fixed coordinates.
class UiTest : public QObject {
    Q_OBJECT

private slots:
    // The rows pin a rule on the last character alone: a full stop is added when it sorts after
    // '.' (0x2E). So '/' (0x2F) and '9' (0x39) get one, while '!' (0x21) and the apostrophe (0x27)
    // do not.
    void errorBoxTextEndsWithAFullStop_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter: full stop added") << "Unable to open port"
                                                 << "Unable to open port.";
        // The quotes stand inside the message; its last character is the letter 'e'.
        QTest::newRow("a quote: full stop added") << "'x' is not a valid integer value"
                                                  << "'x' is not a valid integer value.";
        QTest::newRow("a lone apostrophe sorts before '.': kept") << "'"
                                                                  << "'";
        QTest::newRow("'!' sorts before '.': kept") << "No Mapper selected!"
                                                    << "No Mapper selected!";
        QTest::newRow("ends with '.': kept single") << "Done."
                                                    << "Done.";
        QTest::newRow("'/' sorts after '.'") << "Cannot open file /a/b"
                                             << "Cannot open file /a/b.";
        QTest::newRow("digit sorts after '.'") << "Cannot create file x9"
                                               << "Cannot create file x9.";
        // There is no last character to look at, and a lone full stop would be a meaningless
        // message.
        QTest::newRow("empty stays empty") << ""
                                           << "";
    }
    void errorBoxTextEndsWithAFullStop() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ui::errorBoxText(message), shown);
    }

    void errorMessageAddsAFileErrorsReason_data() {
        QTest::addColumn<bool>("fileError");  // else a plain std::runtime_error
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<QString>("shown");
        // The byte columns need an explicit QByteArray: a bare literal is stored as a QString,
        // which does not match the column's type.
        QTest::newRow("why a file cannot be read")
            << true << QByteArray("Cannot open file /x/song.map") << QByteArray("a folder")
            << "Cannot open file /x/song.map (a folder)";
        QTest::newRow("why a file cannot be written")
            << true << QByteArray("Cannot create file /x/song.map")
            << QByteArray("larger than the 64 MiB a map or settings file may have")
            << "Cannot create file /x/song.map (larger than the 64 MiB a map or settings "
               "file may have)";
        QTest::newRow("no reason known: no empty brackets")
            << true << QByteArray("Cannot create file /x/song.map") << QByteArray()
            << "Cannot create file /x/song.map";
        QTest::newRow("another error: its message only")
            << false << QByteArray("INI text too long") << QByteArray() << "INI text too long";
        // The name enters the message as the bytes fileNameBytes makes of it, next to plain ASCII
        // text. The whole message must then decode to the same name on any platform.
        QTest::newRow("a file name's bytes are decoded as file names are")
            << true
            << QByteArray("Cannot open file ") + QByteArray::fromStdString(ui::fileNameBytes(
                                                     QString::fromUtf8("Str\u00f6me.map")))
            << QByteArray("not a regular file")
            << QString::fromUtf8("Cannot open file Str\u00f6me.map (not a regular file)");
    }
    void errorMessageAddsAFileErrorsReason() {
        QFETCH(bool, fileError);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, reason);
        QFETCH(QString, shown);
        if (fileError) {
            // The reason travels apart from the message and is joined to it, in brackets, only for
            // display.
            QCOMPARE(ui::errorMessage(maps::FileError(message.toStdString(), reason.toStdString())),
                     shown);
        } else {
            QCOMPARE(ui::errorMessage(std::runtime_error(message.toStdString())), shown);
        }
    }

    void fileNamesGoToBytesAndBackUnchanged_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "/tmp/song.map";
        QTest::newRow("accents and CJK") << QString::fromUtf8("/tmp/Str\u00f6me/\u66f2.map");
        QTest::newRow("spaces") << "/tmp/my maps/a b.map";
    }
    void fileNamesGoToBytesAndBackUnchanged() {
        QFETCH(QString, name);
        const std::string bytes = ui::fileNameBytes(name);
        // The way back gives the platform's separators: on Windows '/' returns as '\', elsewhere
        // the name is unchanged.
        QCOMPARE(ui::fileNameText(bytes), QDir::toNativeSeparators(name));
#if defined(Q_OS_WIN)
        // UTF-8, which the map library opens as the UTF-16 name it spells.
        QCOMPARE(QByteArray::fromStdString(bytes), QDir::toNativeSeparators(name).toUtf8());
#else
        // The bytes Qt itself opens the file under.
        QCOMPARE(QByteArray::fromStdString(bytes), QFile::encodeName(name));
#endif
    }

    void aWindowPlacedBelowAnotherStaysOnTheScreen_data() {
        // A window of half the screen's height and 50 more, placed by a 100-high anchor
        // with a gap of 8; the anchor's top as a fraction of the screen's height.
        QTest::addColumn<QString>("where");
        QTest::newRow("room below: just below") << "below";
        QTest::newRow("no room below: just above") << "above";
        QTest::newRow("room on neither side: at the top of the screen") << "edge";
    }
    // On a screen 1000 high the window is 550 high. With the anchor at 0 it fits from 108 to 658.
    // With the anchor at 890 only 10 remain beneath, so it goes above, from 332 to 882. With the
    // anchor at 450 it would end at 1108 below or start at -108 above, so it goes to the top of
    // the screen.
    void aWindowPlacedBelowAnotherStaysOnTheScreen() {
        QFETCH(QString, where);
        QWidget anchor;
        const QRect area = anchor.screen()->availableGeometry();
        const int h = area.height();
        const int anchorTop = where == "below" ? 0 : where == "above" ? h - 110 : h / 2 - 50;
        // Positions are relative to the available area, which need not start at 0 when a panel
        // takes up an edge or there are several screens.
        anchor.setGeometry(area.left() + 20, area.top() + anchorTop, 300, 100);
        QWidget window;
        window.resize(300, h / 2 + 50);
        ui::placeBelow(window, anchor);
        // The test shows neither widget, so no window manager can move them or add a frame before
        // they are measured.
        const QRect placed = window.frameGeometry();
        QCOMPARE(placed.left(), area.left() + 20);
        QVERIFY(area.contains(placed));
        // QRect::bottom() is the last row inside the rectangle, top + height - 1, so 1 is added to
        // reach the edge before the gap of 8.
        if (where == "below") QCOMPARE(placed.top(), anchor.frameGeometry().bottom() + 1 + 8);
        if (where == "above") QCOMPARE(placed.bottom() + 1 + 8, anchor.frameGeometry().top());
        if (where == "edge") QCOMPARE(placed.top(), area.top());
    }

    void mappersFolderIsInTheDocuments() {
        // Only the end of the path is fixed, as the documents folder differs between users and
        // systems.
        QVERIFY(ui::defaultMappersFolder().endsWith("/Ormel/Mappers"));
    }
};

// Supplies main() with an application object, which the placement test needs for its widgets and
// screen.
QTEST_MAIN(UiTest)
#include "ui_test.moc"
