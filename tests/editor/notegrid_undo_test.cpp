// NoteGrid's Undo and Redo, driven through its real menus and keys: a typed cell, the
// filler and the pastes are a step each, shown on their channel; Open and New start
// afresh. Boxes are answered by FakePrompts.

#include <QtTest>

#include "editor/map_document.h"
#include "maps/map_table.h"
#include "notegrid_fixture.h"

using maps::MapTable;
using namespace notegridtest;

// Drives NoteGrid's undo history from outside: each test edits through keys, the filler or the
// paste commands, triggers undo or redo, and compares the map, the shown channel and the action
// captions. Answers to boxes are queued on prompts_ before the command that asks for them.
// Channels count from 1 in pickChannel and value, but from 0 in shownChannel and in the map's get.
class NoteGridUndoTest : public NoteGridFixture {
    Q_OBJECT

private slots:
    void undoTakesBackATypedCellAsOneStepAfterWrongInput();
    void undoAndRedoOfFillAndPastesShowTheirChannel_data();
    void undoAndRedoOfFillAndPastesShowTheirChannel();
    void openAndNewStartAFreshHistory();
    void undoWhileEditingDropsTheEditorsText();
};

// The keys of 130 pass through 1 and 13, both in range, before 130 is refused, so 13 stays stored.
// Undo has to give back 61 and not 1, which shows that the accepted values of one edit form a
// single step.
void NoteGridUndoTest::undoTakesBackATypedCellAsOneStepAfterWrongInput() {
    selectCell(maps::kTo, 61);
    type("130");
    QCOMPARE(prompts_->shown, QStringList{rangeMessage(-1, 127)});
    QCOMPARE(value(maps::kTo, 1, 61), 13);
    QCOMPARE(action("mnuUndo")->text(), QString("&Undo Edit of To at 61 C#4, Channel 1"));
    QVERIFY(action("mnuUndo")->isEnabled());

    // Channel 4 is put in view so that the undo has to bring channel 1 back by itself.
    pickChannel(4);
    press(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(value(maps::kTo, 1, 61), 61);  // one step gives back the 61
    QCOMPARE(window_->shownChannel(), 0);   // shown where it changes
    QCOMPARE(grid()->currentIndex(), cell(maps::kTo, 61));
    QCOMPARE(shownText(maps::kTo, 61), QString("61"));
    QVERIFY(!window_->document().isModified());
    QVERIFY(!action("mnuUndo")->isEnabled());
    QCOMPARE(action("mnuRedo")->text(), QString("&Redo Edit of To at 61 C#4, Channel 1"));

    press(Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(value(maps::kTo, 1, 61), 13);
    QCOMPARE(shownText(maps::kTo, 61), QString("13"));
    press(Qt::Key_Z, Qt::ControlModifier);
    // Ctrl+Shift+Z is Redo's other key; Ctrl+Y was tried above.
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(value(maps::kTo, 1, 61), 13);
    QCOMPARE(window_->currentMap().get(maps::kTo, 0, 61), 13);

    // Two cells are two steps.
    enter(maps::kTo, 62, "1");
    action("mnuUndo")->trigger();
    QCOMPARE(value(maps::kTo, 1, 62), 62);
    QCOMPARE(value(maps::kTo, 1, 61), 13);
}

void NoteGridUndoTest::undoAndRedoOfFillAndPastesShowTheirChannel_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("step");
    QTest::newRow("Replace") << "ButColFill"
                             << "Replace Vel%, Channel 2";
    QTest::newRow("Paste Column") << "mnuPasteColumn"
                                  << "Paste Column Vel%, Channel 2";
    QTest::newRow("Paste All") << "mnuPasteAll"
                               << "Paste All, Channel 2";
}

void NoteGridUndoTest::undoAndRedoOfFillAndPastesShowTheirChannel() {
    QFETCH(QString, command);
    QFETCH(QString, step);
    // Both buffers hold channel 1, whose Vel% of note 3 is 150.
    enter(maps::kVelPercent, 3, "150");
    action("mnuCopyColumn")->trigger();
    action("mnuCopyAll")->trigger();
    pickChannel(2);
    // This edit in channel 2 is an older step that undoing the command must not reach.
    enter(maps::kChan, 5, "9");
    selectCell(maps::kVelPercent, 0);
    // Replace writes 77; the two pastes take their values from the buffers and leave this text
    // unused.
    fillEdit()->setText("77");
    const MapTable before = window_->currentMap();
    prompts_->confirmAnswers = {true};
    run(command);
    const MapTable after = window_->currentMap();
    // Without a real change, the comparison with before after the undo would prove nothing.
    QVERIFY(after != before);
    QCOMPARE(action("mnuUndo")->text(), "&Undo " + step);

    pickChannel(3);
    action("mnuUndo")->trigger();
    QCOMPARE(window_->shownChannel(), 1);
    QCOMPARE(window_->currentMap(), before);  // one step, the cell edit before it kept
    QCOMPARE(shownText(maps::kVelPercent, 3), QString("100"));
    QCOMPARE(action("mnuRedo")->text(), "&Redo " + step);
    QCOMPARE(action("mnuUndo")->text(), QString("&Undo Edit of Chan at 5 F-1, Channel 2"));

    pickChannel(5);
    action("mnuRedo")->trigger();
    QCOMPARE(window_->shownChannel(), 1);
    QCOMPARE(window_->currentMap(), after);
    QCOMPARE(shownText(maps::kVelPercent, 3), command == "ButColFill" ? "77" : "150");
}

void NoteGridUndoTest::openAndNewStartAFreshHistory() {
    enter(maps::kTo, 3, "9");
    prompts_->fileAnswers = {path("a.map")};
    prompts_->confirmAnswers = {true};
    action("mnuSavemapper")->trigger();
    QVERIFY(action("mnuUndo")->isEnabled());  // saving keeps the history

    prompts_->fileAnswers = {path("a.map")};
    action("mnuOpenexistingmapper")->trigger();
    QVERIFY(!action("mnuUndo")->isEnabled());
    QVERIFY(!action("mnuRedo")->isEnabled());

    // Undoing the one edit since the open leaves the map unmodified with a redo step pending: New
    // asks nothing, yet has to drop that step.
    enter(maps::kTo, 4, "9");
    action("mnuUndo")->trigger();
    QVERIFY(action("mnuRedo")->isEnabled());
    action("mnuNewmapper")->trigger();
    QVERIFY(prompts_->shown.filter("save?").isEmpty());  // nothing was unsaved
    QVERIFY(!action("mnuUndo")->isEnabled());
    QVERIFY(!action("mnuRedo")->isEnabled());
    QCOMPARE(window_->currentMap(), MapTable::newMap());
    QCOMPARE(window_->windowTitle(), QString("Ormel Note Grid. - untitled"));
}

// Typed text is stored while the editor is still open, so 12 is already in note 6 when Ctrl+Z
// comes. The first undo closes the editor and gives back 6; note 5's 33 is a step of its own and
// goes with the second.
void NoteGridUndoTest::undoWhileEditingDropsTheEditorsText() {
    enter(maps::kTo, 5, "33");
    selectCell(maps::kTo, 6);
    type("12");
    press(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!cellEditor());
    QCOMPARE(value(maps::kTo, 1, 6), 6);
    QCOMPARE(value(maps::kTo, 1, 5), 33);
    QVERIFY(prompts_->shown.isEmpty());
    press(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(window_->currentMap(), MapTable::newMap());
}

QTEST_MAIN(NoteGridUndoTest)
#include "notegrid_undo_test.moc"
