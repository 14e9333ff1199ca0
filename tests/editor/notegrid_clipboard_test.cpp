// NoteGrid's copy buffers, driven through its real menus: Copy and Paste Column, Copy
// and Paste All, the question before a buffer or a channel is replaced, and what
// Cancel leaves. Boxes are answered by FakePrompts.

#include <QFile>
#include <QtTest>

#include "maps/map_file.h"
#include "maps/map_table.h"
#include "notegrid_fixture.h"

using maps::MapTable;
using namespace notegridtest;

// Channels count from 1 in pickChannel() and value() but from 0 in MapTable, so channel 2 on
// screen is index 1 in an expected map. Whole maps are compared where possible, which also catches
// a change in a cell the test did not touch.
class NoteGridClipboardTest : public NoteGridFixture {
    Q_OBJECT

private slots:
    void pasteBeforeAnyCopyShowsTheNotice();
    void pasteColumnTargetsTheCopiedColumnInTheShownChannel();
    void secondCopyAsksBeforeReplacingTheBuffer();
    void copyAllCarriesAChannelAcrossAnOpen();
    void cancelAtEveryConfirmationChangesNothing_data();
    void cancelAtEveryConfirmationChangesNothing();
};

void NoteGridClipboardTest::pasteBeforeAnyCopyShowsTheNotice() {
    // Two empty buffers, the column's and the channel's, give one notice each, and no question
    // comes first.
    action("mnuPasteColumn")->trigger();
    action("mnuPasteAll")->trigger();
    QCOMPARE(prompts_->shown, QStringList({kNothingCopied, kNothingCopied}));
    QCOMPARE(window_->currentMap(), MapTable::newMap());
}

void NoteGridClipboardTest::pasteColumnTargetsTheCopiedColumnInTheShownChannel() {
    selectCell(maps::kVelPercent, 3);
    type("150");
    press(Qt::Key_Enter);
    action("mnuCopyColumn")->trigger();
    QVERIFY(prompts_->shown.isEmpty());  // the first copy asks nothing
    QCOMPARE(window_->copiedColumn(), int(maps::kVelPercent));

    // The selection moves to To before the paste, which shows that the target is the column that
    // was copied and not the one now selected.
    selectCell(maps::kTo, 0);
    pickChannel(2);
    prompts_->confirmAnswers = {true};
    action("mnuPasteColumn")->trigger();
    QCOMPARE(prompts_->shown, QStringList{kPasteColumnQuestion});
    QCOMPARE(value(maps::kVelPercent, 2, 3), 150);
    QCOMPARE(shownText(maps::kVelPercent, 3), QString("150"));

    MapTable expected = MapTable::newMap();
    // Index 0 is channel 1 with the typed value, index 1 is channel 2 with the pasted one; the
    // rest stays as in a new map.
    expected.set(maps::kVelPercent, 0, 3, 150);
    expected.set(maps::kVelPercent, 1, 3, 150);
    QCOMPARE(window_->currentMap(), expected);

    // The buffer keeps its content and pastes again.
    pickChannel(4);
    prompts_->confirmAnswers = {true};
    action("mnuPasteColumn")->trigger();
    QCOMPARE(value(maps::kVelPercent, 4, 3), 150);
}

void NoteGridClipboardTest::secondCopyAsksBeforeReplacingTheBuffer() {
    selectCell(maps::kPlusMs, 0);
    type("20");
    press(Qt::Key_Enter);
    action("mnuCopyColumn")->trigger();
    // Copy All asks nothing here although a column was just copied, because the two buffers are
    // filled and asked about separately.
    action("mnuCopyAll")->trigger();
    QVERIFY(prompts_->shown.isEmpty());

    selectCell(maps::kPatch, 0);
    type("9");
    press(Qt::Key_Enter);
    // Both buffers are in use now, so each copy takes one of these answers.
    prompts_->confirmAnswers = {true, true};
    action("mnuCopyColumn")->trigger();
    action("mnuCopyAll")->trigger();
    QCOMPARE(prompts_->shown, QStringList({kBufferQuestion, kBufferQuestion}));
    QCOMPARE(window_->copiedColumn(), int(maps::kPatch));

    pickChannel(2);
    prompts_->confirmAnswers = {true, true};
    action("mnuPasteColumn")->trigger();
    QCOMPARE(value(maps::kPatch, 2, 0), 9);
    QCOMPARE(value(maps::kPlusMs, 2, 0), 0);  // the column buffer was replaced
    pickChannel(3);
    action("mnuPasteAll")->trigger();
    // The second Copy All ran after both edits, so the channel buffer carries Patch 9 as well as
    // +MS 20, while the column buffer holds Patch alone.
    QCOMPARE(value(maps::kPatch, 3, 0), 9);
    QCOMPARE(value(maps::kPlusMs, 3, 0), 20);
    QCOMPARE(value(maps::kChan, 3, 0), 1);  // all columns of channel 1, Chan included
}

void NoteGridClipboardTest::copyAllCarriesAChannelAcrossAnOpen() {
    pickChannel(3);
    selectCell(maps::kTo, 40);
    type("-1");
    press(Qt::Key_Enter);
    action("mnuCopyAll")->trigger();

    MapTable other = MapTable::newMap();
    for (int channel = 0; channel < 16; ++channel)
        for (int note = 0; note < 128; ++note) other.set(maps::kVelPercent, channel, note, 50);
    maps::writeMapFile(bytes(path("other.map")), other);
    prompts_->fileAnswers = {path("other.map")};
    // The typed -1 left the untitled map changed, so opening another asks about saving first;
    // Discard lets the open go on.
    prompts_->saveAnswers = {ui::SaveChoice::Discard};
    action("mnuOpenexistingmapper")->trigger();
    QCOMPARE(window_->currentMap(), other);
    QCOMPARE(prompts_->shown, QStringList{kSaveUntitled});
    // Empties the record, so that the next comparison sees the paste question by itself.
    prompts_->clear();

    pickChannel(5);
    prompts_->confirmAnswers = {true};
    action("mnuPasteAll")->trigger();
    QCOMPARE(prompts_->shown, QStringList{kPasteAllQuestion});

    MapTable expected = other;
    // Rebuilds the copied channel: a new map whose channel 3 (index 2) has To -1 at note 40. Its
    // columns 1 to 8 then replace those of channel 5 (index 4) in the opened map, and the other
    // channels keep their Vel% of 50.
    MapTable first = MapTable::newMap();
    first.set(maps::kTo, 2, 40, -1);
    for (int column = 1; column <= 8; ++column)
        for (int note = 0; note < 128; ++note)
            expected.set(column, 4, note, first.get(column, 2, note));
    QCOMPARE(window_->currentMap(), expected);
    // Chan is pasted like the other columns, so channel 5 now shows the 3 of its source.
    QCOMPARE(shownText(maps::kChan, 0), QString("3"));
    QCOMPARE(shownText(maps::kTo, 40), QString("-1"));
}

void NoteGridClipboardTest::cancelAtEveryConfirmationChangesNothing_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("question");
    QTest::newRow("Replace") << "ButColFill" << fillQuestion("To", 2);
    QTest::newRow("Copy Column again") << "mnuCopyColumn" << kBufferQuestion;
    QTest::newRow("Paste Column") << "mnuPasteColumn" << kPasteColumnQuestion;
    QTest::newRow("Copy All again") << "mnuCopyAll" << kBufferQuestion;
    QTest::newRow("Paste All") << "mnuPasteAll" << kPasteAllQuestion;
    QTest::newRow("Exit with changes") << "Exit1" << kSaveUntitled;
}

void NoteGridClipboardTest::cancelAtEveryConfirmationChangesNothing() {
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
    selectCell(maps::kTo, 0);
    fillEdit()->setText("2");
    const MapTable before = window_->currentMap();
    const QString nameBefore = window_->lastMapFileName();
    // Drops the boxes of the preparation, so that the list checked below holds just the question
    // of the command under test.
    prompts_->clear();
    // A file name lies ready in case a save goes ahead in spite of the Cancel; the check for
    // never.map would then catch it.
    prompts_->fileAnswers = {path("never.map")};
    prompts_->confirmAnswers = {false};

    run(command);

    QCOMPARE(prompts_->shown, QStringList{question});
    QCOMPARE(window_->currentMap(), before);
    QCOMPARE(window_->lastMapFileName(), nameBefore);
    QVERIFY(!QFile::exists(path("never.map")));
    QVERIFY(window_->isVisible());
    // No override cursor may stay behind when a command is broken off.
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // The buffers still hold channel 1: paste them into channel 4 and look.
    pickChannel(4);
    prompts_->confirmAnswers = {true, true};
    action("mnuPasteColumn")->trigger();
    action("mnuPasteAll")->trigger();
    // The refused second copies left both records alone: the column is still Port and the channel
    // still 1, although To and channel 2 were showing when the command ran.
    QCOMPARE(window_->copiedColumn(), int(maps::kPort));
    QCOMPARE(window_->allCopied(), 1);
    QCOMPARE(value(maps::kPort, 4, 0), 3);
    // Channel 4 of a new map has Chan 4, so a 1 here can only have come with the paste.
    QCOMPARE(value(maps::kChan, 4, 0), 1);
}

QTEST_MAIN(NoteGridClipboardTest)
#include "notegrid_clipboard_test.moc"
