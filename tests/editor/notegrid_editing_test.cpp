// NoteGrid's grid showing a map and taking values, driven through its real widgets:
// what each channel shows, the cell editor and the check of every change it makes,
// the keys and clicks that close it, the column filler, note names, the grid as the
// window grows. Boxes are answered by FakePrompts.

#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QtTest>
#include <climits>

#include "editor/map_document.h"
#include "editor/note_name.h"
#include "maps/map_table.h"
#include "notegrid_fixture.h"

using maps::MapTable;
using namespace notegridtest;

// Tests type through the real grid and then look at three things: the stored map, the cell's text
// and the boxes recorded in prompts_. Column 0 is the read-only note column and 1 to 8 hold
// values. Channels count from 1 in pickChannel() and value(), from 0 in MapTable, so channel 1 is
// index 0 in the expected maps.
class NoteGridEditingTest : public NoteGridFixture {
    Q_OBJECT

private slots:
    void newMapIsShownForChannel_data();
    void newMapIsShownForChannel();
    void noteColumnIsNeverCurrent();

    void typedTextIsCheckedAtEveryChange_data();
    void typedTextIsCheckedAtEveryChange();
    void f2AndEnterOnAnEmptyEditorShowTheConversionMessage();
    void enterOpensAnEmptyEditor();
    void aMoveAfterAnAcceptedValueStoresItAgainAndLeavesNoEditor_data();
    void aMoveAfterAnAcceptedValueStoresItAgainAndLeavesNoEditor();
    void escapeDoesNothing();
    void leftAndRightLeaveTheCellOnlyAtTheEdgeOfTheText();
    void tabClosesTheEditorWithTheCheckAndMovesOn();
    void tabStaysInTheGridAndWraps_data();
    void tabStaysInTheGridAndWraps();
    void clickOnAnotherCellClosesTheEditor();
    void changingTheChannelWhileEditingStoresIntoTheOldChannel();
    void aValueFromAFileOutsideItsRangeIsShownInFull();

    void columnFillerChecksAndAsks_data();
    void columnFillerChecksAndAsks();
    void headerClickThenReplaceFillsThatColumn();

    void noteNames_data();
    void noteNames();
    void resizeShowsMoreRows();
};

// --- the grid ------------------------------------------------------------------------

void NoteGridEditingTest::newMapIsShownForChannel_data() {
    QTest::addColumn<int>("channel");
    QTest::newRow("channel 1") << 1;
    QTest::newRow("channel 16") << 16;
}

void NoteGridEditingTest::newMapIsShownForChannel() {
    QFETCH(int, channel);
    // The window starts on channel 1, so that row also covers what is shown before a channel was
    // picked.
    if (channel != 1) pickChannel(channel);
    for (int note = 0; note < 128; ++note) {
        // In column order: the note's label, then To, Chan, Port, Vel%, +MS, Patch, Ctrl# and
        // CtrVal. To is the note itself and Chan the shown channel, so note 60 on channel 16 reads
        // 60, 16, 1, 100, 0, -1, -1, 0 after its label.
        const QStringList expected = {notegrid::noteLabel(note),
                                      QString::number(note),
                                      QString::number(channel),
                                      "1",
                                      "100",
                                      "0",
                                      "-1",
                                      "-1",
                                      "0"};
        for (int column = 0; column < 9; ++column)
            QCOMPARE(shownText(column, note), expected[column]);
    }
    QCOMPARE(grid()->currentIndex(), cell(maps::kTo, 0));  // picking a channel moves nothing
}

void NoteGridEditingTest::noteColumnIsNeverCurrent() {
    // The click lands in row 3, yet the current cell stays in row 0: a click on the note column
    // moves neither column nor row.
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {},
                      grid()->visualRect(cell(0, 3)).center());
    QCOMPARE(grid()->currentIndex(), cell(maps::kTo, 0));
    // To is the leftmost column that can be current, so Left has nowhere to go and must not open
    // an editor either.
    press(Qt::Key_Left);
    QCOMPARE(grid()->currentIndex(), cell(maps::kTo, 0));
    QVERIFY(!cellEditor());
    // The same row clicked in column 3 does move the current cell, which shows that the first
    // click failed to move it because of its column.
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {},
                      grid()->visualRect(cell(3, 3)).center());
    QCOMPARE(grid()->currentIndex(), cell(3, 3));
}

// --- cell editing --------------------------------------------------------------------

void NoteGridEditingTest::typedTextIsCheckedAtEveryChange_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("keys");
    // One stored value for each character of `keys`, read right after that key; a refused or
    // incomplete text repeats the value before it.
    QTest::addColumn<QList<int>>("storedAfterEachKey");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("editorText");  // at the end; "closed" when a box closed it

    // Note 5 of channel 1 throughout: To 5, Chan 1, Port 1, Vel% 100, +MS 0, Patch -1,
    // Ctrl# -1, CtrVal 0 before typing. After a box the editor closes, so that the cell
    // shows what is stored; the next key opens a new one.
    QTest::newRow("each passing step is stored")
        << int(maps::kTo) << "120" << QList<int>{1, 12, 120} << QStringList{} << "120";
    // 1 passes and is stored, 17 is above 16 and is refused, so the cell keeps 1 and not the
    // channel's original value.
    QTest::newRow("a failing step keeps the last value that passed")
        << int(maps::kChan) << "17" << QList<int>{1, 1} << QStringList{rangeMessage(1, 16)}
        << "closed";
    // A minus by itself is taken as the start of a number: no box, no change, and the editor stays
    // open for the 1.
    QTest::newRow("a lone minus does nothing, then -1 is stored")
        << int(maps::kTo) << "-1" << QList<int>{5, -1} << QStringList{} << "-1";
    QTest::newRow("-5 is out of range") << int(maps::kTo) << "-5" << QList<int>{5, 5}
                                        << QStringList{rangeMessage(-1, 127)} << "closed";
    // The $ is refused and its box closes the editor, so 7 begins a new text and is stored. F then
    // makes 7F, which does not convert without its $, and 7 stays.
    QTest::newRow("a lone $ fails; the next key starts afresh")
        << int(maps::kPatch) << "$7F" << QList<int>{-1, 7, 7}
        << QStringList{conversionMessage("$"), conversionMessage("7F")} << "closed";
    // After the box for x the 1 starts in a fresh editor, so the text ends as 10 and not x10.
    QTest::newRow("a lone x fails; 1 and 10 pass")
        << int(maps::kTo) << "x10" << QList<int>{5, 1, 10} << QStringList{conversionMessage("x")}
        << "10";
    QTest::newRow("port 4 passes")
        << int(maps::kPort) << "4" << QList<int>{4} << QStringList{} << "4";
    QTest::newRow("port 5 fails") << int(maps::kPort) << "5" << QList<int>{1}
                                  << QStringList{rangeMessage(1, 4)} << "closed";
    QTest::newRow("+MS takes 999")
        << int(maps::kPlusMs) << "999" << QList<int>{9, 99, 999} << QStringList{} << "999";
    // 1, 10 and 100 are stored on the way; the fourth key makes 1000, which is refused and leaves
    // 100 in the cell.
    QTest::newRow("+MS refuses 1000") << int(maps::kPlusMs) << "1000" << QList<int>{1, 10, 100, 100}
                                      << QStringList{rangeMessage(0, 999)} << "closed";
    QTest::newRow("Vel% refuses 0") << int(maps::kVelPercent) << "0" << QList<int>{100}
                                    << QStringList{rangeMessage(1, 200)} << "closed";
    QTest::newRow("CtrVal takes 127")
        << int(maps::kCtrVal) << "127" << QList<int>{1, 12, 127} << QStringList{} << "127";
    // CtrVal has no -1 for none as To has, so the minus passes quietly and the completed -1 is out
    // of range.
    QTest::newRow("CtrVal refuses -1") << int(maps::kCtrVal) << "-1" << QList<int>{0, 0}
                                       << QStringList{rangeMessage(0, 127)} << "closed";
    // Backspace changes the text from 1 to nothing, and since that is a change it is checked and
    // fails. The 1 stored a key earlier stays.
    QTest::newRow("deleting the last character leaves the empty text")
        << int(maps::kTo) << "1\b" << QList<int>{1, 1} << QStringList{conversionMessage("")}
        << "closed";
    // Here no editor was open, so Backspace opens one without changing any text. No check runs,
    // and the cell keeps 5 until the 9.
    QTest::newRow("Backspace opens the editor, which stays empty")
        << int(maps::kTo) << "\b9" << QList<int>{5, 9} << QStringList{} << "9";
    // The 3 is stored before the blank arrives; the blank then makes a text that does not convert,
    // and 3 stays.
    QTest::newRow("a trailing blank does not convert")
        << int(maps::kTo) << "3 " << QList<int>{3, 3} << QStringList{conversionMessage("3 ")}
        << "closed";
}

void NoteGridEditingTest::typedTextIsCheckedAtEveryChange() {
    QFETCH(int, column);
    QFETCH(QString, keys);
    QFETCH(QList<int>, storedAfterEachKey);
    QFETCH(QStringList, shown);
    QFETCH(QString, editorText);

    selectCell(column, 5);
    QList<int> stored;
    // Keys go in one at a time, because the map has to be read between them to see the passing
    // values.
    for (QChar key : keys) {
        type(QString(key));
        stored << value(column, 1, 5);
    }
    QCOMPARE(stored, storedAfterEachKey);
    QCOMPARE(prompts_->shown, shown);
    if (editorText == "closed") {
        QVERIFY(!cellEditor());
        // With the focus back on the grid the next key can open a new editor, which the rows with
        // more than one box depend on.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid()));
    } else {
        QVERIFY(cellEditor());
        QCOMPARE(cellEditor()->text(), editorText);
        press(Qt::Key_Enter);
        QCOMPARE(prompts_->shown, shown);  // the final text passes once more, silently
        QVERIFY(!cellEditor());
    }
    QCOMPARE(grid()->currentIndex(), cell(column, 5));
    QCOMPARE(shownText(column, 5), QString::number(storedAfterEachKey.last()));
    // Only the shown channel's cell changed.
    MapTable expected = MapTable::newMap();
    // Index 0 is channel 1. Comparing the whole map would also show a value that landed in another
    // channel, column or note.
    expected.set(column, 0, 5, storedAfterEachKey.last());
    QCOMPARE(window_->currentMap(), expected);
}

void NoteGridEditingTest::f2AndEnterOnAnEmptyEditorShowTheConversionMessage() {
    selectCell(maps::kTo, 7);
    press(Qt::Key_F2);
    QVERIFY(cellEditor());
    QCOMPARE(cellEditor()->text(), QString());  // opens empty, not with the stored 7
    QVERIFY(prompts_->shown.isEmpty());
    // Nothing was typed, so no change was checked yet; Enter runs the check itself, and the empty
    // text fails it.
    press(Qt::Key_Enter);
    QCOMPARE(prompts_->shown, QStringList{conversionMessage("")});
    QVERIFY(!cellEditor());
    QCOMPARE(value(maps::kTo, 1, 7), 7);
    QCOMPARE(shownText(maps::kTo, 7), QString("7"));
    // A refused text must not mark the map as changed, or closing it would ask to save for
    // nothing.
    QVERIFY(!window_->document().isModified());
}

void NoteGridEditingTest::enterOpensAnEmptyEditor() {
    selectCell(maps::kVelPercent, 9);
    // The same key has two roles: on a closed cell it opens the editor, on an open one it checks
    // the text and closes it.
    press(Qt::Key_Return);
    QVERIFY(cellEditor());
    QCOMPARE(cellEditor()->text(), QString());
    type("55");
    press(Qt::Key_Return);
    QVERIFY(!cellEditor());
    QVERIFY(prompts_->shown.isEmpty());
    QCOMPARE(value(maps::kVelPercent, 1, 9), 55);
    QCOMPARE(shownText(maps::kVelPercent, 9), QString("55"));
}

void NoteGridEditingTest::aMoveAfterAnAcceptedValueStoresItAgainAndLeavesNoEditor_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("firstNote");
    QTest::addColumn<bool>("downwards");
    QTest::newRow("Down") << int(Qt::Key_Down) << 5 << true;
    QTest::newRow("Up") << int(Qt::Key_Up) << 5 << false;
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << 5 << true;
    // Starts at note 100 so that there is a full page of rows above it.
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << 100 << false;
}

void NoteGridEditingTest::aMoveAfterAnAcceptedValueStoresItAgainAndLeavesNoEditor() {
    QFETCH(int, key);
    QFETCH(int, firstNote);
    QFETCH(bool, downwards);
    selectCell(maps::kTo, firstNote);
    type("7");
    // The value is in the map before the move, so the move merely stores the same 7 a second time.
    QCOMPARE(value(maps::kTo, 1, firstNote), 7);
    press(Qt::Key(key));
    QVERIFY(prompts_->shown.isEmpty());
    QVERIFY(!cellEditor());
    const int row = grid()->currentIndex().row();
    // How far a page key goes depends on the rows in view, so just the direction is checked; the
    // column must stay To.
    QVERIFY2(downwards ? row > firstNote : row < firstNote, qPrintable(QString::number(row)));
    QCOMPARE(grid()->currentIndex().column(), int(maps::kTo));
    QCOMPARE(value(maps::kTo, 1, firstNote), 7);
    QCOMPARE(shownText(maps::kTo, firstNote), QString("7"));
    MapTable expected = MapTable::newMap();
    expected.set(maps::kTo, 0, firstNote, 7);
    QCOMPARE(window_->currentMap(), expected);
}

void NoteGridEditingTest::escapeDoesNothing() {
    selectCell(maps::kTo, 5);
    type("7");
    // Escape neither closes the editor nor takes back the 7, which was stored as soon as it was
    // typed.
    press(Qt::Key_Escape);
    QVERIFY(cellEditor());
    QCOMPARE(cellEditor()->text(), QString("7"));
    QCOMPARE(value(maps::kTo, 1, 5), 7);
    QVERIFY(prompts_->shown.isEmpty());
}

void NoteGridEditingTest::leftAndRightLeaveTheCellOnlyAtTheEdgeOfTheText() {
    selectCell(maps::kChan, 5);
    type("12");
    // Typing leaves the caret after 12. The first Left puts it between 1 and 2, the second before
    // 1, and the third finds no text to its left and moves to To.
    press(Qt::Key_Left);
    press(Qt::Key_Left);  // caret now before "1": still in the text
    QVERIFY(cellEditor());
    QCOMPARE(grid()->currentIndex(), cell(maps::kChan, 5));
    press(Qt::Key_Left);
    QVERIFY(!cellEditor());
    QCOMPARE(grid()->currentIndex(), cell(maps::kTo, 5));
    QCOMPARE(value(maps::kChan, 1, 5), 12);

    type("3");
    // The caret already stands after the 3, so a single Right leaves the cell for Chan.
    press(Qt::Key_Right);  // caret at the end
    QVERIFY(!cellEditor());
    QCOMPARE(grid()->currentIndex(), cell(maps::kChan, 5));
    QCOMPARE(value(maps::kTo, 1, 5), 3);
    QVERIFY(prompts_->shown.isEmpty());
}

void NoteGridEditingTest::tabClosesTheEditorWithTheCheckAndMovesOn() {
    selectCell(maps::kChan, 5);
    type("12");
    // Chan takes 12, and Tab goes one column right to Port within the same row.
    press(Qt::Key_Tab);
    QVERIFY(!cellEditor());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid()));
    QCOMPARE(grid()->currentIndex(), cell(maps::kPort, 5));
    QCOMPARE(value(maps::kChan, 1, 5), 12);
    type("3");
    // Shift+Tab out of an open editor stores the Port value as well, then returns to Chan.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(value(maps::kPort, 1, 5), 3);
    QCOMPARE(grid()->currentIndex(), cell(maps::kChan, 5));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid()));
    QVERIFY(prompts_->shown.isEmpty());
}

void NoteGridEditingTest::tabStaysInTheGridAndWraps_data() {
    QTest::addColumn<int>("fromColumn");
    QTest::addColumn<int>("fromNote");
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<bool>("editing");
    QTest::addColumn<int>("toColumn");
    QTest::addColumn<int>("toNote");
    // Column 8 is the last, so Tab from (8, 5) goes to column 1 of row 6. Column 0 is passed over
    // because the note column cannot be current.
    QTest::newRow("Tab at the end of a row") << 8 << 5 << false << false << 1 << 6;
    QTest::newRow("Tab from an editor at the end of a row") << 8 << 5 << false << true << 1 << 6;
    QTest::newRow("Shift+Tab at the start of a row skips the note column")
        << 1 << 6 << true << false << 8 << 5;
    QTest::newRow("Shift+Tab from an editor at the start of a row")
        << 1 << 6 << true << true << 8 << 5;
    // The wrap closes on itself: from note 127 Tab returns to note 0, and Shift+Tab from the first
    // cell goes to the last.
    QTest::newRow("Tab at the last cell") << 8 << 127 << false << false << 1 << 0;
    QTest::newRow("Shift+Tab at the first cell") << 1 << 0 << true << false << 8 << 127;
}

void NoteGridEditingTest::tabStaysInTheGridAndWraps() {
    QFETCH(int, fromColumn);
    QFETCH(int, fromNote);
    QFETCH(bool, backwards);
    QFETCH(bool, editing);
    QFETCH(int, toColumn);
    QFETCH(int, toNote);
    selectCell(fromColumn, fromNote);
    // 1 is a valid value in both starting columns, To and CtrVal, so no box gets between the key
    // and the move.
    if (editing) type("1");
    if (backwards)
        press(Qt::Key_Backtab, Qt::ShiftModifier);
    else
        press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid()));
    QCOMPARE(grid()->currentIndex(), cell(toColumn, toNote));
    QVERIFY(!cellEditor());
    if (editing) QCOMPARE(value(fromColumn, 1, fromNote), 1);
}

void NoteGridEditingTest::clickOnAnotherCellClosesTheEditor() {
    selectCell(maps::kTo, 5);
    type("3");
    // The target differs in row and column from the edited cell, so the value checked below cannot
    // be confused with the clicked one.
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {},
                      grid()->visualRect(cell(maps::kPort, 2)).center());
    QVERIFY(!cellEditor());
    QCOMPARE(grid()->currentIndex(), cell(maps::kPort, 2));
    QCOMPARE(value(maps::kTo, 1, 5), 3);
    QVERIFY(prompts_->shown.isEmpty());
}

void NoteGridEditingTest::changingTheChannelWhileEditingStoresIntoTheOldChannel() {
    selectCell(maps::kPort, 5);
    type("4");
    // The editor has to be done with the old channel before the grid shows the new one; otherwise
    // the 4 would end up in channel 2, where Port must still be 1.
    pickChannel(2);
    QVERIFY(!cellEditor());
    QCOMPARE(value(maps::kPort, 1, 5), 4);
    QCOMPARE(value(maps::kPort, 2, 5), 1);
    QCOMPARE(shownText(maps::kPort, 5), QString("1"));
    QCOMPARE(shownText(maps::kChan, 5), QString("2"));
    // A change of channel swaps the values under the current cell but leaves its column and row
    // alone.
    QCOMPARE(grid()->currentIndex(), cell(maps::kPort, 5));
    QVERIFY(prompts_->shown.isEmpty());
}

void NoteGridEditingTest::aValueFromAFileOutsideItsRangeIsShownInFull() {
    QFile file(path("wide.map"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Chan0 is the first channel, Col 1 is To and Col 5 is +MS. Both values lie far outside what
    // typing accepts (500 against 127, and the lowest 32-bit integer against 0), yet loading keeps
    // them and shows no box.
    file.write("[Col 1, Chan0]\r\n60=500\r\n[Col 5, Chan0]\r\n1=-2147483648\r\n");
    file.close();
    prompts_->fileAnswers = {path("wide.map")};
    action("mnuOpenexistingmapper")->trigger();
    QCOMPARE(shownText(maps::kTo, 60), QString("500"));
    QCOMPARE(shownText(maps::kPlusMs, 1), QString("-2147483648"));
    QVERIFY(prompts_->shown.isEmpty());
}

// --- the column filler ---------------------------------------------------------------

void NoteGridEditingTest::columnFillerChecksAndAsks_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("filled");  // the column's new value, or INT_MIN for no change

    // The range is checked before the question: the answer would be yes, but the range message is
    // the one box and the column stays as it was.
    QTest::newRow("out of Port's range")
        << int(maps::kPort) << "5" << true << QStringList{rangeMessage(1, 4)} << INT_MIN;
    QTest::newRow("Port 4, OK") << int(maps::kPort) << "4" << true
                                << QStringList{fillQuestion("Port", 3)} << 4;
    QTest::newRow("Port 4, Cancel")
        << int(maps::kPort) << "4" << false << QStringList{fillQuestion("Port", 3)} << INT_MIN;
    // To accepts -1 to 127, so 0 is a real value there and gets the question; in Chan the same 0
    // lies below 1 and is refused.
    QTest::newRow("the initial 0 into To")
        << int(maps::kTo) << "0" << true << QStringList{fillQuestion("To", 3)} << 0;
    QTest::newRow("the initial 0 into Chan")
        << int(maps::kChan) << "0" << true << QStringList{rangeMessage(1, 16)} << INT_MIN;
    // The second character is the letter O, so the text does not convert as a whole and the
    // leading 1 is not used.
    QTest::newRow("not a number") << int(maps::kTo) << "1O" << true
                                  << QStringList{conversionMessage("1O")} << INT_MIN;
    QTest::newRow("empty") << int(maps::kTo) << "" << true << QStringList{conversionMessage("")}
                           << INT_MIN;
    // Leading blanks and the 0x prefix are accepted, and 0x7F is 7 * 16 + 15 = 127, the top of
    // CtrVal's range.
    QTest::newRow("hex with leading blanks")
        << int(maps::kCtrVal) << "  0x7F" << true << QStringList{fillQuestion("CtrVal", 3)} << 127;
}

void NoteGridEditingTest::columnFillerChecksAndAsks() {
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(bool, answer);
    QFETCH(QStringList, shown);
    QFETCH(int, filled);

    pickChannel(3);
    selectCell(column, 10);
    // The field has text of its own, so it is emptied first; the keys would otherwise be added to
    // it.
    fillEdit()->clear();
    QTest::keyClicks(fillEdit(), text);
    // The answer is set in the refused cases too, where no question may come up to use it.
    prompts_->confirmAnswers = {answer};
    QTest::mouseClick(window_->findChild<QPushButton*>("ButColFill"), Qt::LeftButton);

    QCOMPARE(prompts_->shown, shown);
    MapTable expected = MapTable::newMap();
    // INT_MIN marks a row that must change nothing, and the new map is then the expected one.
    // Otherwise the 128 notes of one column in channel 3 (index 2) take the value.
    if (filled != INT_MIN)
        for (int note = 0; note < 128; ++note) expected.set(column, 2, note, filled);
    QCOMPARE(window_->currentMap(), expected);
    if (filled != INT_MIN) QCOMPARE(shownText(column, 127), QString::number(filled));
}

void NoteGridEditingTest::headerClickThenReplaceFillsThatColumn() {
    selectCell(maps::kTo, 20);
    QHeaderView* header = grid()->horizontalHeader();
    // Clicks 4 pixels inside the section's left edge at half the header's height; the position is
    // asked for in viewport coordinates, so it also holds when the grid is scrolled sideways.
    const auto clickHeader = [header](int section) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(section) + 4, header->height() / 2));
    };
    // A header click changes the column and keeps the row, so the current cell goes from To to
    // Port at note 20.
    clickHeader(maps::kPort);
    QCOMPARE(grid()->currentIndex(), cell(maps::kPort, 20));
    QCOMPARE(window_->selectedColumn(), int(maps::kPort));
    clickHeader(0);  // the note column is never current
    QCOMPARE(grid()->currentIndex(), cell(maps::kPort, 20));

    fillEdit()->setText("3");
    prompts_->confirmAnswers = {true};
    QTest::mouseClick(window_->findChild<QPushButton*>("ButColFill"), Qt::LeftButton);
    // The question names Port, so Replace follows the column chosen by the header and not To,
    // which was selected first.
    QCOMPARE(prompts_->shown, QStringList{fillQuestion("Port", 1)});
    MapTable expected = MapTable::newMap();
    for (int note = 0; note < 128; ++note) expected.set(maps::kPort, 0, note, 3);
    QCOMPARE(window_->currentMap(), expected);
}

// --- the map in view -----------------------------------------------------------------

void NoteGridEditingTest::noteNames_data() {
    QTest::addColumn<int>("note");
    QTest::addColumn<QString>("name");
    // The octave is note / 12 - 1, rounded down before the subtraction: 60 gives 5 - 1 = 4, 71 is
    // still in octave 4 as its B, and 127 is 10 * 12 + 7, so G in octave 9.
    QTest::newRow("lowest") << 0 << "C-1";
    QTest::newRow("middle C") << 60 << "C4";
    QTest::newRow("a sharp") << 61 << "C#4";
    QTest::newRow("B before the octave turns") << 71 << "B4";
    QTest::newRow("highest") << 127 << "G9";
}

void NoteGridEditingTest::noteNames() {
    QFETCH(int, note);
    QFETCH(QString, name);
    QCOMPARE(notegrid::noteName(note), name);
    QCOMPARE(shownText(0, note), QString::number(note) + " " + name);
    // A To cell's tooltip names the note it plays.
    QCOMPARE(cell(maps::kTo, note).data(Qt::ToolTipRole).toString(), name);
    QCOMPARE(shownText(maps::kTo, note), QString::number(note));  // values stay numbers
    // With -1 stored there is no note to name, and the tooltip has to follow the edit.
    enter(maps::kTo, note, "-1");
    QCOMPARE(cell(maps::kTo, note).data(Qt::ToolTipRole).toString(), QString("none"));
    QCOMPARE(grid()->model()->headerData(0, Qt::Horizontal).toString(), QString("From"));
}

void NoteGridEditingTest::resizeShowsMoreRows() {
    // Counts from the row at the viewport's top to the one at its bottom: rows 10 to 29 make 20.
    // rowAt() gives -1 below the last row, which is taken as row 127.
    const auto rowsInView = [this] {
        const int last = grid()->rowAt(grid()->viewport()->height() - 1);
        return (last < 0 ? 127 : last) - grid()->rowAt(0) + 1;
    };
    const int before = rowsInView();
    // If the 128 rows were in view from the start, the growth checked below could not happen.
    QVERIFY2(before < 128, qPrintable(QString::number(before)));
    window_->resize(window_->width() + 100, window_->height() + 200);
    // The new layout may arrive with later events, so the check is repeated until it holds or
    // times out.
    QTRY_VERIFY(rowsInView() > before);
    QVERIFY(grid()->width() > window_->findChild<QGroupBox*>("GroupBoxColFiller")->width());

    const int rowHeight = grid()->rowHeight(0);
    // Room for the 128 rows plus 200 pixels for the rest of the window, after which no row may be
    // out of view.
    window_->resize(window_->width(), 128 * rowHeight + 200);
    QTRY_COMPARE(rowsInView(), 128);
    // The columns share the extra width; every header still reads in full.
    QVERIFY(grid()->columnWidth(maps::kTo) > 30);
}

QTEST_MAIN(NoteGridEditingTest)
#include "notegrid_editing_test.moc"
