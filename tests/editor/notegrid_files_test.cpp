// NoteGrid's files, driven through its real menus and keys: New, Open, Save and Save
// mapper, the question before a file is replaced and the one before unsaved changes
// are lost, Exit and the close box, the caption. The file dialogs and boxes are
// answered by FakePrompts; the maps are written in a temporary folder.

#include <QFile>
#include <QtTest>
#include <optional>

#include "editor/map_document.h"
#include "maps/map_file.h"
#include "maps/map_table.h"
#include "notegrid_fixture.h"
#include "tests/support/unreadable_files.h"
#include "ui/desktop_files.h"

using maps::MapTable;
using namespace notegridtest;

// Each test queues answers in prompts_, runs a command by menu action, shortcut or direct call,
// and then compares the boxes and dialogs recorded there with the window's map, document state and
// the files on disk. The answers must be queued before the command runs, because the dialogs ask
// for them while it is under way. Where a test has several steps, prompts_->clear() usually
// separates them, so that a list comparison covers just the latest step. Channels are picked from
// 1 but indexed from 0 in MapTable, so pickChannel(2) goes with index 1.
class NoteGridFilesTest : public NoteGridFixture {
    Q_OBJECT

private slots:
    void openOverTheCurrentMapKeepsWhatTheFileLacks();
    void openOfAMissingFileChangesNothing();
    void openOfAnUnreadableFileShowsTheErrorAndKeepsTheMap();
    // Qt Test pairs a slot with the one of the same name plus "_data": that one fills the table,
    // then the test runs once for each row. Renaming one of the two without the other breaks the
    // pair, and QFETCH then finds no data.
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

    void closeWithUnsavedChangesAsks_data();
    void closeWithUnsavedChangesAsks();
    void nothingUnsavedClosesAtOnce_data();
    void nothingUnsavedClosesAtOnce();
    void exitWithChangesAsksOnce();
    void openAndNewAskFirstWhenThereAreChanges_data();
    void openAndNewAskFirstWhenThereAreChanges();
    void captionShowsTheFileAndUnsavedChanges();
    void mapWithANonAsciiNameOpensAndSavesBack();
    void saveWritesStraightToTheFileItCameFrom();
};

// --- open, save, exit ----------------------------------------------------------------

void NoteGridFilesTest::openOverTheCurrentMapKeepsWhatTheFileLacks() {
    // The edit goes to channel 2, which the file below doesn't mention, so it shows whether an
    // open resets what the file leaves out.
    pickChannel(2);
    selectCell(maps::kTo, 0);
    type("99");
    press(Qt::Key_Enter);

    // Only channel 1's sections, To and Port, and one damaged value.
    QFile file(path("part.txt").replace(".txt", ".map"));
    // The sections differ in case and the last line has spaces around key and value, yet both
    // valid entries must be read. "Col 1, Chan0" lands in kTo and "col 3, chan0" in kPort. The
    // entry 1=4x is not a number, so note 1 has to keep the value it had.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Col 1, Chan0]\r\n0=42\r\n1=4x\r\n[col 3, chan0]\r\n 2 = 3 \r\n");
    file.close();
    prompts_->fileAnswers = {path("part.txt")};  // read as part.map
    // Discard gives up saving the edit; it does not take it out of the map. That is why 99 is
    // still expected after the open.
    prompts_->saveAnswers = {ui::SaveChoice::Discard};
    action("mnuOpenexistingmapper")->trigger();

    QCOMPARE(prompts_->shown, QStringList{kSaveUntitled});
    QCOMPARE(window_->lastMapFileName(), path("part.txt"));
    // The expected map is a new map plus three values: 99 from the edit, 42 and 3 from the file.
    // Comparing whole tables also proves that the damaged entry changed nothing.
    MapTable expected = MapTable::newMap();
    expected.set(maps::kTo, 1, 0, 99);
    expected.set(maps::kTo, 0, 0, 42);
    expected.set(maps::kPort, 0, 2, 3);
    QCOMPARE(window_->currentMap(), expected);
    pickChannel(1);
    QCOMPARE(shownText(maps::kTo, 0), QString("42"));
    QCOMPARE(shownText(maps::kPort, 2), QString("3"));
}

void NoteGridFilesTest::openOfAMissingFileChangesNothing() {
    // Two answers for two dialogs: the menu command takes the first, and the Ctrl+O further down
    // takes the empty one, which stands for Cancel.
    prompts_->fileAnswers = {path("nothing.txt"), std::nullopt};
    action("mnuOpenexistingmapper")->trigger();
    QVERIFY(prompts_->shown.isEmpty());
    QCOMPARE(window_->currentMap(), MapTable::newMap());
    // The name is remembered although nothing was read, and with the extension as typed.
    QCOMPARE(window_->lastMapFileName(), path("nothing.txt"));
    // A cancelled dialog keeps the remembered name; the next dialog is preset to it.
    press(Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(window_->lastMapFileName(), path("nothing.txt"));
    const QString mappers = window_->mappersFolder();
    // The first dialog starts from the "*.map" pattern, the second from the name chosen in the
    // first.
    QCOMPARE(prompts_->fileDialogs, QStringList({"open|" + mappers + "|*.map",
                                                 "open|" + mappers + "|" + path("nothing.txt")}));
}

void NoteGridFilesTest::openOfAnUnreadableFileShowsTheErrorAndKeepsTheMap() {
    // An edit makes the map differ from a new one, so a failed open that reset the map would be
    // noticed.
    selectCell(maps::kTo, 1);
    type("8");
    press(Qt::Key_Enter);
    const MapTable before = window_->currentMap();
    QVERIFY(QDir().mkpath(path("folder.map")));  // exists, cannot be read as a file
    prompts_->fileAnswers = {path("folder.txt")};
    prompts_->saveAnswers = {ui::SaveChoice::Discard};
    action("mnuOpenexistingmapper")->trigger();
    // The order matters: the question about unsaved changes comes before the file is tried, so the
    // user has already answered Discard when the error appears. The map must survive even then.
    QCOMPARE(prompts_->shown, QStringList({kSaveUntitled, "error: Cannot open file " +
                                                              path("folder.map") + " (a folder)"}));
    QCOMPARE(window_->currentMap(), before);
    QCOMPARE(window_->lastMapFileName(), path("folder.txt"));
}

// What stands under a map's name but is no map file is refused with the reason, a
// symbolic link to a missing file too: only a name with nothing under it passes without
// a word (at start, that is the new map).
void NoteGridFilesTest::openOfANameThatIsNoMapFileSaysWhy_data() {
    QTest::addColumn<QString>("kind");  // see testsupport::makeUnreadable; "" nothing
    QTest::addColumn<QString>("reason");
    QTest::newRow("nothing there: no box") << ""
                                           << "";
    QTest::newRow("a folder") << "folder"
                              << "a folder";
    QTest::newRow("a FIFO: refused, not waited on") << "fifo"
                                                    << "not a regular file";
    QTest::newRow("larger than a map may be") << "too large"
                                              << "larger than 64 MiB";
    QTest::newRow("links in a loop") << "link loop"
                                     << "symbolic links in a loop";
    QTest::newRow("a link to a missing file: no new map") << "dangling link"
                                                          << "a link to a file that does not exist";
}

// A known map is opened first, so that the refused open has a file name and contents it could
// wrongly replace. Then the obstacle is put at x.map while the dialog answers x.txt, which also
// checks that the error names the path really tried.
void NoteGridFilesTest::openOfANameThatIsNoMapFileSaysWhy() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // Some kinds of obstacle can't be made on each system; such a row is skipped rather than
    // failed. The empty kind needs no obstacle, so it always runs.
    if (!kind.isEmpty() && !testsupport::canMakeUnreadable(kind.toStdString())) {
        QSKIP("not on this system");
    }
    MapTable opened = MapTable::newMap();
    opened.set(maps::kTo, 0, 60, 72);
    maps::writeMapFile(bytes(path("song.map")), opened);
    prompts_->fileAnswers = {path("song.map")};
    action("mnuOpenexistingmapper")->trigger();
    QCOMPARE(window_->document().fileName(), path("song.map"));
    if (!kind.isEmpty()) {
        QVERIFY(testsupport::makeUnreadable(kind.toStdString(), bytes(path("x.map"))));
    }

    prompts_->clear();
    prompts_->fileAnswers = {path("x.txt")};
    action("mnuOpenexistingmapper")->trigger();

    QCOMPARE(prompts_->shown, reason.isEmpty() ? QStringList()
                                               : QStringList{"error: Cannot open file " +
                                                             path("x.map") + " (" + reason + ")"});
    // The map open before, its file and its history stay; the name is offered next time.
    QCOMPARE(window_->currentMap(), opened);
    // Two names are kept apart here: the document still belongs to song.map, where its changes
    // would be saved, while the name for the next dialog has moved on to x.txt.
    QCOMPARE(window_->document().fileName(), path("song.map"));
    QCOMPARE(window_->lastMapFileName(), path("x.txt"));
}

// `NoteGrid song.map` (the menu entry's "open with"): the new window opens the map the
// way File, Open does once a name is chosen.
void NoteGridFilesTest::mapNamedAtStartIsOpenedAndSavedBackThere_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("readable");  // the file holds a map that differs from the new one
    QTest::addColumn<QString>("error");
    QTest::newRow("a map") << "song.map" << true << QString();
    // A name given at start is used as it stands: the row puts the map in song.txt itself. A name
    // from the open dialog is treated differently, part.txt being read as part.map.
    QTest::newRow("another extension") << "song.txt" << true << QString();
    QTest::newRow("missing: the new map") << "new.map" << false << QString();
    QTest::newRow("unreadable: error box, the new map")
        << "folder.map" << false << "error: Cannot open file %1 (a folder)";
}

// Calls openMap directly in place of a real start with an argument. The readable flag decides
// whether a map file is written, and a non-empty error puts a folder under the name instead; with
// neither, nothing is there and the new map is expected without a box.
void NoteGridFilesTest::mapNamedAtStartIsOpenedAndSavedBackThere() {
    QFETCH(QString, name);
    QFETCH(bool, readable);
    QFETCH(QString, error);
    MapTable file = MapTable::newMap();
    file.set(maps::kTo, 4, 60, 72);
    file.set(maps::kPlusMs, 4, 60, 250);
    if (readable) maps::writeMapFile(bytes(path(name)), file);
    if (!error.isEmpty()) QVERIFY(QDir().mkpath(path(name)));

    window_->openMap(path(name));

    QCOMPARE(prompts_->shown, error.isEmpty() ? QStringList() : QStringList{error.arg(path(name))});
    QCOMPARE(window_->currentMap(), readable ? file : MapTable::newMap());
    pickChannel(5);
    // In a new map note 60 goes to 60, so 72 can only have come from the file. Index 4 in the
    // table is channel 5 in the window.
    QCOMPARE(shownText(maps::kTo, 60), readable ? QString("72") : QString("60"));
    // Save offers the name it was started with.
    prompts_->fileAnswers = {std::nullopt};
    action("mnuSavemapper")->trigger();
    QCOMPARE(prompts_->fileDialogs,
             QStringList{"save|" + window_->mappersFolder() + "|" + path(name)});
}

// Saves three times under one name: to a new file, refused at the question, and accepted. The
// values 7 and 9 tell the two versions of the file apart.
void NoteGridFilesTest::saveAsksOnlyBeforeReplacingAFile() {
    selectCell(maps::kCtrlNr, 64);
    type("7");
    press(Qt::Key_Enter);
    const QString mappers = window_->mappersFolder();

    // A new name: written at once, no question (song.txt is song.map).
    prompts_->fileAnswers = {path("song.txt")};
    action("mnuSavemapper")->trigger();
    QCOMPARE(prompts_->shown, QStringList());
    QVERIFY(QFile::exists(path("song.map")));
    QVERIFY(!QFile::exists(path("song.txt")));
    QCOMPARE(window_->lastMapFileName(), path("song.txt"));
    MapTable saved;
    maps::readMapFile(bytes(path("song.map")), saved);
    QCOMPARE(saved, window_->currentMap());
    // The busy cursor is up for the whole command and gone after it.
    QCOMPARE(prompts_->cursors, QList<Qt::CursorShape>({Qt::WaitCursor}));
    // Qt stacks override cursors, so a null result means that each one set has been restored. One
    // left over would keep the busy cursor on the whole application.
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // The same name again: the file is there now, so the question names it; Cancel
    // leaves the file as it was.
    enter(maps::kCtrlNr, 64, "9");
    prompts_->clear();
    prompts_->fileAnswers = {path("song.txt")};
    prompts_->confirmAnswers = {false};
    action("mnuSavemapper")->trigger();
    QCOMPARE(prompts_->fileDialogs, QStringList{"save|" + mappers + "|" + path("song.txt")});
    QCOMPARE(prompts_->shown, QStringList{replaceQuestion(path("song.map"))});
    maps::readMapFile(bytes(path("song.map")), saved);
    // The file still holds 7 while the window holds 9, so the document has to count as modified;
    // otherwise closing would lose the 9 without a question.
    QCOMPARE(saved.get(maps::kCtrlNr, 0, 64), 7);
    QVERIFY(window_->document().isModified());

    // OK replaces it.
    prompts_->clear();
    prompts_->fileAnswers = {path("song.txt")};
    prompts_->confirmAnswers = {true};
    action("mnuSavemapper")->trigger();
    QCOMPARE(prompts_->shown, QStringList{replaceQuestion(path("song.map"))});
    maps::readMapFile(bytes(path("song.map")), saved);
    QCOMPARE(saved.get(maps::kCtrlNr, 0, 64), 9);
    QVERIFY(!window_->document().isModified());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// The file differs from a new map in one value, and a second is edited after opening. The saved
// file must hold both, which shows that Save mapper writes the whole map and not just the edit.
void NoteGridFilesTest::openThenSavePresetsTheOpenedName() {
    MapTable file = MapTable::newMap();
    file.set(maps::kPatch, 9, 36, 0);
    maps::writeMapFile(bytes(path("drums.map")), file);
    prompts_->fileAnswers = {path("drums.map")};
    action("mnuOpenexistingmapper")->trigger();
    pickChannel(10);
    selectCell(maps::kCtrVal, 36);
    type("64");
    press(Qt::Key_Enter);

    prompts_->clear();
    prompts_->fileAnswers = {path("drums.map")};
    prompts_->confirmAnswers = {true};
    action("mnuSavemapper")->trigger();
    QCOMPARE(prompts_->fileDialogs,
             QStringList{"save|" + window_->mappersFolder() + "|" + path("drums.map")});
    MapTable saved;
    maps::readMapFile(bytes(path("drums.map")), saved);
    // The table that was written at the start is brought up to date with the edit and so becomes
    // the expected result. Index 9 is channel 10.
    file.set(maps::kCtrVal, 9, 36, 64);
    QCOMPARE(saved, file);
}

void NoteGridFilesTest::cancelledSaveDialogEmptiesTheRememberedName() {
    const QString mappers = window_->mappersFolder();
    // The open dialog has been used once, with a name it keeps.
    prompts_->fileAnswers = {path("a.map")};
    action("mnuOpenexistingmapper")->trigger();

    prompts_->clear();
    prompts_->fileAnswers = {std::nullopt};
    action("mnuSavemapper")->trigger();
    QVERIFY(prompts_->shown.isEmpty());  // no question after a cancelled dialog
    QCOMPARE(window_->lastMapFileName(), QString());
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // The next Open keeps its dialog's own name and remembers "*.map".
    prompts_->fileAnswers = {std::nullopt};
    action("mnuOpenexistingmapper")->trigger();
    QCOMPARE(window_->lastMapFileName(), QString("*.map"));
    // Both dialogs are preset to a.map, for different reasons: the save dialog gets the remembered
    // name, which its cancelling then empties, and the open dialog still has the name it was last
    // given. The remembered name alone could not explain the second entry.
    QCOMPARE(prompts_->fileDialogs, QStringList({"save|" + mappers + "|" + path("a.map"),
                                                 "open|" + mappers + "|" + path("a.map")}));
}

void NoteGridFilesTest::failedSaveShowsTheErrorAndKeepsTheName_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("asked");  // something stands under the name
    QTest::addColumn<QString>("error");
    // The name chosen is song.txt but the error speaks of song.map, the file that was to be
    // created. Nothing stands under that name, so no question about replacing comes first.
    QTest::newRow("folder missing")
        << "missing/song.txt" << false << "Cannot create file %1missing/song.map.";
    QTest::newRow("a folder in the way")
        << "folder.map" << true << "Cannot open file %1folder.map (a folder)";
}

void NoteGridFilesTest::failedSaveShowsTheErrorAndKeepsTheName() {
    QFETCH(QString, chosen);
    QFETCH(bool, asked);
    QFETCH(QString, error);
    QVERIFY(QDir().mkpath(path("folder.map")));
    // A first save that succeeds gives the window a name to keep, which the failed one must not
    // overwrite.
    prompts_->fileAnswers = {path("first.map")};
    prompts_->confirmAnswers = {true};
    action("mnuSavemapper")->trigger();
    QCOMPARE(window_->lastMapFileName(), path("first.map"));

    prompts_->clear();
    prompts_->fileAnswers = {path(chosen)};
    prompts_->confirmAnswers = {true};
    action("mnuSavemapper")->trigger();
    // The template's %1 becomes the temporary folder with a slash, and then the whole text is
    // turned to native separators, as the box shows the path in the system's own form.
    QStringList shown{"error: " + QDir::toNativeSeparators(error.arg(dir_->path() + "/"))};
    // When something stands under the name, the question comes first and the error follows only
    // after OK.
    if (asked) shown.prepend(replaceQuestion(path(chosen)));
    QCOMPARE(prompts_->shown, shown);
    // A failed save leaves the earlier name in place. A failed open is different: it does remember
    // the name that was chosen.
    QCOMPARE(window_->lastMapFileName(), path("first.map"));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(QFileInfo(path("folder.map")).isDir());
}

void NoteGridFilesTest::exitWithNothingUnsavedAsksNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("File, Exit") << "menu";
    QTest::newRow("Ctrl+Q") << "key";
    QTest::newRow("the close box") << "close";
}

void NoteGridFilesTest::exitWithNothingUnsavedAsksNothing() {
    QFETCH(QString, how);
    if (how == "menu")
        action("Exit1")->trigger();
    else if (how == "key")
        press(Qt::Key_Q, Qt::ControlModifier);
    else
        QVERIFY(window_->close());
    // All three ways out must end with the window hidden and no box shown, since a new map without
    // edits has nothing to lose.
    QVERIFY(!window_->isVisible());
    QCOMPARE(prompts_->shown, QStringList());
    QCOMPARE(window_->currentMap(), MapTable::newMap());
}

// --- unsaved changes -----------------------------------------------------------------

void NoteGridFilesTest::closeWithUnsavedChangesAsks_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("fromFile");   // song.map was opened before the edit
    QTest::addColumn<QString>("saveAs");  // the save dialog's answer, if it is shown
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("written");  // the file that now holds the edit
    // The choices go into the table as int, which Qt Test can store without the enum being
    // registered as a metatype; the test casts them back.
    const int save = int(ui::SaveChoice::Save);
    const int discard = int(ui::SaveChoice::Discard);
    const int cancel = int(ui::SaveChoice::Cancel);
    QTest::newRow("Cancel keeps the window and the edit") << cancel << true << "" << false << "";
    QTest::newRow("Discard closes") << discard << true << "" << true << "";
    QTest::newRow("Save writes the opened file, then closes")
        << save << true << "" << true << "song.map";
    QTest::newRow("Save of an untitled map asks for a name")
        << save << false << "new.txt" << true << "new.map";
    QTest::newRow("a cancelled save dialog keeps the window") << save << false << "" << false << "";
}

// Checks the answer in four places: what close() returns, whether the window is still visible, the
// modified flag, and what is on disk. An empty "written" means that no file may hold the edit.
void NoteGridFilesTest::closeWithUnsavedChangesAsks() {
    QFETCH(int, answer);
    QFETCH(bool, fromFile);
    QFETCH(QString, saveAs);
    QFETCH(bool, closes);
    QFETCH(QString, written);
    if (fromFile) {
        maps::writeMapFile(bytes(path("song.map")), MapTable::newMap());
        prompts_->fileAnswers = {path("song.map")};
        action("mnuOpenexistingmapper")->trigger();
    }
    enter(maps::kTo, 60, "72");
    prompts_->clear();
    prompts_->saveAnswers = {ui::SaveChoice(answer)};
    // An empty saveAs becomes a cancelled dialog. In the rows that start from song.map no dialog
    // is expected, so the answer is left over.
    prompts_->fileAnswers = {saveAs.isEmpty() ? std::nullopt : std::optional(path(saveAs))};
    prompts_->confirmAnswers = {true};

    QCOMPARE(window_->close(), closes);
    QCOMPARE(window_->isVisible(), !closes);
    QVERIFY(!prompts_->shown.isEmpty());
    QCOMPARE(prompts_->shown.first(),
             fromFile ? QString("save? Save changes to song.map?") : kSaveUntitled);
    // Both untitled rows answer Save and expect one dialog, so this line relies on
    // SaveChoice::Save having the value 0.
    QCOMPARE(prompts_->fileDialogs.size(), !fromFile && answer == 0 ? 1 : 0);
    QCOMPARE(value(maps::kTo, 1, 60), 72);  // the window's map keeps the edit in any case
    if (!written.isEmpty()) {
        MapTable saved;
        maps::readMapFile(bytes(path(written)), saved);
        QCOMPARE(saved.get(maps::kTo, 0, 60), 72);
        QCOMPARE(filesInDir(), QStringList{written});  // written whole, no temporary left
        QVERIFY(!window_->document().isModified());
    } else {
        // This branch covers Cancel, Discard and the cancelled save dialog. Discard closes the
        // window but doesn't mark the document as saved.
        QVERIFY(window_->document().isModified());
        if (fromFile) {
            MapTable file;
            maps::readMapFile(bytes(path("song.map")), file);
            // The opened file must still be the plain new map it was written as, so neither Cancel
            // nor Discard has touched it.
            QCOMPARE(file, MapTable::newMap());
        }
    }
}

void NoteGridFilesTest::nothingUnsavedClosesAtOnce_data() {
    QTest::addColumn<QString>("before");
    QTest::newRow("a fresh start") << "";
    QTest::newRow("an edit, then Save") << "save";
    QTest::newRow("an edit, then Undo") << "undo";
    QTest::newRow("typed back to the value it held") << "same";
    QTest::newRow("F2 and Enter, refused") << "refused";
}

// Each branch does something that could leave the document marked as modified although nothing is
// unsaved. The flag is checked before closing, so a failure shows whether the flag or the close is
// to blame.
void NoteGridFilesTest::nothingUnsavedClosesAtOnce() {
    QFETCH(QString, before);
    if (before == "save") {
        enter(maps::kPort, 0, "2");
        prompts_->fileAnswers = {path("a.map")};
        prompts_->confirmAnswers = {true};
        action("mnuSavemapper")->trigger();
    } else if (before == "undo") {
        enter(maps::kPort, 0, "2");
        // Undo must bring back the unmodified state too, not only the old value.
        action("mnuUndo")->trigger();
    } else if (before == "same") {
        enter(maps::kTo, 12, "12");  // 1, then 12 again
    } else if (before == "refused") {
        selectCell(maps::kTo, 12);
        // F2 and then Enter with nothing typed: the entry is refused and must not count as a
        // change.
        press(Qt::Key_F2);
        press(Qt::Key_Enter);
    }
    QVERIFY(!window_->document().isModified());
    prompts_->clear();
    QVERIFY(window_->close());
    QVERIFY(!window_->isVisible());
    QVERIFY(!prompts_->shown.contains(kSaveUntitled));
    // After the save the map has a name, so the question would carry a.map instead of the untitled
    // wording; both are ruled out.
    QVERIFY(!prompts_->shown.contains("save? Save changes to a.map?"));
}

// The exact list catches a question asked twice, once by the command and again by the close it
// causes. Cancel must not settle the matter for later: Ctrl+Q asks again.
void NoteGridFilesTest::exitWithChangesAsksOnce() {
    enter(maps::kTo, 3, "9");
    prompts_->clear();
    prompts_->saveAnswers = {ui::SaveChoice::Cancel};
    action("Exit1")->trigger();
    QCOMPARE(prompts_->shown, QStringList{kSaveUntitled});
    QVERIFY(window_->isVisible());

    prompts_->clear();
    prompts_->saveAnswers = {ui::SaveChoice::Discard};
    press(Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(prompts_->shown, QStringList{kSaveUntitled});
    QVERIFY(!window_->isVisible());
}

void NoteGridFilesTest::openAndNewAskFirstWhenThereAreChanges_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("goesOn");
    const int save = int(ui::SaveChoice::Save);
    const int discard = int(ui::SaveChoice::Discard);
    const int cancel = int(ui::SaveChoice::Cancel);
    QTest::newRow("Open, Cancel") << "mnuOpenexistingmapper" << cancel << false;
    QTest::newRow("Open, Discard") << "mnuOpenexistingmapper" << discard << true;
    QTest::newRow("Open, Save") << "mnuOpenexistingmapper" << save << true;
    QTest::newRow("New, Cancel") << "mnuNewmapper" << cancel << false;
    QTest::newRow("New, Discard") << "mnuNewmapper" << discard << true;
    QTest::newRow("New, Save") << "mnuNewmapper" << save << true;
}

// Index 1, note 3 is edited to 9, and other.map differs from a new map at another place. The edit,
// the opened file and the new map can therefore be told apart at the end.
void NoteGridFilesTest::openAndNewAskFirstWhenThereAreChanges() {
    QFETCH(QString, command);
    QFETCH(int, answer);
    QFETCH(bool, goesOn);
    const bool open = command == "mnuOpenexistingmapper";
    MapTable other = MapTable::newMap();
    other.set(maps::kPort, 0, 0, 4);
    maps::writeMapFile(bytes(path("other.map")), other);
    pickChannel(2);
    enter(maps::kTo, 3, "9");
    const MapTable edited = window_->currentMap();
    prompts_->clear();
    prompts_->saveAnswers = {ui::SaveChoice(answer)};
    // The save dialog (for Save) comes first, then the open dialog.
    if (answer == int(ui::SaveChoice::Save)) prompts_->fileAnswers << path("kept.map");
    // Answers are taken in order. With Save and Open, kept.map goes to the save dialog and
    // other.map to the open dialog; had they been queued the other way round, the edit would be
    // saved over other.map. For New the last answer isn't needed.
    prompts_->fileAnswers << path("other.map");
    prompts_->confirmAnswers = {true};
    action(command.toLatin1().constData())->trigger();

    QCOMPARE(prompts_->shown.value(0), kSaveUntitled);
    if (!goesOn) {
        QCOMPARE(prompts_->shown.size(), 1);
        QVERIFY(prompts_->fileDialogs.isEmpty());
        QCOMPARE(window_->currentMap(), edited);
        QVERIFY(window_->document().isModified());
        // Cancel keeps the history as well as the map, so the edit can still be undone.
        QVERIFY(action("mnuUndo")->isEnabled());
        return;
    }
    if (answer == int(ui::SaveChoice::Save)) {
        MapTable kept;
        maps::readMapFile(bytes(path("kept.map")), kept);
        QCOMPARE(kept, edited);
    }
    // No trace of the edit may remain after Open. other.map was written from a full table, so
    // there is nothing it lacks that the old map could fill in.
    QCOMPARE(window_->currentMap(), open ? other : MapTable::newMap());
    QVERIFY(!window_->document().isModified());
    // After Save and New the caption says untitled, not kept.map: the saved file belongs to the
    // map that was left.
    QCOMPARE(window_->windowTitle(),
             QString("Ormel Note Grid. - ") + (open ? "other.map" : "untitled"));
}

void NoteGridFilesTest::captionShowsTheFileAndUnsavedChanges() {
    const QString caption = "Ormel Note Grid. - ";
    QCOMPARE(window_->windowTitle(), caption + "untitled");
    enter(maps::kTo, 3, "9");
    QCOMPARE(window_->windowTitle(), caption + "untitled*");
    prompts_->fileAnswers = {path("song.txt")};
    prompts_->confirmAnswers = {true};
    action("mnuSavemapper")->trigger();
    QCOMPARE(window_->windowTitle(), caption + "song.map");  // the file written
    pickChannel(7);
    QTest::keyClicks(fillEdit(), "5");
    prompts_->confirmAnswers = {true};
    // Filling the column has to mark the map as changed just as typing in a cell does.
    QTest::mouseClick(window_->findChild<QPushButton*>("ButColFill"), Qt::LeftButton);
    QCOMPARE(window_->windowTitle(), caption + "song.map*");
    action("mnuUndo")->trigger();
    // The star follows the state that was saved: one Undo takes back the whole fill and returns to
    // it, and Redo leaves it again.
    QCOMPARE(window_->windowTitle(), caption + "song.map");
    action("mnuRedo")->trigger();
    QCOMPARE(window_->windowTitle(), caption + "song.map*");
}

void NoteGridFilesTest::mapWithANonAsciiNameOpensAndSavesBack() {
    // Written under the name's bytes as both programs convert it; Qt finds it there.
    const QString file = QString::fromUtf8("Str\u00f6me \u66f2.map");
    const QString name = path(file);
    MapTable song = MapTable::newMap();
    song.set(maps::kTo, 2, 61, 73);
    maps::writeMapFile(ui::fileNameBytes(name), song);
    QCOMPARE(filesInDir(), QStringList{file});

    window_->openMap(name);
    QCOMPARE(window_->currentMap(), song);
    enter(maps::kVelPercent, 9, "90");
    prompts_->clear();
    press(Qt::Key_S, Qt::ControlModifier);  // opened: Save writes straight back there
    QCOMPARE(prompts_->shown, QStringList());
    MapTable back = MapTable::newMap();
    maps::readMapFile(ui::fileNameBytes(name), back);
    QCOMPARE(back, window_->currentMap());
    QCOMPARE(back.get(maps::kVelPercent, 0, 9), 90);
    // Still one file in the folder. Had the save converted the name differently from the open, a
    // second file would stand beside the first.
    QCOMPARE(filesInDir(), QStringList{file});
}

// Ctrl+S is followed through three states: no file yet, a file opened, and a file that can't be
// written any more.
void NoteGridFilesTest::saveWritesStraightToTheFileItCameFrom() {
    // Nothing opened or saved yet: Save runs "Save mapper", with its dialog (and the
    // question, first.map being there).
    enter(maps::kVelPercent, 9, "90");
    maps::writeMapFile(bytes(path("first.map")), MapTable::newMap());
    prompts_->clear();
    prompts_->fileAnswers = {path("first.map")};
    prompts_->confirmAnswers = {true};
    press(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(prompts_->shown, QStringList{replaceQuestion(path("first.map"))});
    QCOMPARE(prompts_->fileDialogs.size(), 1);
    QVERIFY(!window_->document().isModified());

    // Opened: Save writes straight back to it, without a dialog or a question.
    MapTable song = MapTable::newMap();
    song.set(maps::kPort, 3, 10, 2);
    maps::writeMapFile(bytes(path("song.map")), song);
    prompts_->fileAnswers = {path("song.txt")};  // read as song.map
    action("mnuOpenexistingmapper")->trigger();
    pickChannel(4);
    enter(maps::kPort, 10, "3");
    prompts_->clear();
    press(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(prompts_->shown.isEmpty());
    QVERIFY(prompts_->fileDialogs.isEmpty());
    // Unlike Save mapper, which puts up the busy cursor, this direct save sets none.
    QCOMPARE(prompts_->cursors, QList<Qt::CursorShape>{});
    MapTable saved;
    maps::readMapFile(bytes(path("song.map")), saved);
    song.set(maps::kPort, 3, 10, 3);
    QCOMPARE(saved, song);
    QVERIFY(!window_->document().isModified());
    // The remembered name stays song.txt, as chosen in the dialog, while the data went to
    // song.map. The folder listing shows that no song.txt was created and no temporary file was
    // left.
    QCOMPARE(window_->lastMapFileName(), path("song.txt"));
    QCOMPARE(filesInDir(), QStringList({"first.map", "song.map"}));
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // A failed write says why and keeps the changes unsaved.
    enter(maps::kPort, 11, "4");
    QVERIFY(QFile::remove(path("song.map")));
    // A folder now has the name of the opened file, which makes the write fail while the document
    // still points there.
    QVERIFY(QDir().mkpath(path("song.map")));
    prompts_->clear();
    action("mnuSave")->trigger();
    QCOMPARE(prompts_->shown.size(), 1);
    // Only the start of the message is compared; the rest of the wording is left open.
    QVERIFY(prompts_->shown.first().startsWith("error: Cannot "));
    QVERIFY(window_->document().isModified());
}

// QTEST_MAIN supplies main() with the application object the widgets need. The .moc include after
// it is required because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(NoteGridFilesTest)
#include "notegrid_files_test.moc"
