// NoteGrid's window driven through its real widgets: keys into the grid and its cell
// editor, the menu actions, the radio group and the filler. Boxes and file dialogs
// are answered by FakeDialogs, except in the one test that shows a real box.

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "editor/dialogs.h"
#include "editor/map_document.h"
#include "editor/map_grid.h"
#include "editor/note_name.h"
#include "editor/ormel_note_grid.h"
#include "fake_dialogs.h"
#include "maps/map_file.h"
#include "maps/map_table.h"
#include "notegrid_fixture.h"
#include "relay/midi/memory_midi_system.h"
#include "tests/support/unreadable_files.h"
#include "ui/desktop_files.h"

using maps::MapTable;
using notegrid::MapGrid;
using notegrid::TFormOrmelNoteGrid;
using namespace notegridtest;

// Walks NoteGrid's whole window as a user would: keys, clicks, menu commands and file dialogs go
// in, and the stored map, the shown cells, the recorded boxes and the files on disk are compared.
// Answers for boxes and file dialogs are queued on dialogs_ before the command that asks, and
// clear() empties the record between two stages of a test. Whole maps are often compared with an
// expected MapTable, so a stray change in another cell fails too. Channels count from 1 in
// pickChannel and value, but from 0 in MapTable.
class TestNoteGrid : public NoteGridFixture {
    Q_OBJECT

private slots:
    void windowStartsWithItsControls();
    void menuItemsHaveTheirCaptionsAndShortcuts();
    void newMapIsShownForChannel_data();
    void newMapIsShownForChannel();
    void mappersFolderIsCreatedOrStartGoesOnWithout();
    void noteColumnIsNeverCurrent();
    void gridHasTheFocusFirstThenFillerThenChannels();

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
    void pasteBeforeAnyCopyShowsTheNotice();
    void pasteColumnTargetsTheCopiedColumnInTheShownChannel();
    void secondCopyAsksBeforeReplacingTheBuffer();
    void copyAllCarriesAChannelAcrossAnOpen();
    void cancelAtEveryConfirmationChangesNothing_data();
    void cancelAtEveryConfirmationChangesNothing();
    void windowShortcutsActWhileEditing_data();
    void windowShortcutsActWhileEditing();

    void openOverTheCurrentMapKeepsWhatTheFileLacks();
    void openOfAMissingFileChangesNothing();
    void openOfAnUnreadableFileShowsTheErrorAndKeepsTheMap();
    void openOfANameThatIsNoMapFileSaysWhy_data();
    void openOfANameThatIsNoMapFileSaysWhy();
    void mapNamedAtStartIsOpenedAndSavedBackThere_data();
    void mapNamedAtStartIsOpenedAndSavedBackThere();
    void saveAsksOnlyBeforeReplacingAFile();
    void openThenSavePresetsTheOpenedName();
    void cancelledSaveDialogEmptiesTheRememberedName();
    void failedSaveShowsTheErrorAndKeepsTheName_data();
    void failedSaveShowsTheErrorAndKeepsTheName();
    void exitWithNothingUnsavedAsksNothing_data();
    void exitWithNothingUnsavedAsksNothing();
    void helpShowsItsText();
    void helpNamesEveryShortcut();

    void closeWithUnsavedChangesAsks_data();
    void closeWithUnsavedChangesAsks();
    void nothingUnsavedClosesAtOnce_data();
    void nothingUnsavedClosesAtOnce();
    void exitWithChangesAsksOnce();
    void openAndNewAskFirstWhenThereAreChanges_data();
    void openAndNewAskFirstWhenThereAreChanges();
    void captionShowsTheFileAndUnsavedChanges();
    void saveWritesStraightToTheFileItCameFrom();
    void mapWithANonAsciiNameOpensAndSavesBack();

    void undoTakesBackATypedCellAsOneStepAfterWrongInput();
    void undoAndRedoOfFillAndPastesShowTheirChannel_data();
    void undoAndRedoOfFillAndPastesShowTheirChannel();
    void openAndNewStartAFreshHistory();
    void undoWhileEditingDropsTheEditorsText();

    void noteNames_data();
    void noteNames();
    void resizeShowsMoreRows();
    void headerClickThenReplaceFillsThatColumn();

    void programTitleIsTheProgramsName_data();
    void programTitleIsTheProgramsName();
    void realErrorBoxAppears();
    void realBoxClosesTheEditorAndTheCellShowsTheStoredValue_data();
    void realBoxClosesTheEditorAndTheCellShowsTheStoredValue();
    void realSaveQuestionOffersSaveDiscardAndCancel();
    void realFileDialogsOfferMapFilesAndTakeAnyName_data();
    void realFileDialogsOfferMapFilesAndTakeAnyName();
};

// --- window and grid -------------------------------------------------------------

void TestNoteGrid::windowStartsWithItsControls() {
    QCOMPARE(window_->windowTitle(), QString("Ormel Note Grid. - untitled"));
    QVERIFY(!window_->document().isModified());
    QVERIFY(window_->maximumHeight() > window_->minimumHeight());  // the user can resize it
    QVERIFY(window_->maximumWidth() > window_->minimumWidth());
    QCOMPARE(fillEdit()->text(), QString("0"));
    QCOMPARE(window_->findChild<QPushButton*>("ButColFill")->text(), QString("Replace"));
    QCOMPARE(window_->findChild<QGroupBox*>("GroupBoxColFiller")->title(),
             QString("Column-Filler"));
    QCOMPARE(window_->findChild<QGroupBox*>("RadioGroupSelectInputChan")->title(),
             QString("Select Channel"));
    // Radio buttons are looked up by object name, which carries the channel number without a
    // blank, while the caption has one. Checked is expected for channel 1 and for no other.
    for (int channel = 1; channel <= 16; ++channel) {
        auto* button = window_->findChild<QRadioButton*>(QString("Channel%1").arg(channel));
        QVERIFY(button);
        QCOMPARE(button->text(), QString("Channel %1").arg(channel));
        QCOMPARE(button->isChecked(), channel == 1);
    }
    const QStringList headers = {"From", "To",    "Chan",  "Port",  "Vel%",
                                 "+MS",  "Patch", "Ctrl#", "CtrVal"};
    QCOMPARE(grid()->model()->columnCount(), 9);
    QCOMPARE(grid()->model()->rowCount(), 128);
    for (int column = 0; column < 9; ++column)
        QCOMPARE(grid()->model()->headerData(column, Qt::Horizontal).toString(), headers[column]);
    // The note column 0 cannot be current, so the start is To of note 0, and Replace and Copy
    // Column would act on To.
    QCOMPARE(grid()->currentIndex(), cell(maps::kTo, 0));
    QCOMPARE(window_->selectedColumn(), int(maps::kTo));
    // Until a name is chosen the remembered name is the dialogs' pattern.
    QCOMPARE(window_->lastMapFileName(), QString("*.map"));
    // 0 stands for an empty buffer in both; Copy Column puts a column's number here, Copy All a 1.
    QCOMPARE(window_->copiedColumn(), 0);
    QCOMPARE(window_->allCopied(), 0);
    QCOMPARE(window_->currentMap(), MapTable::newMap());
    QCOMPARE(grid()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(grid()->columnWidth(maps::kPatch) >= 33);
    QVERIFY(grid()->columnWidth(maps::kCtrVal) >= 33);
}

// Pins captions, keys and order of the menus. The actions are reached by object name, the same
// names other tests use to trigger them.
void TestNoteGrid::menuItemsHaveTheirCaptionsAndShortcuts() {
    struct Row {
        const char* name;
        const char* caption;
        QKeySequence shortcut;
    };
    const Row rows[] = {
        {"mnuNewmapper", "&New mapper", QKeySequence(Qt::CTRL | Qt::Key_N)},
        {"mnuOpenexistingmapper", "&Open mapper", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"mnuSave", "&Save", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"mnuSavemapper", "Save &mapper", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {"Exit1", "&Exit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {"mnuUndo", "&Undo", QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {"mnuRedo", "&Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
        {"mnuCopyColumn", "&Copy Column", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"mnuPasteColumn", "&Paste Column", QKeySequence(Qt::CTRL | Qt::Key_V)},
        {"mnuCopyAll", "Copy &All", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C)},
        {"mnuPasteAll", "Pa&ste All", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V)},
        {"mnuHelp", "&Help", QKeySequence(Qt::Key_F1)},
    };
    for (const Row& row : rows) {
        QAction* item = action(row.name);
        // Stops the test with the action's name before the null pointer is used.
        QVERIFY2(item, row.name);
        QCOMPARE(item->text(), QString(row.caption));
        QCOMPARE(item->shortcut(), row.shortcut);
    }
    QStringList bar;
    for (QAction* item : window_->menuBar()->actions()) bar << item->text();
    QCOMPARE(bar, QStringList({"&File", "&Edit", "&Tools", "&Help"}));
    QVERIFY(action("mnuHelp")->menu() == nullptr);  // the bar item itself is the command
    // The table above compares the first key of each action. Redo has two, so its whole list is
    // compared here, with Ctrl+Shift+Z in front as its main key.
    QCOMPARE(action("mnuRedo")->shortcuts(),
             QList<QKeySequence>({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                                  QKeySequence(Qt::CTRL | Qt::Key_Y)}));
    QStringList file;
    // A separator has no name of its own and becomes a dash, so that its place before Exit is
    // checked too.
    for (QAction* item : window_->findChild<QMenu*>("File1")->actions())
        file << (item->isSeparator() ? "-" : item->objectName());
    QCOMPARE(file, QStringList({"mnuNewmapper", "mnuOpenexistingmapper", "mnuSave", "mnuSavemapper",
                                "-", "Exit1"}));
    QVERIFY(!action("mnuUndo")->isEnabled());
    QVERIFY(!action("mnuRedo")->isEnabled());
}

void TestNoteGrid::newMapIsShownForChannel_data() {
    QTest::addColumn<int>("channel");
    QTest::newRow("channel 1") << 1;
    QTest::newRow("channel 16") << 16;
}

// Checks all 1152 shown cells of a channel in a new map. The first three columns depend on the row
// or the channel, the others hold the same default throughout: note 60 on channel 16 reads 60 C4,
// 60, 16, 1, 100, 0, -1, -1, 0.
void TestNoteGrid::newMapIsShownForChannel() {
    QFETCH(int, channel);
    if (channel != 1) pickChannel(channel);
    for (int note = 0; note < 128; ++note) {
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

void TestNoteGrid::mappersFolderIsCreatedOrStartGoesOnWithout() {
    QVERIFY(QFileInfo(path("Documents/Ormel/Mappers")).isDir());

    // Below a plain file no folder can be made: the window starts all the same.
    QFile blocker(path("plainfile"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FakeDialogs dialogs;
    auto other = makeWindow(dialogs, path("plainfile/Ormel/Mappers"));
    QVERIFY(other->isVisible());
    QCOMPARE(other->currentMap(), MapTable::newMap());
    QVERIFY(dialogs.shown.isEmpty());
    // Open is triggered and cancelled to read which folder the dialog was given: the missing one
    // is passed on unchanged, with the *.map pattern as preset.
    dialogs.fileAnswers = {std::nullopt};
    other->findChild<QAction*>("mnuOpenexistingmapper")->trigger();
    QCOMPARE(dialogs.fileDialogs,
             QStringList({"open|" + path("plainfile/Ormel/Mappers") + "|*.map"}));
}

// Tries to get into the note column by mouse and by Left; both leave To of note 0 current. The
// last click, into another column, shows that clicks do reach the grid, so the first one was
// refused and not lost.
void TestNoteGrid::noteColumnIsNeverCurrent() {
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {},
                      grid()->visualRect(cell(0, 3)).center());
    QCOMPARE(grid()->currentIndex(), cell(maps::kTo, 0));
    press(Qt::Key_Left);
    QCOMPARE(grid()->currentIndex(), cell(maps::kTo, 0));
    QVERIFY(!cellEditor());
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {},
                      grid()->visualRect(cell(3, 3)).center());
    QCOMPARE(grid()->currentIndex(), cell(3, 3));
}

// A window of its own shows the focus as it is right after the start, before any test step has
// moved it.
void TestNoteGrid::gridHasTheFocusFirstThenFillerThenChannels() {
    FakeDialogs dialogs;
    auto fresh = makeWindow(dialogs, path("fresh"));
    auto* freshGrid = fresh->findChild<MapGrid*>("DrawGridMidiNoteInOut");
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(freshGrid));
    // Tab walks the grid's cells; Ctrl+Tab is the way on to the other controls.
    press(Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("EditColFill"));
    // The sixteen radio buttons take one Tab stop, at the checked Channel1. After the last name
    // the circle closes at the grid.
    const QStringList order = {"ButColFill", "Channel1", "ComboBoxMidiInput", "CheckBoxFollowInput",
                               "DrawGridMidiNoteInOut"};
    for (const QString& name : order) {
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), name);
    }
    // Tab inside the grid would have moved the cell; leaving it by Ctrl+Tab and coming back must
    // not.
    QCOMPARE(freshGrid->currentIndex(), freshGrid->model()->index(0, maps::kTo));
}

// --- cell editing ------------------------------------------------------------------

void TestNoteGrid::typedTextIsCheckedAtEveryChange_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("keys");
    // One entry for each key of keys, in order; the test reads the cell after each of them.
    QTest::addColumn<QList<int>>("storedAfterEachKey");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("editorText");  // at the end; "closed" when a box closed it

    // Note 5 of channel 1 throughout: To 5, Chan 1, Port 1, Vel% 100, +MS 0, Patch -1,
    // Ctrl# -1, CtrVal 0 before typing. After a box the editor closes, so that the cell
    // shows what is stored; the next key opens a new one.
    QTest::newRow("each passing step is stored")
        << int(maps::kTo) << "120" << QList<int>{1, 12, 120} << QStringList{} << "120";
    QTest::newRow("a failing step keeps the last value that passed")
        << int(maps::kChan) << "17" << QList<int>{1, 1} << QStringList{rangeMessage(1, 16)}
        << "closed";
    // A minus alone may be the start of a number: it brings no box and leaves the 5. -1 is To's
    // lowest value.
    QTest::newRow("a lone minus does nothing, then -1 is stored")
        << int(maps::kTo) << "-1" << QList<int>{5, -1} << QStringList{} << "-1";
    QTest::newRow("-5 is out of range") << int(maps::kTo) << "-5" << QList<int>{5, 5}
                                        << QStringList{rangeMessage(-1, 127)} << "closed";
    // $ does not convert and closes the editor. The 7 opens a new one and is stored; F makes the
    // text 7F, which fails again and leaves the 7.
    QTest::newRow("a lone $ fails; the next key starts afresh")
        << int(maps::kPatch) << "$7F" << QList<int>{-1, 7, 7}
        << QStringList{conversionMessage("$"), conversionMessage("7F")} << "closed";
    // The box for x closes the editor, so the next two keys build 10 and not x10.
    QTest::newRow("a lone x fails; 1 and 10 pass")
        << int(maps::kTo) << "x10" << QList<int>{5, 1, 10} << QStringList{conversionMessage("x")}
        << "10";
    QTest::newRow("port 4 passes")
        << int(maps::kPort) << "4" << QList<int>{4} << QStringList{} << "4";
    QTest::newRow("port 5 fails") << int(maps::kPort) << "5" << QList<int>{1}
                                  << QStringList{rangeMessage(1, 4)} << "closed";
    QTest::newRow("+MS takes 999")
        << int(maps::kPlusMs) << "999" << QList<int>{9, 99, 999} << QStringList{} << "999";
    // 1, 10 and 100 are stored on the way, so the refused 1000 leaves 100, not the original 0.
    QTest::newRow("+MS refuses 1000") << int(maps::kPlusMs) << "1000" << QList<int>{1, 10, 100, 100}
                                      << QStringList{rangeMessage(0, 999)} << "closed";
    QTest::newRow("Vel% refuses 0") << int(maps::kVelPercent) << "0" << QList<int>{100}
                                    << QStringList{rangeMessage(1, 200)} << "closed";
    QTest::newRow("CtrVal takes 127")
        << int(maps::kCtrVal) << "127" << QList<int>{1, 12, 127} << QStringList{} << "127";
    QTest::newRow("CtrVal refuses -1") << int(maps::kCtrVal) << "-1" << QList<int>{0, 0}
                                       << QStringList{rangeMessage(0, 127)} << "closed";
    // Deleting the 1 leaves text that does not convert, unlike an editor that is merely opened
    // empty, which the next row shows to be silent.
    QTest::newRow("deleting the last character leaves the empty text")
        << int(maps::kTo) << "1\b" << QList<int>{1, 1} << QStringList{conversionMessage("")}
        << "closed";
    // Backspace counts as a key that opens the editor but puts nothing in it.
    QTest::newRow("Backspace opens the editor, which stays empty")
        << int(maps::kTo) << "\b9" << QList<int>{5, 9} << QStringList{} << "9";
    // The 3 alone was stored; the blank after it makes the text fail. The filler accepts blanks in
    // front of a number.
    QTest::newRow("a trailing blank does not convert")
        << int(maps::kTo) << "3 " << QList<int>{3, 3} << QStringList{conversionMessage("3 ")}
        << "closed";
}

// Types into note 5 of one column key by key and follows the stored value after each key, which
// shows that storing does not wait for Enter. A refused text closes the editor; an accepted one
// leaves it open for Enter to finish.
void TestNoteGrid::typedTextIsCheckedAtEveryChange() {
    QFETCH(int, column);
    QFETCH(QString, keys);
    QFETCH(QList<int>, storedAfterEachKey);
    QFETCH(QStringList, shown);
    QFETCH(QString, editorText);

    selectCell(column, 5);
    QList<int> stored;
    // Typed one at a time, since type(keys) in one go would hide the values in between.
    for (QChar key : keys) {
        type(QString(key));
        stored << value(column, 1, 5);
    }
    QCOMPARE(stored, storedAfterEachKey);
    QCOMPARE(dialogs_->shown, shown);
    if (editorText == "closed") {
        QVERIFY(!cellEditor());
        // The editor had the focus; it has to fall back to the grid, or the next key would be
        // lost.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid()));
    } else {
        QVERIFY(cellEditor());
        QCOMPARE(cellEditor()->text(), editorText);
        press(Qt::Key_Enter);
        QCOMPARE(dialogs_->shown, shown);  // the final text passes once more, silently
        QVERIFY(!cellEditor());
    }
    QCOMPARE(grid()->currentIndex(), cell(column, 5));
    QCOMPARE(shownText(column, 5), QString::number(storedAfterEachKey.last()));
    // Only the shown channel's cell changed.
    MapTable expected = MapTable::newMap();
    expected.set(column, 0, 5, storedAfterEachKey.last());
    QCOMPARE(window_->currentMap(), expected);
}

// Opening the editor by F2 brings no box although its text is empty; the check comes with Enter.
// The empty text is then refused, the stored 7 stays and the map does not count as changed.
void TestNoteGrid::f2AndEnterOnAnEmptyEditorShowTheConversionMessage() {
    selectCell(maps::kTo, 7);
    press(Qt::Key_F2);
    QVERIFY(cellEditor());
    QCOMPARE(cellEditor()->text(), QString());  // opens empty, not with the stored 7
    QVERIFY(dialogs_->shown.isEmpty());
    press(Qt::Key_Enter);
    QCOMPARE(dialogs_->shown, QStringList{conversionMessage("")});
    QVERIFY(!cellEditor());
    QCOMPARE(value(maps::kTo, 1, 7), 7);
    QCOMPARE(shownText(maps::kTo, 7), QString("7"));
    QVERIFY(!window_->document().isModified());
}

// Return has two roles: on a cell it opens the editor, in the editor it checks the text and closes
// it.
void TestNoteGrid::enterOpensAnEmptyEditor() {
    selectCell(maps::kVelPercent, 9);
    press(Qt::Key_Return);
    QVERIFY(cellEditor());
    QCOMPARE(cellEditor()->text(), QString());
    type("55");
    press(Qt::Key_Return);
    QVERIFY(!cellEditor());
    QVERIFY(dialogs_->shown.isEmpty());
    QCOMPARE(value(maps::kVelPercent, 1, 9), 55);
    QCOMPARE(shownText(maps::kVelPercent, 9), QString("55"));
}

void TestNoteGrid::aMoveAfterAnAcceptedValueStoresItAgainAndLeavesNoEditor_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("firstNote");
    QTest::addColumn<bool>("downwards");
    QTest::newRow("Down") << int(Qt::Key_Down) << 5 << true;
    QTest::newRow("Up") << int(Qt::Key_Up) << 5 << false;
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << 5 << true;
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << 100 << false;
}

// Moving to another row with the editor open has to finish the edit: the 7 stays in the note it
// was typed into, no box appears and the editor does not travel along.
void TestNoteGrid::aMoveAfterAnAcceptedValueStoresItAgainAndLeavesNoEditor() {
    QFETCH(int, key);
    QFETCH(int, firstNote);
    QFETCH(bool, downwards);
    selectCell(maps::kTo, firstNote);
    type("7");
    QCOMPARE(value(maps::kTo, 1, firstNote), 7);
    press(Qt::Key(key));
    QVERIFY(dialogs_->shown.isEmpty());
    QVERIFY(!cellEditor());
    const int row = grid()->currentIndex().row();
    // How many rows a page has depends on the window's height, so the direction is compared and
    // the row itself is the message on failure.
    QVERIFY2(downwards ? row > firstNote : row < firstNote, qPrintable(QString::number(row)));
    QCOMPARE(grid()->currentIndex().column(), int(maps::kTo));
    QCOMPARE(value(maps::kTo, 1, firstNote), 7);
    QCOMPARE(shownText(maps::kTo, firstNote), QString("7"));
    // The value may be stored a second time on the way out, but just in this cell; the row moved
    // to stays at its default.
    MapTable expected = MapTable::newMap();
    expected.set(maps::kTo, 0, firstNote, 7);
    QCOMPARE(window_->currentMap(), expected);
}

// Escape neither closes the editor nor brings back the old 5: the 7 was stored when it was typed.
void TestNoteGrid::escapeDoesNothing() {
    selectCell(maps::kTo, 5);
    type("7");
    press(Qt::Key_Escape);
    QVERIFY(cellEditor());
    QCOMPARE(cellEditor()->text(), QString("7"));
    QCOMPARE(value(maps::kTo, 1, 5), 7);
    QVERIFY(dialogs_->shown.isEmpty());
}

// Left and Right move the caret inside the text and leave the cell when the caret is already at
// that edge.
void TestNoteGrid::leftAndRightLeaveTheCellOnlyAtTheEdgeOfTheText() {
    selectCell(maps::kChan, 5);
    type("12");
    // Typing left the caret behind the 2. Two steps bring it before the 1; it takes a third to
    // leave.
    press(Qt::Key_Left);
    press(Qt::Key_Left);  // caret now before "1": still in the text
    QVERIFY(cellEditor());
    QCOMPARE(grid()->currentIndex(), cell(maps::kChan, 5));
    press(Qt::Key_Left);
    QVERIFY(!cellEditor());
    QCOMPARE(grid()->currentIndex(), cell(maps::kTo, 5));
    QCOMPARE(value(maps::kChan, 1, 5), 12);

    // The caret stands behind the 3 at once, so a single Right leaves. The arrows thus go from
    // Chan to To and back.
    type("3");
    press(Qt::Key_Right);  // caret at the end
    QVERIFY(!cellEditor());
    QCOMPARE(grid()->currentIndex(), cell(maps::kChan, 5));
    QCOMPARE(value(maps::kTo, 1, 5), 3);
    QVERIFY(dialogs_->shown.isEmpty());
}

// Tab and Shift+Tab check and store the text, close the editor and make the neighbouring cell
// current. Focus has to stay with the grid, so that the next typed key opens an editor there.
void TestNoteGrid::tabClosesTheEditorWithTheCheckAndMovesOn() {
    selectCell(maps::kChan, 5);
    type("12");
    press(Qt::Key_Tab);
    QVERIFY(!cellEditor());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid()));
    QCOMPARE(grid()->currentIndex(), cell(maps::kPort, 5));
    QCOMPARE(value(maps::kChan, 1, 5), 12);
    type("3");
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(value(maps::kPort, 1, 5), 3);
    QCOMPARE(grid()->currentIndex(), cell(maps::kChan, 5));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid()));
    QVERIFY(dialogs_->shown.isEmpty());
}

// Columns run from 1 (To) to 8 (CtrVal) for this walk, since 0, the note column, is skipped.
// Behind column 8 comes column 1 of the next row; from the last cell, note 127, it goes on at note
// 0.
void TestNoteGrid::tabStaysInTheGridAndWraps_data() {
    QTest::addColumn<int>("fromColumn");
    QTest::addColumn<int>("fromNote");
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<bool>("editing");
    QTest::addColumn<int>("toColumn");
    QTest::addColumn<int>("toNote");
    QTest::newRow("Tab at the end of a row") << 8 << 5 << false << false << 1 << 6;
    QTest::newRow("Tab from an editor at the end of a row") << 8 << 5 << false << true << 1 << 6;
    QTest::newRow("Shift+Tab at the start of a row skips the note column")
        << 1 << 6 << true << false << 8 << 5;
    QTest::newRow("Shift+Tab from an editor at the start of a row")
        << 1 << 6 << true << true << 8 << 5;
    QTest::newRow("Tab at the last cell") << 8 << 127 << false << false << 1 << 0;
    QTest::newRow("Shift+Tab at the first cell") << 1 << 0 << true << false << 8 << 127;
}

void TestNoteGrid::tabStaysInTheGridAndWraps() {
    QFETCH(int, fromColumn);
    QFETCH(int, fromNote);
    QFETCH(bool, backwards);
    QFETCH(bool, editing);
    QFETCH(int, toColumn);
    QFETCH(int, toNote);
    selectCell(fromColumn, fromNote);
    // 1 is in range for both columns that are edited here, To and CtrVal, and differs from what
    // they hold.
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

// A click elsewhere finishes the edit like Tab does. Port is another column and note 2 another
// row, so neither may pick up the 3.
void TestNoteGrid::clickOnAnotherCellClosesTheEditor() {
    selectCell(maps::kTo, 5);
    type("3");
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {},
                      grid()->visualRect(cell(maps::kPort, 2)).center());
    QVERIFY(!cellEditor());
    QCOMPARE(grid()->currentIndex(), cell(maps::kPort, 2));
    QCOMPARE(value(maps::kTo, 1, 5), 3);
    QVERIFY(dialogs_->shown.isEmpty());
}

// The editor has to be finished before the channel changes. Done in the other order, the 4 would
// go into channel 2's cell at the same place.
void TestNoteGrid::changingTheChannelWhileEditingStoresIntoTheOldChannel() {
    selectCell(maps::kPort, 5);
    type("4");
    pickChannel(2);
    QVERIFY(!cellEditor());
    QCOMPARE(value(maps::kPort, 1, 5), 4);
    QCOMPARE(value(maps::kPort, 2, 5), 1);
    // The shown cells are channel 2's now: Port 1 is its own value, and Chan reads 2.
    QCOMPARE(shownText(maps::kPort, 5), QString("1"));
    QCOMPARE(shownText(maps::kChan, 5), QString("2"));
    QCOMPARE(grid()->currentIndex(), cell(maps::kPort, 5));
    QVERIFY(dialogs_->shown.isEmpty());
}

// Ranges guard typing and filling, not reading: values from a file are taken and shown as they
// are. 500 is beyond To's 127, and -2147483648 is the lowest 32-bit integer.
void TestNoteGrid::aValueFromAFileOutsideItsRangeIsShownInFull() {
    QFile file(path("wide.map"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A section names a column and a channel counted from 0; each line in it is note=value. Col 1
    // is To and Col 5 is +MS.
    file.write("[Col 1, Chan0]\r\n60=500\r\n[Col 5, Chan0]\r\n1=-2147483648\r\n");
    file.close();
    dialogs_->fileAnswers = {path("wide.map")};
    action("mnuOpenexistingmapper")->trigger();
    QCOMPARE(shownText(maps::kTo, 60), QString("500"));
    QCOMPARE(shownText(maps::kPlusMs, 1), QString("-2147483648"));
    QVERIFY(dialogs_->shown.isEmpty());
}

// --- filler and copy buffers -----------------------------------------------------------

void TestNoteGrid::columnFillerChecksAndAsks_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("filled");  // the column's new value, or INT_MIN for no change

    // The range is checked before the question, so no question appears even though OK is waiting
    // as an answer.
    QTest::newRow("out of Port's range")
        << int(maps::kPort) << "5" << true << QStringList{rangeMessage(1, 4)} << INT_MIN;
    QTest::newRow("Port 4, OK") << int(maps::kPort) << "4" << true
                                << QStringList{fillQuestion("Port", 3)} << 4;
    QTest::newRow("Port 4, Cancel")
        << int(maps::kPort) << "4" << false << QStringList{fillQuestion("Port", 3)} << INT_MIN;
    // 0 is what the filler holds at the start; it is a legal note for To.
    QTest::newRow("the initial 0 into To")
        << int(maps::kTo) << "0" << true << QStringList{fillQuestion("To", 3)} << 0;
    // The same 0 is refused for Chan, whose range starts at 1.
    QTest::newRow("the initial 0 into Chan")
        << int(maps::kChan) << "0" << true << QStringList{rangeMessage(1, 16)} << INT_MIN;
    QTest::newRow("not a number") << int(maps::kTo) << "1O" << true
                                  << QStringList{conversionMessage("1O")} << INT_MIN;
    QTest::newRow("empty") << int(maps::kTo) << "" << true << QStringList{conversionMessage("")}
                           << INT_MIN;
    // Blanks in front are skipped and 0x marks a hexadecimal number: 7F is 7 * 16 + 15 = 127, the
    // top of CtrVal's range.
    QTest::newRow("hex with leading blanks")
        << int(maps::kCtrVal) << "  0x7F" << true << QStringList{fillQuestion("CtrVal", 3)} << 127;
}

// Replace works on the current column in the shown channel, over all 128 notes. The text is
// checked first, then the range, then the user is asked; a failure at one of these leaves the map
// as it was.
void TestNoteGrid::columnFillerChecksAndAsks() {
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(bool, answer);
    QFETCH(QStringList, shown);
    QFETCH(int, filled);

    pickChannel(3);
    // Note 10 is arbitrary: the current row has no part in the filling.
    selectCell(column, 10);
    fillEdit()->clear();
    QTest::keyClicks(fillEdit(), text);
    dialogs_->confirmAnswers = {answer};
    QTest::mouseClick(window_->findChild<QPushButton*>("ButColFill"), Qt::LeftButton);

    QCOMPARE(dialogs_->shown, shown);
    MapTable expected = MapTable::newMap();
    // Channel 3 is index 2 in the table. INT_MIN can stand for no change because it lies outside
    // the columns' ranges.
    if (filled != INT_MIN)
        for (int note = 0; note < 128; ++note) expected.set(column, 2, note, filled);
    QCOMPARE(window_->currentMap(), expected);
    if (filled != INT_MIN) QCOMPARE(shownText(column, 127), QString::number(filled));
}

// An empty buffer brings a notice and no question, once for each command.
void TestNoteGrid::pasteBeforeAnyCopyShowsTheNotice() {
    action("mnuPasteColumn")->trigger();
    action("mnuPasteAll")->trigger();
    QCOMPARE(dialogs_->shown, QStringList({kNothingCopied, kNothingCopied}));
    QCOMPARE(window_->currentMap(), MapTable::newMap());
}

// Paste Column goes by the column that was copied, not by the current one, and by the channel in
// view.
void TestNoteGrid::pasteColumnTargetsTheCopiedColumnInTheShownChannel() {
    selectCell(maps::kVelPercent, 3);
    type("150");
    press(Qt::Key_Enter);
    action("mnuCopyColumn")->trigger();
    QVERIFY(dialogs_->shown.isEmpty());  // the first copy asks nothing
    QCOMPARE(window_->copiedColumn(), int(maps::kVelPercent));

    // With To current, the paste still has to go to Vel%.
    selectCell(maps::kTo, 0);
    pickChannel(2);
    dialogs_->confirmAnswers = {true};
    action("mnuPasteColumn")->trigger();
    QCOMPARE(dialogs_->shown, QStringList{kPasteColumnQuestion});
    QCOMPARE(value(maps::kVelPercent, 2, 3), 150);
    QCOMPARE(shownText(maps::kVelPercent, 3), QString("150"));

    MapTable expected = MapTable::newMap();
    expected.set(maps::kVelPercent, 0, 3, 150);
    expected.set(maps::kVelPercent, 1, 3, 150);
    QCOMPARE(window_->currentMap(), expected);

    // The buffer keeps its content and pastes again.
    pickChannel(4);
    dialogs_->confirmAnswers = {true};
    action("mnuPasteColumn")->trigger();
    QCOMPARE(value(maps::kVelPercent, 4, 3), 150);
}

// The two buffers are separate. Filling one does not make the other ask, and a second copy into
// either does.
void TestNoteGrid::secondCopyAsksBeforeReplacingTheBuffer() {
    selectCell(maps::kPlusMs, 0);
    type("20");
    press(Qt::Key_Enter);
    action("mnuCopyColumn")->trigger();
    action("mnuCopyAll")->trigger();
    QVERIFY(dialogs_->shown.isEmpty());

    selectCell(maps::kPatch, 0);
    type("9");
    press(Qt::Key_Enter);
    dialogs_->confirmAnswers = {true, true};
    action("mnuCopyColumn")->trigger();
    action("mnuCopyAll")->trigger();
    QCOMPARE(dialogs_->shown, QStringList({kBufferQuestion, kBufferQuestion}));
    QCOMPARE(window_->copiedColumn(), int(maps::kPatch));

    pickChannel(2);
    // The first answer is for Paste Column, the second for Paste All further down.
    dialogs_->confirmAnswers = {true, true};
    action("mnuPasteColumn")->trigger();
    QCOMPARE(value(maps::kPatch, 2, 0), 9);
    QCOMPARE(value(maps::kPlusMs, 2, 0), 0);  // the column buffer was replaced
    pickChannel(3);
    action("mnuPasteAll")->trigger();
    // The all-buffer now holds both edits of channel 1, the 20 made before the first copy and the
    // 9 made after it.
    QCOMPARE(value(maps::kPatch, 3, 0), 9);
    QCOMPARE(value(maps::kPlusMs, 3, 0), 20);
    QCOMPARE(value(maps::kChan, 3, 0), 1);  // all columns of channel 1, Chan included
}

// The all-buffer belongs to the window and not to the open map, so a channel can be carried from
// one file to another.
void TestNoteGrid::copyAllCarriesAChannelAcrossAnOpen() {
    pickChannel(3);
    selectCell(maps::kTo, 40);
    type("-1");
    press(Qt::Key_Enter);
    action("mnuCopyAll")->trigger();

    MapTable other = MapTable::newMap();
    // Vel% 50 in all channels tells the opened map apart from a new one, whose Vel% is 100.
    for (int channel = 0; channel < 16; ++channel)
        for (int note = 0; note < 128; ++note) other.set(maps::kVelPercent, channel, note, 50);
    maps::writeMapFile(bytes(path("other.map")), other);
    dialogs_->fileAnswers = {path("other.map")};
    // The -1 just typed is unsaved, so Open asks first.
    dialogs_->saveAnswers = {notegrid::SaveChoice::Discard};
    action("mnuOpenexistingmapper")->trigger();
    QCOMPARE(window_->currentMap(), other);
    QCOMPARE(dialogs_->shown, QStringList{kSaveUntitled});
    dialogs_->clear();

    pickChannel(5);
    dialogs_->confirmAnswers = {true};
    action("mnuPasteAll")->trigger();
    QCOMPARE(dialogs_->shown, QStringList{kPasteAllQuestion});

    MapTable expected = other;
    MapTable first = MapTable::newMap();
    first.set(maps::kTo, 2, 40, -1);
    // Channel 5 becomes channel 3 of the first map in columns 1 to 8, Vel% 100 and Chan 3
    // included. Column 0 is the note column and is not part of the copy.
    for (int column = 1; column <= 8; ++column)
        for (int note = 0; note < 128; ++note)
            expected.set(column, 4, note, first.get(column, 2, note));
    QCOMPARE(window_->currentMap(), expected);
    QCOMPARE(shownText(maps::kChan, 0), QString("3"));
    QCOMPARE(shownText(maps::kTo, 40), QString("-1"));
}

void TestNoteGrid::cancelAtEveryConfirmationChangesNothing_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("question");
    QTest::newRow("Replace") << "ButColFill" << fillQuestion("To", 2);
    QTest::newRow("Copy Column again") << "mnuCopyColumn" << kBufferQuestion;
    QTest::newRow("Paste Column") << "mnuPasteColumn" << kPasteColumnQuestion;
    QTest::newRow("Copy All again") << "mnuCopyAll" << kBufferQuestion;
    QTest::newRow("Paste All") << "mnuPasteAll" << kPasteAllQuestion;
    QTest::newRow("Exit with changes") << "Exit1" << kSaveUntitled;
}

// Runs a command that asks, does not agree to it, and then looks for traces: map, remembered name,
// files, window, cursor and buffers.
void TestNoteGrid::cancelAtEveryConfirmationChangesNothing() {
    QFETCH(QString, command);
    QFETCH(QString, question);

    // Both buffers hold channel 1 with Port 3 at note 0; channel 2 is shown with Port
    // column selected, where Replace would put 2.
    selectCell(maps::kPort, 0);
    type("3");
    press(Qt::Key_Enter);
    action("mnuCopyColumn")->trigger();
    action("mnuCopyAll")->trigger();
    pickChannel(2);
    // To is current from here on, which is why Replace's question names To.
    selectCell(maps::kTo, 0);
    fillEdit()->setText("2");
    const MapTable before = window_->currentMap();
    const QString nameBefore = window_->lastMapFileName();
    dialogs_->clear();
    // Offered in case a command went on to a file dialog; the file must not come to exist.
    dialogs_->fileAnswers = {path("never.map")};
    dialogs_->confirmAnswers = {false};

    run(command);

    QCOMPARE(dialogs_->shown, QStringList{question});
    QCOMPARE(window_->currentMap(), before);
    QCOMPARE(window_->lastMapFileName(), nameBefore);
    QVERIFY(!QFile::exists(path("never.map")));
    QVERIFY(window_->isVisible());
    // Commands that show a waiting cursor have to take it back on Cancel too.
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // The buffers still hold channel 1: paste them into channel 4 and look.
    pickChannel(4);
    // Pasting is the way to see inside the buffers. Port 3 in channel 4 shows the column, Chan 1
    // shows the all-buffer, since a paste of Port alone would leave Chan at 4.
    dialogs_->confirmAnswers = {true, true};
    action("mnuPasteColumn")->trigger();
    action("mnuPasteAll")->trigger();
    QCOMPARE(window_->copiedColumn(), int(maps::kPort));
    QCOMPARE(window_->allCopied(), 1);
    QCOMPARE(value(maps::kPort, 4, 0), 3);
    QCOMPARE(value(maps::kChan, 4, 0), 1);
}

void TestNoteGrid::windowShortcutsActWhileEditing_data() {
    QTest::addColumn<QString>("focus");  // "cell", "filler" or "grid"
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // Both buffer states after the key: Copy Column leaves Port's number, Copy All leaves 1, and a
    // paste from an empty buffer leaves 0.
    QTest::addColumn<int>("copiedColumn");
    QTest::addColumn<int>("allCopied");
    QTest::addColumn<QStringList>("shown");

    const int ctrl = Qt::ControlModifier;
    const int ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    QTest::newRow("Ctrl+C in the cell editor")
        << "cell" << int(Qt::Key_C) << ctrl << int(maps::kPort) << 0 << QStringList{};
    QTest::newRow("Ctrl+V in the cell editor")
        << "cell" << int(Qt::Key_V) << ctrl << 0 << 0 << QStringList{kNothingCopied};
    QTest::newRow("Ctrl+Alt+C in the cell editor")
        << "cell" << int(Qt::Key_C) << ctrlAlt << 0 << 1 << QStringList{};
    QTest::newRow("Ctrl+Alt+V in the filler")
        << "filler" << int(Qt::Key_V) << ctrlAlt << 0 << 0 << QStringList{kNothingCopied};
    QTest::newRow("Ctrl+V in the filler")
        << "filler" << int(Qt::Key_V) << ctrl << 0 << 0 << QStringList{kNothingCopied};
    QTest::newRow("Ctrl+C in the filler")
        << "filler" << int(Qt::Key_C) << ctrl << int(maps::kPort) << 0 << QStringList{};
    QTest::newRow("Ctrl+C on the grid")
        << "grid" << int(Qt::Key_C) << ctrl << int(maps::kPort) << 0 << QStringList{};
}

// The window's shortcuts have to win over the text box that has the focus, which has keys of its
// own for copy and paste. The edit in progress goes on: same text, same focus.
void TestNoteGrid::windowShortcutsActWhileEditing() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, copiedColumn);
    QFETCH(int, allCopied);
    QFETCH(QStringList, shown);

    // 99 would appear in the text box if its own paste ran.
    QApplication::clipboard()->setText("99");
    selectCell(maps::kPort, 0);
    if (focus == "cell") {
        type("2");
    } else if (focus == "filler") {
        fillEdit()->setFocus();
        QTRY_VERIFY(fillEdit()->hasFocus());
    }
    // A different widget per kind of focus, so the checks below go by this pointer. For the grid
    // the cast gives null and the text check is left out.
    QWidget* target = QApplication::focusWidget();
    const QString textBefore =
        qobject_cast<QLineEdit*>(target) ? qobject_cast<QLineEdit*>(target)->text() : QString();
    press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(window_->copiedColumn(), copiedColumn);
    QCOMPARE(window_->allCopied(), allCopied);
    QCOMPARE(dialogs_->shown, shown);
    // The editor's own copy and paste did not take the key.
    if (auto* line = qobject_cast<QLineEdit*>(target)) QCOMPARE(line->text(), textBefore);
    QCOMPARE(QApplication::focusWidget(), target);
    QCOMPARE(value(maps::kPort, 1, 0), focus == "cell" ? 2 : 1);
}

// --- open, save, exit, help --------------------------------------------------------------

void TestNoteGrid::openOverTheCurrentMapKeepsWhatTheFileLacks() {
    // An edit in channel 2, which the file below does not mention; it has to survive the opening.
    pickChannel(2);
    selectCell(maps::kTo, 0);
    type("99");
    press(Qt::Key_Enter);

    // Only channel 1's sections, To and Port, and one damaged value.
    QFile file(path("part.txt").replace(".txt", ".map"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 4x does not convert, so note 1 keeps its value. The second section is in small letters, with
    // blanks around key and value, and is read all the same.
    file.write("[Col 1, Chan0]\r\n0=42\r\n1=4x\r\n[col 3, chan0]\r\n 2 = 3 \r\n");
    file.close();
    dialogs_->fileAnswers = {path("part.txt")};  // read as part.map
    // Discard gives up saving, not the edit: the map is not reset before the file is read over it.
    dialogs_->saveAnswers = {notegrid::SaveChoice::Discard};
    action("mnuOpenexistingmapper")->trigger();

    QCOMPARE(dialogs_->shown, QStringList{kSaveUntitled});
    // The name is remembered as it was chosen, though part.map was the file read.
    QCOMPARE(window_->lastMapFileName(), path("part.txt"));
    MapTable expected = MapTable::newMap();
    expected.set(maps::kTo, 1, 0, 99);
    expected.set(maps::kTo, 0, 0, 42);
    expected.set(maps::kPort, 0, 2, 3);
    QCOMPARE(window_->currentMap(), expected);
    pickChannel(1);
    QCOMPARE(shownText(maps::kTo, 0), QString("42"));
    QCOMPARE(shownText(maps::kPort, 2), QString("3"));
}

// A name with no file under it is no error: no box, the map stays, and the name is remembered.
void TestNoteGrid::openOfAMissingFileChangesNothing() {
    dialogs_->fileAnswers = {path("nothing.txt"), std::nullopt};
    action("mnuOpenexistingmapper")->trigger();
    QVERIFY(dialogs_->shown.isEmpty());
    QCOMPARE(window_->currentMap(), MapTable::newMap());
    QCOMPARE(window_->lastMapFileName(), path("nothing.txt"));
    // A cancelled dialog keeps the remembered name; the next dialog is preset to it.
    press(Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(window_->lastMapFileName(), path("nothing.txt"));
    const QString mappers = window_->mappersFolder();
    // Recorded as kind, folder and preset. The folder stays the mappers folder; the preset goes
    // from the pattern to the remembered name.
    QCOMPARE(dialogs_->fileDialogs, QStringList({"open|" + mappers + "|*.map",
                                                 "open|" + mappers + "|" + path("nothing.txt")}));
}

// The question about unsaved changes comes before the file is tried, so after Discard and the
// error the edit must still be there.
void TestNoteGrid::openOfAnUnreadableFileShowsTheErrorAndKeepsTheMap() {
    selectCell(maps::kTo, 1);
    type("8");
    press(Qt::Key_Enter);
    const MapTable before = window_->currentMap();
    QVERIFY(QDir().mkpath(path("folder.map")));  // exists, cannot be read as a file
    dialogs_->fileAnswers = {path("folder.txt")};
    dialogs_->saveAnswers = {notegrid::SaveChoice::Discard};
    action("mnuOpenexistingmapper")->trigger();
    QCOMPARE(dialogs_->shown, QStringList({kSaveUntitled, "error: Cannot open file " +
                                                              path("folder.map") + " (a folder)"}));
    QCOMPARE(window_->currentMap(), before);
    QCOMPARE(window_->lastMapFileName(), path("folder.txt"));
}

// What stands under a map's name but is no map file is refused with the reason, a
// symbolic link to a missing file too: only a name with nothing under it passes without
// a word (at start, that is the new map).
void TestNoteGrid::openOfANameThatIsNoMapFileSaysWhy_data() {
    QTest::addColumn<QString>("kind");  // see testsupport::makeUnreadable; "" nothing
    QTest::addColumn<QString>("reason");
    // Both empty: nothing is made under the name and no box is expected.
    QTest::newRow("nothing there: no box") << ""
                                           << "";
    QTest::newRow("a folder") << "folder"
                              << "a folder";
    // Opening a FIFO for reading normally waits for a writer, which would freeze the window; it
    // has to be recognised first.
    QTest::newRow("a FIFO: refused, not waited on") << "fifo"
                                                    << "not a regular file";
    QTest::newRow("larger than a map may be") << "too large"
                                              << "larger than 64 MiB";
    QTest::newRow("links in a loop") << "link loop"
                                     << "symbolic links in a loop";
    // The link itself exists, so this does not count as an unused name.
    QTest::newRow("a link to a missing file: no new map") << "dangling link"
                                                          << "a link to a file that does not exist";
}

void TestNoteGrid::openOfANameThatIsNoMapFileSaysWhy() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // A kind this system cannot create is skipped; the empty kind creates nothing and so runs
    // anyway.
    if (!kind.isEmpty() && !testsupport::canMakeUnreadable(kind.toStdString())) {
        QSKIP("not on this system");
    }
    // A map with a file of its own is opened first, so that there is a name and a content to lose.
    MapTable opened = MapTable::newMap();
    opened.set(maps::kTo, 0, 60, 72);
    maps::writeMapFile(bytes(path("song.map")), opened);
    dialogs_->fileAnswers = {path("song.map")};
    action("mnuOpenexistingmapper")->trigger();
    QCOMPARE(window_->document().fileName(), path("song.map"));
    if (!kind.isEmpty()) {
        QVERIFY(testsupport::makeUnreadable(kind.toStdString(), bytes(path("x.map"))));
    }

    dialogs_->clear();
    // x.txt is chosen, x.map is tried and named in the message.
    dialogs_->fileAnswers = {path("x.txt")};
    action("mnuOpenexistingmapper")->trigger();

    QCOMPARE(dialogs_->shown, reason.isEmpty() ? QStringList()
                                               : QStringList{"error: Cannot open file " +
                                                             path("x.map") + " (" + reason + ")"});
    // The map open before, its file and its history stay; the name is offered next time.
    QCOMPARE(window_->currentMap(), opened);
    // Two names are kept apart: the document's file, where Save would write, and the last chosen
    // name, which the next dialog offers.
    QCOMPARE(window_->document().fileName(), path("song.map"));
    QCOMPARE(window_->lastMapFileName(), path("x.txt"));
}

// `NoteGrid song.map` (the menu entry's "open with"): the new window opens the map the
// way File, Open does once a name is chosen.
void TestNoteGrid::mapNamedAtStartIsOpenedAndSavedBackThere_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("readable");  // the file holds a map that differs from the new one
    QTest::addColumn<QString>("error");
    QTest::newRow("a map") << "song.map" << true << QString();
    QTest::newRow("another extension") << "song.txt" << true << QString();
    QTest::newRow("missing: the new map") << "new.map" << false << QString();
    QTest::newRow("unreadable: error box, the new map")
        << "folder.map" << false << "error: Cannot open file %1 (a folder)";
}

// openMap is called directly, without a dialog, and has to remember the name like Open does.
void TestNoteGrid::mapNamedAtStartIsOpenedAndSavedBackThere() {
    QFETCH(QString, name);
    QFETCH(bool, readable);
    QFETCH(QString, error);
    MapTable file = MapTable::newMap();
    // Channel index 4 is channel 5, which is picked below to see the values.
    file.set(maps::kTo, 4, 60, 72);
    file.set(maps::kPlusMs, 4, 60, 250);
    if (readable) maps::writeMapFile(bytes(path(name)), file);
    if (!error.isEmpty()) QVERIFY(QDir().mkpath(path(name)));

    window_->openMap(path(name));

    QCOMPARE(dialogs_->shown, error.isEmpty() ? QStringList() : QStringList{error.arg(path(name))});
    QCOMPARE(window_->currentMap(), readable ? file : MapTable::newMap());
    pickChannel(5);
    QCOMPARE(shownText(maps::kTo, 60), readable ? QString("72") : QString("60"));
    // Save offers the name it was started with.
    dialogs_->fileAnswers = {std::nullopt};
    // The dialog is cancelled at once; what counts is the preset it was given.
    action("mnuSavemapper")->trigger();
    QCOMPARE(dialogs_->fileDialogs,
             QStringList{"save|" + window_->mappersFolder() + "|" + path(name)});
}

// Goes through a first save, a save refused at the question and a save over the old file, and
// reads the file on disk after each.
void TestNoteGrid::saveAsksOnlyBeforeReplacingAFile() {
    selectCell(maps::kCtrlNr, 64);
    type("7");
    press(Qt::Key_Enter);
    const QString mappers = window_->mappersFolder();

    // A new name: written at once, no question (song.txt is song.map).
    dialogs_->fileAnswers = {path("song.txt")};
    action("mnuSavemapper")->trigger();
    QCOMPARE(dialogs_->shown, QStringList());
    QVERIFY(QFile::exists(path("song.map")));
    QVERIFY(!QFile::exists(path("song.txt")));
    QCOMPARE(window_->lastMapFileName(), path("song.txt"));
    MapTable saved;
    maps::readMapFile(bytes(path("song.map")), saved);
    QCOMPARE(saved, window_->currentMap());
    // The busy cursor is up for the whole command and gone after it.
    QCOMPARE(dialogs_->cursors, QList<Qt::CursorShape>({Qt::WaitCursor}));
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // The same name again: the file is there now, so the question names it; Cancel
    // leaves the file as it was.
    enter(maps::kCtrlNr, 64, "9");
    dialogs_->clear();
    dialogs_->fileAnswers = {path("song.txt")};
    dialogs_->confirmAnswers = {false};
    action("mnuSavemapper")->trigger();
    QCOMPARE(dialogs_->fileDialogs, QStringList{"save|" + mappers + "|" + path("song.txt")});
    // The question names song.map, the file that would be replaced, though song.txt was chosen.
    QCOMPARE(dialogs_->shown, QStringList{replaceQuestion(path("song.map"))});
    maps::readMapFile(bytes(path("song.map")), saved);
    // The file still has the 7 of the first save; the 9 is in the window alone, hence still
    // unsaved.
    QCOMPARE(saved.get(maps::kCtrlNr, 0, 64), 7);
    QVERIFY(window_->document().isModified());

    // OK replaces it.
    dialogs_->clear();
    dialogs_->fileAnswers = {path("song.txt")};
    dialogs_->confirmAnswers = {true};
    action("mnuSavemapper")->trigger();
    QCOMPARE(dialogs_->shown, QStringList{replaceQuestion(path("song.map"))});
    maps::readMapFile(bytes(path("song.map")), saved);
    QCOMPARE(saved.get(maps::kCtrlNr, 0, 64), 9);
    QVERIFY(!window_->document().isModified());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestNoteGrid::openThenSavePresetsTheOpenedName() {
    MapTable file = MapTable::newMap();
    file.set(maps::kPatch, 9, 36, 0);
    maps::writeMapFile(bytes(path("drums.map")), file);
    dialogs_->fileAnswers = {path("drums.map")};
    action("mnuOpenexistingmapper")->trigger();
    pickChannel(10);
    selectCell(maps::kCtrVal, 36);
    type("64");
    press(Qt::Key_Enter);

    dialogs_->clear();
    dialogs_->fileAnswers = {path("drums.map")};
    dialogs_->confirmAnswers = {true};
    action("mnuSavemapper")->trigger();
    QCOMPARE(dialogs_->fileDialogs,
             QStringList{"save|" + window_->mappersFolder() + "|" + path("drums.map")});
    MapTable saved;
    maps::readMapFile(bytes(path("drums.map")), saved);
    // What was opened plus the one edit is what has to be on disk; Patch 0 of channel 10 must come
    // through unharmed.
    file.set(maps::kCtrVal, 9, 36, 64);
    QCOMPARE(saved, file);
}

// Cancelling Save mapper and cancelling Open treat the remembered name differently: after the
// first it is empty, after a cancelled Open with nothing remembered it is *.map.
void TestNoteGrid::cancelledSaveDialogEmptiesTheRememberedName() {
    const QString mappers = window_->mappersFolder();
    // The open dialog has been used once, with a name it keeps.
    dialogs_->fileAnswers = {path("a.map")};
    // No a.map exists, which Open accepts silently; what matters is that its dialog now knows the
    // name.
    action("mnuOpenexistingmapper")->trigger();

    dialogs_->clear();
    dialogs_->fileAnswers = {std::nullopt};
    action("mnuSavemapper")->trigger();
    QVERIFY(dialogs_->shown.isEmpty());  // no question after a cancelled dialog
    QCOMPARE(window_->lastMapFileName(), QString());
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // The next Open keeps its dialog's own name and remembers "*.map".
    dialogs_->fileAnswers = {std::nullopt};
    action("mnuOpenexistingmapper")->trigger();
    QCOMPARE(window_->lastMapFileName(), QString("*.map"));
    QCOMPARE(dialogs_->fileDialogs, QStringList({"save|" + mappers + "|" + path("a.map"),
                                                 "open|" + mappers + "|" + path("a.map")}));
}

void TestNoteGrid::failedSaveShowsTheErrorAndKeepsTheName_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("asked");  // something stands under the name
    QTest::addColumn<QString>("error");
    // Nothing stands under the name, so there is no question before the attempt fails.
    QTest::newRow("folder missing")
        << "missing/song.txt" << false << "Cannot create file %1missing/song.map.";
    // The question about replacing comes first; the write fails at the folder after OK.
    QTest::newRow("a folder in the way")
        << "folder.map" << true << "Cannot open file %1folder.map (a folder)";
}

// A first successful save gives a name to keep. The failed one afterwards must leave it, show its
// reason, take back the waiting cursor and not touch the folder.
void TestNoteGrid::failedSaveShowsTheErrorAndKeepsTheName() {
    QFETCH(QString, chosen);
    QFETCH(bool, asked);
    QFETCH(QString, error);
    QVERIFY(QDir().mkpath(path("folder.map")));
    dialogs_->fileAnswers = {path("first.map")};
    dialogs_->confirmAnswers = {true};
    action("mnuSavemapper")->trigger();
    QCOMPARE(window_->lastMapFileName(), path("first.map"));

    dialogs_->clear();
    dialogs_->fileAnswers = {path(chosen)};
    dialogs_->confirmAnswers = {true};
    action("mnuSavemapper")->trigger();
    // %1 is the temporary folder with its slash. The message is in the platform's separators, so
    // the expected text is converted as well.
    QStringList shown{"error: " + QDir::toNativeSeparators(error.arg(dir_->path() + "/"))};
    if (asked) shown.prepend(replaceQuestion(path(chosen)));
    QCOMPARE(dialogs_->shown, shown);
    QCOMPARE(window_->lastMapFileName(), path("first.map"));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // A save that replaced the folder by a file would be caught here.
    QVERIFY(QFileInfo(path("folder.map")).isDir());
}

void TestNoteGrid::exitWithNothingUnsavedAsksNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("File, Exit") << "menu";
    QTest::newRow("Ctrl+Q") << "key";
    QTest::newRow("the close box") << "close";
}

// Three ways out that end in the same close; with nothing unsaved none of them may ask.
void TestNoteGrid::exitWithNothingUnsavedAsksNothing() {
    QFETCH(QString, how);
    if (how == "menu")
        action("Exit1")->trigger();
    else if (how == "key")
        press(Qt::Key_Q, Qt::ControlModifier);
    else
        QVERIFY(window_->close());
    QVERIFY(!window_->isVisible());
    QCOMPARE(dialogs_->shown, QStringList());
    QCOMPARE(window_->currentMap(), MapTable::newMap());
}

// Compares the help with its full text. The table has one string per shown line; longer lines are
// written as several literals that the compiler joins.
void TestNoteGrid::helpShowsItsText() {
    const QStringList lines = {
        "This application creates maps to be used with the ORMEL NoteRelay.",
        "",
        "From = Note number to be changed.",
        "To = Note number to be changed to (0 to 127, -1 = none).",
        "Chan = MIDI channel of the note (1 to 16).",
        "Port = Output port of the note (1 to 4).",
        "Vel% = Percentage of the note's velocity (1 to 200).",
        "+MS = Milliseconds the note has to be delayed (0 to 999).",
        "Patch = Program change number to be sent by this note (-1 = none).",
        "Ctrl# = Control number to be sent by this note (7 = Volume, -1 = none).",
        "CtrVal = Control value for the above control number.",
        "",
        "Column-Filler allows for an easy initial value in a column: click a column header, "
        "type the value and click \"Replace\".",
        "",
        "Copy/Paste allows for easy data copy between different channels or maps.",
        "\"Copy Column\" stores a copy of all values from the selected column in the "
        "\"column-copy-buffer\".",
        "\"Paste Column\" replaces all values with the values stored in the "
        "\"column-copy-buffer\".",
        "\"Copy All\" stores a copy of all values from all columns in the \"all-copy-buffer\".",
        "\"Paste All\" replaces all values from all columns with data from the "
        "\"all-copy-buffer\".",
        "",
        "MIDI input: the device NoteGrid listens to (remembered for the next start; one that "
        "is not there is shown as missing). With \"Follow input\" on, each note played there "
        "makes its channel and its row current.",
        "On Channel 10 the notes are named by their General MIDI percussion sounds. The "
        "tooltips of To, Patch and Port name the note, the General MIDI program and the "
        "device that NoteRelay's settings give the port.",
        "",
        "Keys: F1 Help, Ctrl+N New mapper, Ctrl+O Open mapper, Ctrl+S Save, Ctrl+Shift+S Save "
        "mapper, Ctrl+Q Exit, Ctrl+Z Undo, Ctrl+Shift+Z or Ctrl+Y Redo, Ctrl+C Copy Column, "
        "Ctrl+V Paste Column, Ctrl+Alt+C Copy All, Ctrl+Alt+V Paste All. In the grid, Tab and "
        "Shift+Tab move from cell to cell and Ctrl+Tab leaves it.",
        "",
        "NoteRelay plays the maps: its own Help (F1) tells of its MIDI Monitor (Ctrl+M), All "
        "Notes Off (Ctrl+Shift+Space, the panic button), map sets (File, Map Set...) and "
        "Tools, \"Controllers Follow Notes\".",
        "",
        "More explanation may be available in the text files that came with this application.",
    };
    // Counts the entries before comparing: a comma lost between two literals would join two lines
    // without an error.
    QCOMPARE(lines.size(), 28);
    action("mnuHelp")->trigger();
    QCOMPARE(dialogs_->shown, QStringList{"notice: " + lines.join('\n')});
    press(Qt::Key_F1);
    QCOMPARE(dialogs_->shown.size(), 2);
    QCOMPARE(dialogs_->shown.last(), dialogs_->shown.first());
    QCOMPARE(window_->currentMap(), MapTable::newMap());
}

// Help names every key of the menus, beside the item's name.
void TestNoteGrid::helpNamesEveryShortcut() {
    // Ties help and menus together: the keys are taken from the actions, not from a list kept
    // here.
    const QString help = TFormOrmelNoteGrid::helpText();
    int keys = 0;
    for (const QAction* item : window_->findChildren<QAction*>()) {
        const QString name = QString(item->text()).remove('&');
        for (const QKeySequence& key : item->shortcuts()) {
            const QString text = key.toString(QKeySequence::PortableText);
            // The help lists "Ctrl+Shift+Z or Ctrl+Y Redo". Ctrl+Y is followed by the name,
            // Ctrl+Shift+Z by " or ", which is what the second condition lets pass.
            QVERIFY2(help.contains(text + " " + name) || help.contains(text + " or "),
                     qPrintable(text + " " + name));
            ++keys;
        }
    }
    // Twelve commands with a key and a second key for Redo. The count also catches a run in which
    // no shortcuts were found.
    QCOMPARE(keys, 13);
}

// --- unsaved changes ---------------------------------------------------------------------

void TestNoteGrid::closeWithUnsavedChangesAsks_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("fromFile");   // song.map was opened before the edit
    QTest::addColumn<QString>("saveAs");  // the save dialog's answer, if it is shown
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("written");  // the file that now holds the edit
    const int save = int(notegrid::SaveChoice::Save);
    const int discard = int(notegrid::SaveChoice::Discard);
    const int cancel = int(notegrid::SaveChoice::Cancel);
    QTest::newRow("Cancel keeps the window and the edit") << cancel << true << "" << false << "";
    QTest::newRow("Discard closes") << discard << true << "" << true << "";
    QTest::newRow("Save writes the opened file, then closes")
        << save << true << "" << true << "song.map";
    QTest::newRow("Save of an untitled map asks for a name")
        << save << false << "new.txt" << true << "new.map";
    // A cancelled save dialog counts as a cancelled close, though the question itself was answered
    // with Save.
    QTest::newRow("a cancelled save dialog keeps the window") << save << false << "" << false << "";
}

// Closes the window with one unsaved edit and follows the answer through. close() returns true
// exactly when the window goes, and the edit must be either on disk or still marked as unsaved.
void TestNoteGrid::closeWithUnsavedChangesAsks() {
    QFETCH(int, answer);
    QFETCH(bool, fromFile);
    QFETCH(QString, saveAs);
    QFETCH(bool, closes);
    QFETCH(QString, written);
    if (fromFile) {
        maps::writeMapFile(bytes(path("song.map")), MapTable::newMap());
        dialogs_->fileAnswers = {path("song.map")};
        action("mnuOpenexistingmapper")->trigger();
    }
    enter(maps::kTo, 60, "72");
    dialogs_->clear();
    dialogs_->saveAnswers = {notegrid::SaveChoice(answer)};
    // An empty column means the save dialog, if it comes, is cancelled.
    dialogs_->fileAnswers = {saveAs.isEmpty() ? std::nullopt : std::optional(path(saveAs))};
    dialogs_->confirmAnswers = {true};

    QCOMPARE(window_->close(), closes);
    QCOMPARE(window_->isVisible(), !closes);
    QVERIFY(!dialogs_->shown.isEmpty());
    // An opened file is called by its name in the question, a new map untitled.
    QCOMPARE(dialogs_->shown.first(),
             fromFile ? QString("save? Save changes to song.map?") : kSaveUntitled);
    // A save dialog is expected where an untitled map is to be saved; the opened map already has
    // its file.
    QCOMPARE(dialogs_->fileDialogs.size(), !fromFile && answer == 0 ? 1 : 0);
    QCOMPARE(value(maps::kTo, 1, 60), 72);  // the window's map keeps the edit in any case
    if (!written.isEmpty()) {
        MapTable saved;
        maps::readMapFile(bytes(path(written)), saved);
        QCOMPARE(saved.get(maps::kTo, 0, 60), 72);
        QCOMPARE(filesInDir(), QStringList{written});  // written whole, no temporary left
        QVERIFY(!window_->document().isModified());
    } else {
        // Discard does not clear the mark: the window closes with the document still modified.
        QVERIFY(window_->document().isModified());
        if (fromFile) {
            MapTable file;
            maps::readMapFile(bytes(path("song.map")), file);
            QCOMPARE(file, MapTable::newMap());
        }
    }
}

void TestNoteGrid::nothingUnsavedClosesAtOnce_data() {
    QTest::addColumn<QString>("before");
    QTest::newRow("a fresh start") << "";
    QTest::newRow("an edit, then Save") << "save";
    QTest::newRow("an edit, then Undo") << "undo";
    QTest::newRow("typed back to the value it held") << "same";
    QTest::newRow("F2 and Enter, refused") << "refused";
}

// Having typed something does not by itself count as unsaved: an edit undone, typed back to its
// old value or refused leaves the map as it was, and closing asks nothing.
void TestNoteGrid::nothingUnsavedClosesAtOnce() {
    QFETCH(QString, before);
    if (before == "save") {
        enter(maps::kPort, 0, "2");
        dialogs_->fileAnswers = {path("a.map")};
        dialogs_->confirmAnswers = {true};
        action("mnuSavemapper")->trigger();
    } else if (before == "undo") {
        enter(maps::kPort, 0, "2");
        action("mnuUndo")->trigger();
    } else if (before == "same") {
        enter(maps::kTo, 12, "12");  // 1, then 12 again
    } else if (before == "refused") {
        selectCell(maps::kTo, 12);
        press(Qt::Key_F2);
        press(Qt::Key_Enter);
    }
    QVERIFY(!window_->document().isModified());
    // Drops what the steps above recorded, so the checks at the end see the closing alone.
    dialogs_->clear();
    QVERIFY(window_->close());
    QVERIFY(!window_->isVisible());
    QVERIFY(!dialogs_->shown.contains(kSaveUntitled));
    QVERIFY(!dialogs_->shown.contains("save? Save changes to a.map?"));
}

// Exit and the window's closing both lead to the question about changes; it must appear once and
// not once for each.
void TestNoteGrid::exitWithChangesAsksOnce() {
    enter(maps::kTo, 3, "9");
    dialogs_->clear();
    dialogs_->saveAnswers = {notegrid::SaveChoice::Cancel};
    action("Exit1")->trigger();
    QCOMPARE(dialogs_->shown, QStringList{kSaveUntitled});
    QVERIFY(window_->isVisible());

    dialogs_->clear();
    dialogs_->saveAnswers = {notegrid::SaveChoice::Discard};
    // The edit is still there after Cancel, so Ctrl+Q has to ask again.
    press(Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(dialogs_->shown, QStringList{kSaveUntitled});
    QVERIFY(!window_->isVisible());
}

void TestNoteGrid::openAndNewAskFirstWhenThereAreChanges_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("answer");
    // False where the command has to stop at the question, with map and history untouched.
    QTest::addColumn<bool>("goesOn");
    const int save = int(notegrid::SaveChoice::Save);
    const int discard = int(notegrid::SaveChoice::Discard);
    const int cancel = int(notegrid::SaveChoice::Cancel);
    QTest::newRow("Open, Cancel") << "mnuOpenexistingmapper" << cancel << false;
    QTest::newRow("Open, Discard") << "mnuOpenexistingmapper" << discard << true;
    QTest::newRow("Open, Save") << "mnuOpenexistingmapper" << save << true;
    QTest::newRow("New, Cancel") << "mnuNewmapper" << cancel << false;
    QTest::newRow("New, Discard") << "mnuNewmapper" << discard << true;
    QTest::newRow("New, Save") << "mnuNewmapper" << save << true;
}

// Runs Open or New on an edited, untitled map. Cancel must stop before a file dialog appears; Save
// must first write the edit to kept.map; then the map is the opened one or a new one, unmodified.
void TestNoteGrid::openAndNewAskFirstWhenThereAreChanges() {
    QFETCH(QString, command);
    QFETCH(int, answer);
    QFETCH(bool, goesOn);
    const bool open = command == "mnuOpenexistingmapper";
    MapTable other = MapTable::newMap();
    // other.map is written as a complete map, so opening it replaces the edit in channel 2 too.
    other.set(maps::kPort, 0, 0, 4);
    maps::writeMapFile(bytes(path("other.map")), other);
    pickChannel(2);
    enter(maps::kTo, 3, "9");
    const MapTable edited = window_->currentMap();
    dialogs_->clear();
    dialogs_->saveAnswers = {notegrid::SaveChoice(answer)};
    // The save dialog (for Save) comes first, then the open dialog.
    if (answer == int(notegrid::SaveChoice::Save)) dialogs_->fileAnswers << path("kept.map");
    dialogs_->fileAnswers << path("other.map");
    dialogs_->confirmAnswers = {true};
    // action() is given a C string; the Latin-1 copy behind it lives until the whole statement has
    // ended.
    action(command.toLatin1().constData())->trigger();

    // value(0) gives an empty string if no box was shown, where an index into the empty list would
    // be out of range.
    QCOMPARE(dialogs_->shown.value(0), kSaveUntitled);
    if (!goesOn) {
        QCOMPARE(dialogs_->shown.size(), 1);
        QVERIFY(dialogs_->fileDialogs.isEmpty());
        QCOMPARE(window_->currentMap(), edited);
        QVERIFY(window_->document().isModified());
        // Undo still offers the edit, so the history was not restarted.
        QVERIFY(action("mnuUndo")->isEnabled());
        return;
    }
    if (answer == int(notegrid::SaveChoice::Save)) {
        MapTable kept;
        maps::readMapFile(bytes(path("kept.map")), kept);
        QCOMPARE(kept, edited);
    }
    QCOMPARE(window_->currentMap(), open ? other : MapTable::newMap());
    QVERIFY(!window_->document().isModified());
    QCOMPARE(window_->windowTitle(),
             QString("Ormel Note Grid. - ") + (open ? "other.map" : "untitled"));
}

// Follows the star through edit, save, fill, undo and redo. It stands for a difference from the
// saved state: undoing the fill goes back to what was saved and the star goes, redo brings it
// back.
void TestNoteGrid::captionShowsTheFileAndUnsavedChanges() {
    const QString caption = "Ormel Note Grid. - ";
    QCOMPARE(window_->windowTitle(), caption + "untitled");
    enter(maps::kTo, 3, "9");
    QCOMPARE(window_->windowTitle(), caption + "untitled*");
    dialogs_->fileAnswers = {path("song.txt")};
    dialogs_->confirmAnswers = {true};
    action("mnuSavemapper")->trigger();
    QCOMPARE(window_->windowTitle(), caption + "song.map");  // the file written
    pickChannel(7);
    QTest::keyClicks(fillEdit(), "5");
    dialogs_->confirmAnswers = {true};
    QTest::mouseClick(window_->findChild<QPushButton*>("ButColFill"), Qt::LeftButton);
    QCOMPARE(window_->windowTitle(), caption + "song.map*");
    action("mnuUndo")->trigger();
    QCOMPARE(window_->windowTitle(), caption + "song.map");
    action("mnuRedo")->trigger();
    QCOMPARE(window_->windowTitle(), caption + "song.map*");
}

void TestNoteGrid::mapWithANonAsciiNameOpensAndSavesBack() {
    // Written under the name's bytes as both programs convert it; Qt finds it there.
    const QString file = QString::fromUtf8("Str\u00f6me \u66f2.map");
    // The name has one letter from Latin-1 and one character far outside it, so a conversion
    // through a narrow character set would damage it.
    const QString name = path(file);
    MapTable song = MapTable::newMap();
    song.set(maps::kTo, 2, 61, 73);
    // The file layer takes names as bytes, and fileNameBytes makes them from the QString.
    maps::writeMapFile(ui::fileNameBytes(name), song);
    // If the bytes were wrong, the file would be listed under another name.
    QCOMPARE(filesInDir(), QStringList{file});

    window_->openMap(name);
    QCOMPARE(window_->currentMap(), song);
    enter(maps::kVelPercent, 9, "90");
    dialogs_->clear();
    press(Qt::Key_S, Qt::ControlModifier);  // opened: Save writes straight back there
    QCOMPARE(dialogs_->shown, QStringList());
    MapTable back = MapTable::newMap();
    maps::readMapFile(ui::fileNameBytes(name), back);
    QCOMPARE(back, window_->currentMap());
    QCOMPARE(back.get(maps::kVelPercent, 0, 9), 90);
    // A save under differently converted bytes would have left a second file.
    QCOMPARE(filesInDir(), QStringList{file});
}

// Takes Save through its three cases: no file yet, a file known from opening, and a write that
// fails.
void TestNoteGrid::saveWritesStraightToTheFileItCameFrom() {
    // Nothing opened or saved yet: Save runs "Save mapper", with its dialog (and the
    // question, first.map being there).
    enter(maps::kVelPercent, 9, "90");
    maps::writeMapFile(bytes(path("first.map")), MapTable::newMap());
    dialogs_->clear();
    dialogs_->fileAnswers = {path("first.map")};
    dialogs_->confirmAnswers = {true};
    press(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(dialogs_->shown, QStringList{replaceQuestion(path("first.map"))});
    QCOMPARE(dialogs_->fileDialogs.size(), 1);
    QVERIFY(!window_->document().isModified());

    // Opened: Save writes straight back to it, without a dialog or a question.
    MapTable song = MapTable::newMap();
    song.set(maps::kPort, 3, 10, 2);
    maps::writeMapFile(bytes(path("song.map")), song);
    dialogs_->fileAnswers = {path("song.txt")};  // read as song.map
    action("mnuOpenexistingmapper")->trigger();
    pickChannel(4);
    enter(maps::kPort, 10, "3");
    dialogs_->clear();
    press(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(dialogs_->shown.isEmpty());
    QVERIFY(dialogs_->fileDialogs.isEmpty());
    QCOMPARE(dialogs_->cursors, QList<Qt::CursorShape>{});
    MapTable saved;
    maps::readMapFile(bytes(path("song.map")), saved);
    song.set(maps::kPort, 3, 10, 3);
    QCOMPARE(saved, song);
    QVERIFY(!window_->document().isModified());
    // Saving back does not turn the chosen song.txt into song.map in the remembered name.
    QCOMPARE(window_->lastMapFileName(), path("song.txt"));
    QCOMPARE(filesInDir(), QStringList({"first.map", "song.map"}));
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // A failed write says why and keeps the changes unsaved.
    enter(maps::kPort, 11, "4");
    QVERIFY(QFile::remove(path("song.map")));
    // A folder takes the file's place so that the write has to fail, whatever rights the test runs
    // with.
    QVERIFY(QDir().mkpath(path("song.map")));
    dialogs_->clear();
    action("mnuSave")->trigger();
    QCOMPARE(dialogs_->shown.size(), 1);
    // Just the start is compared; the rest of the message is left open.
    QVERIFY(dialogs_->shown.first().startsWith("error: Cannot "));
    QVERIFY(window_->document().isModified());
}

// --- undo and redo ----------------------------------------------------------------------------

void TestNoteGrid::undoTakesBackATypedCellAsOneStepAfterWrongInput() {
    // The keys give 1, 13 and 130. The first two are in range and stored, the third is refused, so
    // 13 is the value the step ends with.
    selectCell(maps::kTo, 61);
    type("130");
    QCOMPARE(dialogs_->shown, QStringList{rangeMessage(-1, 127)});
    QCOMPARE(value(maps::kTo, 1, 61), 13);
    // The caption names the column, the note's number and name, and the channel counted from 1.
    QCOMPARE(action("mnuUndo")->text(), QString("&Undo Edit of To at 61 C#4, Channel 1"));
    QVERIFY(action("mnuUndo")->isEnabled());

    // Undo is called from channel 4 and has to switch back to the channel it changes.
    pickChannel(4);
    press(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(value(maps::kTo, 1, 61), 61);  // one step gives back the 61
    QCOMPARE(window_->shownChannel(), 0);   // shown where it changes
    QCOMPARE(grid()->currentIndex(), cell(maps::kTo, 61));
    QCOMPARE(shownText(maps::kTo, 61), QString("61"));
    QVERIFY(!window_->document().isModified());
    // The accepted 1 did not leave a step of its own, or Undo would still be enabled.
    QVERIFY(!action("mnuUndo")->isEnabled());
    QCOMPARE(action("mnuRedo")->text(), QString("&Redo Edit of To at 61 C#4, Channel 1"));

    press(Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(value(maps::kTo, 1, 61), 13);
    QCOMPARE(shownText(maps::kTo, 61), QString("13"));
    // Undone once more so that Redo's other key, Ctrl+Shift+Z, can be tried as well.
    press(Qt::Key_Z, Qt::ControlModifier);
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(value(maps::kTo, 1, 61), 13);
    QCOMPARE(window_->currentMap().get(maps::kTo, 0, 61), 13);

    // Two cells are two steps.
    enter(maps::kTo, 62, "1");
    action("mnuUndo")->trigger();
    QCOMPARE(value(maps::kTo, 1, 62), 62);
    QCOMPARE(value(maps::kTo, 1, 61), 13);
}

void TestNoteGrid::undoAndRedoOfFillAndPastesShowTheirChannel_data() {
    QTest::addColumn<QString>("command");
    // The text behind Undo and Redo in the menu; Paste All names no column because it covers all
    // of them.
    QTest::addColumn<QString>("step");
    QTest::newRow("Replace") << "ButColFill"
                             << "Replace Vel%, Channel 2";
    QTest::newRow("Paste Column") << "mnuPasteColumn"
                                  << "Paste Column Vel%, Channel 2";
    QTest::newRow("Paste All") << "mnuPasteAll"
                               << "Paste All, Channel 2";
}

// A command that changes a whole column or channel has to come back in one undo. The edit of Chan
// before it is there to show where that undo stops.
void TestNoteGrid::undoAndRedoOfFillAndPastesShowTheirChannel() {
    QFETCH(QString, command);
    QFETCH(QString, step);
    // Both buffers hold channel 1, whose Vel% of note 3 is 150.
    enter(maps::kVelPercent, 3, "150");
    action("mnuCopyColumn")->trigger();
    action("mnuCopyAll")->trigger();
    pickChannel(2);
    enter(maps::kChan, 5, "9");
    selectCell(maps::kVelPercent, 0);
    fillEdit()->setText("77");
    const MapTable before = window_->currentMap();
    dialogs_->confirmAnswers = {true};
    run(command);
    const MapTable after = window_->currentMap();
    // Makes sure the command did something, since before is what the undo is compared with.
    QVERIFY(after != before);
    QCOMPARE(action("mnuUndo")->text(), "&Undo " + step);

    pickChannel(3);
    action("mnuUndo")->trigger();
    // Channel 2 is index 1; channel 3 was in view when Undo was called.
    QCOMPARE(window_->shownChannel(), 1);
    QCOMPARE(window_->currentMap(), before);  // one step, the cell edit before it kept
    QCOMPARE(shownText(maps::kVelPercent, 3), QString("100"));
    QCOMPARE(action("mnuRedo")->text(), "&Redo " + step);
    QCOMPARE(action("mnuUndo")->text(), QString("&Undo Edit of Chan at 5 F-1, Channel 2"));

    pickChannel(5);
    action("mnuRedo")->trigger();
    QCOMPARE(window_->shownChannel(), 1);
    QCOMPARE(window_->currentMap(), after);
    // Replace puts 77 in all notes of Vel%, while both pastes bring channel 1's 150 for note 3.
    QCOMPARE(shownText(maps::kVelPercent, 3), command == "ButColFill" ? "77" : "150");
}

// Open and New empty the history in both directions, while a save leaves Undo available.
void TestNoteGrid::openAndNewStartAFreshHistory() {
    enter(maps::kTo, 3, "9");
    dialogs_->fileAnswers = {path("a.map")};
    dialogs_->confirmAnswers = {true};
    action("mnuSavemapper")->trigger();
    QVERIFY(action("mnuUndo")->isEnabled());  // saving keeps the history

    dialogs_->fileAnswers = {path("a.map")};
    // Gives New a redo step to drop. The undo also takes the map back to the opened state, which
    // is why New has no question to ask.
    action("mnuOpenexistingmapper")->trigger();
    QVERIFY(!action("mnuUndo")->isEnabled());
    QVERIFY(!action("mnuRedo")->isEnabled());

    enter(maps::kTo, 4, "9");
    action("mnuUndo")->trigger();
    QVERIFY(action("mnuRedo")->isEnabled());
    action("mnuNewmapper")->trigger();
    QVERIFY(dialogs_->shown.filter("save?").isEmpty());  // nothing was unsaved
    QVERIFY(!action("mnuUndo")->isEnabled());
    QVERIFY(!action("mnuRedo")->isEnabled());
    QCOMPARE(window_->currentMap(), MapTable::newMap());
    QCOMPARE(window_->windowTitle(), QString("Ormel Note Grid. - untitled"));
}

// Ctrl+Z with the editor open goes to the window. The 12 was stored while typing and is taken back
// as one step, the editor closes without storing its text again, and the 33 waits for the second
// undo.
void TestNoteGrid::undoWhileEditingDropsTheEditorsText() {
    enter(maps::kTo, 5, "33");
    selectCell(maps::kTo, 6);
    type("12");
    press(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!cellEditor());
    QCOMPARE(value(maps::kTo, 1, 6), 6);
    QCOMPARE(value(maps::kTo, 1, 5), 33);
    QVERIFY(dialogs_->shown.isEmpty());
    press(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(window_->currentMap(), MapTable::newMap());
}

// --- the map in view ----------------------------------------------------------------------

void TestNoteGrid::noteNames_data() {
    QTest::addColumn<int>("note");
    QTest::addColumn<QString>("name");
    QTest::newRow("lowest") << 0 << "C-1";
    // Twelve notes make an octave and the count starts at C-1: 60 / 12 = 5, less one gives octave
    // 4.
    QTest::newRow("middle C") << 60 << "C4";
    QTest::newRow("a sharp") << 61 << "C#4";
    // 71 / 12 is still 5, with 11 left over, so B closes octave 4; 72 would be C5.
    QTest::newRow("B before the octave turns") << 71 << "B4";
    // 127 is 10 * 12 + 7: the G of octave 9, the highest MIDI note.
    QTest::newRow("highest") << 127 << "G9";
}

// Checks the name on its own, in the note column behind the number, and in the tooltip of To,
// whose cell keeps showing the number.
void TestNoteGrid::noteNames() {
    QFETCH(int, note);
    QFETCH(QString, name);
    QCOMPARE(notegrid::noteName(note), name);
    QCOMPARE(shownText(0, note), QString::number(note) + " " + name);
    // A To cell's tooltip names the note it plays.
    QCOMPARE(cell(maps::kTo, note).data(Qt::ToolTipRole).toString(), name);
    QCOMPARE(shownText(maps::kTo, note), QString::number(note));  // values stay numbers
    enter(maps::kTo, note, "-1");
    // -1 in To means no note, so there is no name to give.
    QCOMPARE(cell(maps::kTo, note).data(Qt::ToolTipRole).toString(), QString("none"));
    QCOMPARE(grid()->model()->headerData(0, Qt::Horizontal).toString(), QString("From"));
}

// A larger window has to show more rows, up to all 128, and not merely more empty space.
void TestNoteGrid::resizeShowsMoreRows() {
    const auto rowsInView = [this] {
        // rowAt gives -1 below the last row, which happens when all rows fit; the last row is then
        // 127. One is added because both ends count: rows 0 to 9 are ten.
        const int last = grid()->rowAt(grid()->viewport()->height() - 1);
        return (last < 0 ? 127 : last) - grid()->rowAt(0) + 1;
    };
    const int before = rowsInView();
    // There has to be something hidden at first, or growing could not show more.
    QVERIFY2(before < 128, qPrintable(QString::number(before)));
    window_->resize(window_->width() + 100, window_->height() + 200);
    // A resize may take effect later through the event loop, hence the waiting form of the check.
    QTRY_VERIFY(rowsInView() > before);
    QVERIFY(grid()->width() > window_->findChild<QGroupBox*>("GroupBoxColFiller")->width());

    const int rowHeight = grid()->rowHeight(0);
    // Room for all rows, with 200 more for what stands around them.
    window_->resize(window_->width(), 128 * rowHeight + 200);
    QTRY_COMPARE(rowsInView(), 128);
    // The columns share the extra width; every header still reads in full.
    QVERIFY(grid()->columnWidth(maps::kTo) > 30);
}

// A click on a header changes the current column and keeps the row; Replace then fills the column
// clicked.
void TestNoteGrid::headerClickThenReplaceFillsThatColumn() {
    selectCell(maps::kTo, 20);
    QHeaderView* header = grid()->horizontalHeader();
    // Sends a real mouse click to the header, a little inside the section's left edge and halfway
    // up. sectionViewportPosition counts in the same coordinates as the viewport that gets the
    // click.
    const auto clickHeader = [header](int section) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(section) + 4, header->height() / 2));
    };
    clickHeader(maps::kPort);
    QCOMPARE(grid()->currentIndex(), cell(maps::kPort, 20));
    QCOMPARE(window_->selectedColumn(), int(maps::kPort));
    clickHeader(0);  // the note column is never current
    QCOMPARE(grid()->currentIndex(), cell(maps::kPort, 20));

    fillEdit()->setText("3");
    dialogs_->confirmAnswers = {true};
    QTest::mouseClick(window_->findChild<QPushButton*>("ButColFill"), Qt::LeftButton);
    QCOMPARE(dialogs_->shown, QStringList{fillQuestion("Port", 1)});
    MapTable expected = MapTable::newMap();
    for (int note = 0; note < 128; ++note) expected.set(maps::kPort, 0, note, 3);
    QCOMPARE(window_->currentMap(), expected);
}

// --- the real boxes -------------------------------------------------------------------------

void TestNoteGrid::programTitleIsTheProgramsName_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("installed") << "/usr/bin/NoteGrid"
                               << "NoteGrid";
    QTest::newRow("with extension, in capitals") << "C:/Ormel/NOTEGRID.EXE"
                                                 << "NoteGrid";
    QTest::newRow("in lower case") << "./notegrid"
                                   << "NoteGrid";
    QTest::newRow("the other program") << "/usr/bin/noterelay"
                                       << "NoteRelay";
    // Not one of the two programs, so the file's own name is used.
    QTest::newRow("another name as it stands") << "/opt/bin/myGrid"
                                               << "myGrid";
}

void TestNoteGrid::programTitleIsTheProgramsName() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(notegrid::programTitle(path), title);
}

namespace {

// Closes every real message box as soon as it shows, with OK, and records it.
class BoxCloser : public QObject {
public:
    struct Box {
        QString caption;
        QString text;
        QMessageBox::Icon icon;
        int buttons;
    };
    QList<Box> boxes;
    // Can be changed between boxes. The box must have this button, since button() gives null for
    // one that is missing.
    QMessageBox::StandardButton answer = QMessageBox::Ok;

    // Starts polling at once and goes on until the object dies, so one closer serves several
    // boxes. It works because a modal box runs an event loop of its own, in which the timer still
    // fires.
    BoxCloser() {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Covers ticks without a modal widget, with one of another kind, and with a box not
            // yet visible.
            if (!box || !box->isVisible()) return;
            boxes.append(
                {box->windowTitle(), box->text(), box->icon(), int(box->buttons().size())});
            box->button(answer)->click();
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

}  // namespace

// The same refusal that the filler tests check through the fake, here with Qt's own box: caption,
// text, icon and its single button.
void TestNoteGrid::realErrorBoxAppears() {
    notegrid::QtDialogs real(QStringLiteral("NoteGrid"));
    auto window = makeWindow(real, path("real"));
    // Comes after makeWindow because the window is built with the dialogs. The dialogs object is
    // declared first and so is destroyed after the window.
    real.setWindow(window.get());
    window->findChild<QLineEdit*>("EditColFill")->setText("abc");

    // Must exist before the click, which does not return until the box is closed.
    BoxCloser closer;
    QTest::mouseClick(window->findChild<QPushButton*>("ButColFill"), Qt::LeftButton);
    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes[0].caption, QString("NoteGrid"));
    QCOMPARE(closer.boxes[0].text, QString("'abc' is not a valid integer value."));
    QCOMPARE(closer.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(closer.boxes[0].buttons, 1);
    QCOMPARE(window->currentMap(), MapTable::newMap());
}

void TestNoteGrid::realBoxClosesTheEditorAndTheCellShowsTheStoredValue_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("out of range") << int(maps::kChan) << "17"
                                  << "Wrong Input"
                                  << "Value must be between 1 and 16. Please try again."
                                  << "1";
    // The 9 is stored before Backspace empties the text, so the cell keeps 9 and not its original
    // 5.
    QTest::newRow("an emptied cell") << int(maps::kTo) << "9\b"
                                     << "NoteGrid"
                                     << "'' is not a valid integer value."
                                     << "9";
}

// With a real box the focus leaves the window for a while. The test follows what that does to the
// editor, the cell and the keys typed afterwards.
void TestNoteGrid::realBoxClosesTheEditorAndTheCellShowsTheStoredValue() {
    QFETCH(int, column);
    QFETCH(QString, keys);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    notegrid::QtDialogs real(QStringLiteral("NoteGrid"));
    auto window = makeWindow(real, path("real"));
    real.setWindow(window.get());
    auto* grid = window->findChild<MapGrid*>("DrawGridMidiNoteInOut");
    const QModelIndex index = grid->model()->index(5, column);
    grid->setCurrentIndex(index);
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());

    BoxCloser closer;
    type(keys);
    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes[0].caption, caption);
    QCOMPARE(closer.boxes[0].text, text);
    // No editor is left over the cell: it shows what is stored, and keys go to the grid.
    QVERIFY(!grid->cellEditor());
    // The view may drop the editor widget a little later, so it is checked until it is gone.
    QTRY_VERIFY(!grid->indexWidget(index));
    QCOMPARE(index.data().toString(), shown);
    QCOMPARE(QString::number(window->currentMap().get(column, 0, 5)), shown);
    // Back in the window, the keys go to the grid.
    QCOMPARE(window->focusWidget(), static_cast<QWidget*>(grid));
    // The box was the active window. Without activating this one again, the key below would have
    // no receiver.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid));
    type("4");
    QCOMPARE(window->currentMap().get(column, 0, 5), 4);
}

// Closes the window twice: Cancel keeps it open, Discard lets it go without saving.
void TestNoteGrid::realSaveQuestionOffersSaveDiscardAndCancel() {
    notegrid::QtDialogs real(QStringLiteral("NoteGrid"));
    auto window = makeWindow(real, path("real"));
    real.setWindow(window.get());
    auto* grid = window->findChild<MapGrid*>("DrawGridMidiNoteInOut");
    grid->setCurrentIndex(grid->model()->index(5, maps::kTo));
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    type("7");
    QCOMPARE(window->currentMap().get(maps::kTo, 0, 5), 7);

    BoxCloser closer;
    closer.answer = QMessageBox::Cancel;
    QVERIFY(!window->close());
    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes[0].caption, QString("NoteGrid"));
    QCOMPARE(closer.boxes[0].text, QString("Save changes to untitled?"));
    QCOMPARE(closer.boxes[0].buttons, 3);
    QVERIFY(window->isVisible());

    closer.answer = QMessageBox::Discard;
    QVERIFY(window->close());
    QCOMPARE(closer.boxes.size(), 2);
    QVERIFY(!window->isVisible());
}

void TestNoteGrid::realFileDialogsOfferMapFilesAndTakeAnyName_data() {
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("startFolder");  // relative to the temporary folder
    QTest::addColumn<QString>("nameShown");    // in the name box when the dialog opens
    QTest::addColumn<QStringList>("typed");    // into the name box, then OK, each time
    QTest::addColumn<QStringList>("filters");  // the dialog's filter each time
    // The open dialog takes a name that does not exist; the save dialog takes an existing
    // one without a question of its own.
    QTest::newRow("open, the pattern") << false << "*.map"
                                       << "Mappers"
                                       << "" << QStringList{"new.txt"} << QStringList{"*.map"};
    // The temporary folder is put in for %1 by the test. A preset with a folder opens the dialog
    // there, not in Mappers, and puts the bare name in the box.
    QTest::newRow("open, a chosen name elsewhere")
        << false << "%1other/x.map"
        << "other"
        << "x.map" << QStringList{"new.txt"} << QStringList{"*.map"};
    // old.map is created in the start folder by the test. Qt's own question about overwriting has
    // to stay away, as the window asks its own.
    QTest::newRow("save over an existing file asks nothing")
        << true << "*.map"
        << "Mappers"
        << "" << QStringList{"old.map"} << QStringList{"*.map"};
    // *.txt is taken as a filter, not as a name, and the dialog stays open; new.txt then ends it.
    // So two names are typed and two filters seen.
    QTest::newRow("a typed pattern filters the list")
        << true << "*.map"
        << "Mappers"
        << "" << QStringList{"*.txt", "new.txt"} << QStringList{"*.map", "*.txt"};
}

// Opens Qt's dialog for real and plays the user from a timer, since openFile and saveFile do not
// return while it is up. A visit of the timer notes the filter, types the next name and accepts.
void TestNoteGrid::realFileDialogsOfferMapFilesAndTakeAnyName() {
    QFETCH(bool, save);
    QFETCH(QString, preset);
    QFETCH(QString, startFolder);
    QFETCH(QString, nameShown);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, filters);
    const QString root = dir_->path() + "/";
    QVERIFY(QDir().mkpath(root + "Mappers"));
    QVERIFY(QDir().mkpath(root + "other"));
    QFile existing(root + startFolder + "/old.map");
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();

    notegrid::QtDialogs real(QStringLiteral("NoteGrid"));
    QStringList filtersSeen;
    QString folder;
    QString presetShown;
    // A copy to take names from; typed is still needed for the last comparison.
    QStringList toType = typed;
    int otherBoxes = 0;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            // All names are typed and the dialog is closing; another visit would record a filter
            // too many.
            if (toType.isEmpty()) return;
            filtersSeen << dialog->nameFilters().join(';');
            // Taken at the first visit alone, before typing can change it.
            if (filtersSeen.size() == 1) folder = dialog->directory().absolutePath();
            // fileNameEdit is the object name inside Qt's own, non-native file dialog.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(name);
            if (filtersSeen.size() == 1) presetShown = name->text();
            name->setText(toType.takeFirst());
            // QFileDialog's accept is protected, QDialog's is public; being virtual, the call
            // still reaches the file dialog's.
            static_cast<QDialog*>(dialog)->accept();  // as the dialog's own button does
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // An unexpected box would block the test for good, so it is dismissed and counted as a
            // failure.
            ++otherBoxes;
            box->reject();
        }
    });
    poll.start();
    const std::optional<QString> chosen =
        save ? real.saveFile(root + "Mappers", QString(preset).replace("%1", root))
             : real.openFile(root + "Mappers", QString(preset).replace("%1", root));
    poll.stop();
    QCOMPARE(filtersSeen, filters);
    QCOMPARE(folder, root + startFolder);
    QCOMPARE(presetShown, nameShown);
    QVERIFY(chosen);
    // new.txt comes back as typed, in the folder the dialog showed; turning it into a .map name is
    // not the dialog's job.
    QCOMPARE(*chosen, QDir::toNativeSeparators(root + startFolder + "/" + typed.last()));
    QCOMPARE(otherBoxes, 0);
}

// Expands to a main with a QApplication that runs the slots. The .moc below is needed because the
// Q_OBJECT class is in this .cpp file; BoxCloser connects a lambda and does without Q_OBJECT.
QTEST_MAIN(TestNoteGrid)
#include "test_notegrid.moc"
