// The pieces NoteRelay and NoteGrid share: one rule for the error box text, one
// conversion of file names, one Mappers folder.

#include <QtTest>

#include "ui/desktop_files.h"
#include "ui/message_boxes.h"

class UiTest : public QObject {
    Q_OBJECT

private slots:
    void errorBoxTextEndsWithAFullStop_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter: full stop added") << "Unable to open port"
                                                 << "Unable to open port.";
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
        QTest::newRow("empty stays empty") << ""
                                           << "";
    }
    void errorBoxTextEndsWithAFullStop() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ui::errorBoxText(message), shown);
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
        QCOMPARE(ui::fileNameText(bytes), name);
        // The bytes Qt itself opens the file under.
        QCOMPARE(QByteArray::fromStdString(bytes), QFile::encodeName(name));
    }

    void mappersFolderIsInTheDocuments() {
        QVERIFY(ui::defaultMappersFolder().endsWith("/Ormel/Mappers"));
    }
};

QTEST_MAIN(UiTest)
#include "ui_test.moc"
