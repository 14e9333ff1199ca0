// NoteGrid's window itself: its controls and menus as it starts, the mappers folder,
// the focus order, the window's keys wherever the focus is, Help, the programs' titles,
// and the real message boxes and file dialogs (the rest of the tests answer boxes with
// FakePrompts).

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <optional>

#include "editor/map_document.h"
#include "maps/map_table.h"
#include "notegrid_fixture.h"

using maps::MapTable;
using notegrid::MapGrid;
using notegrid::TFormOrmelNoteGrid;
using namespace notegridtest;

// Checks what surrounds the map in NoteGrid's window: start state, menus, focus order, shortcuts
// and help, then the boxes and file dialogs Qt really shows. The first group gets scripted answers
// from FakePrompts. The tests of real boxes work on ui::QtPrompts instead; there a timer plays the
// user, because a modal box holds up the test's own code until it is closed. That timer has to run
// before the action that opens the box.
class NoteGridWindowTest : public NoteGridFixture {
    Q_OBJECT

private slots:
    void windowStartsWithItsControls();
    void menuItemsHaveTheirCaptionsAndShortcuts();
    void mappersFolderIsCreatedOrStartGoesOnWithout();
    void gridHasTheFocusFirstThenFillerThenChannels();

    void windowShortcutsActWhileEditing_data();
    void windowShortcutsActWhileEditing();
    void helpShowsItsText();
    void helpNamesEveryShortcut();

    void programTitleIsTheProgramsName_data();
    void programTitleIsTheProgramsName();
    void realErrorBoxAppears();
    void realBoxClosesTheEditorAndTheCellShowsTheStoredValue_data();
    void realBoxClosesTheEditorAndTheCellShowsTheStoredValue();
    void realSaveQuestionOffersSaveDiscardAndCancel();
    void realFileDialogsOfferMapFilesAndTakeAnyName_data();
    void realFileDialogsOfferMapFilesAndTakeAnyName();
};

// --- the window as it starts ---------------------------------------------------------

void NoteGridWindowTest::windowStartsWithItsControls() {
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
    // The buttons are found by object name, Channel1 to Channel16; exactly the first may be
    // checked at the start.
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
    // Column 0 holds the note names, so the first cell to edit is To of note 0.
    QCOMPARE(grid()->currentIndex(), cell(maps::kTo, 0));
    QCOMPARE(window_->selectedColumn(), int(maps::kTo));
    // *.map is the dialogs' pattern and stands here for no file chosen yet.
    QCOMPARE(window_->lastMapFileName(), QString("*.map"));
    // 0 means an empty buffer. A filled column buffer reports its column's number and a filled
    // all-buffer reports 1, as the shortcut rows below expect.
    QCOMPARE(window_->copiedColumn(), 0);
    QCOMPARE(window_->allCopied(), 0);
    QCOMPARE(window_->currentMap(), MapTable::newMap());
    QCOMPARE(grid()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(grid()->columnWidth(maps::kPatch) >= 33);
    QVERIFY(grid()->columnWidth(maps::kCtrVal) >= 33);
}

// Looks the actions up by object name, so a renamed action fails here even if its caption is
// unchanged.
void NoteGridWindowTest::menuItemsHaveTheirCaptionsAndShortcuts() {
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
        // A failed check returns from the test, so a missing action is reported by name and not
        // dereferenced.
        QVERIFY2(item, row.name);
        QCOMPARE(item->text(), QString(row.caption));
        QCOMPARE(item->shortcut(), row.shortcut);
    }
    QStringList bar;
    for (QAction* item : window_->menuBar()->actions()) bar << item->text();
    QCOMPARE(bar, QStringList({"&File", "&Edit", "&Tools", "&Help"}));
    QVERIFY(action("mnuHelp")->menu() == nullptr);  // the bar item itself is the command
    // shortcut() gives just the first key of the list, so Redo's second key needs this separate
    // look, which also fixes their order.
    QCOMPARE(action("mnuRedo")->shortcuts(),
             QList<QKeySequence>({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                                  QKeySequence(Qt::CTRL | Qt::Key_Y)}));
    // Separators have no object name to go by, so they are written as a dash to pin their place in
    // the menu.
    QStringList file;
    for (QAction* item : window_->findChild<QMenu*>("File1")->actions())
        file << (item->isSeparator() ? "-" : item->objectName());
    QCOMPARE(file, QStringList({"mnuNewmapper", "mnuOpenexistingmapper", "mnuSave", "mnuSavemapper",
                                "-", "Exit1"}));
    QVERIFY(!action("mnuUndo")->isEnabled());
    QVERIFY(!action("mnuRedo")->isEnabled());
}

void NoteGridWindowTest::mappersFolderIsCreatedOrStartGoesOnWithout() {
    QVERIFY(QFileInfo(path("Documents/Ormel/Mappers")).isDir());

    // Below a plain file no folder can be made: the window starts all the same.
    QFile blocker(path("plainfile"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FakePrompts prompts;
    auto other = makeWindow(prompts, path("plainfile/Ormel/Mappers"));
    QVERIFY(other->isVisible());
    QCOMPARE(other->currentMap(), MapTable::newMap());
    QVERIFY(prompts.shown.isEmpty());
    // nullopt is a cancelled dialog. It is opened just to see that the window still passes on the
    // folder it could not make.
    prompts.fileAnswers = {std::nullopt};
    other->findChild<QAction*>("mnuOpenexistingmapper")->trigger();
    QCOMPARE(prompts.fileDialogs,
             QStringList({"open|" + path("plainfile/Ormel/Mappers") + "|*.map"}));
}

// A second window is made so that the focus is seen as it is right after the start.
void NoteGridWindowTest::gridHasTheFocusFirstThenFillerThenChannels() {
    FakePrompts prompts;
    auto fresh = makeWindow(prompts, path("fresh"));
    auto* freshGrid = fresh->findChild<MapGrid*>("DrawGridMidiNoteInOut");
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(freshGrid));
    // Tab walks the grid's cells; Ctrl+Tab is the way on to the other controls.
    press(Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("EditColFill"));
    // Channel1 stands for all sixteen radio buttons: the group is one stop, and the next Tab goes
    // on to the MIDI input box. The last Tab closes the circle back to the grid.
    const QStringList order = {"ButColFill", "Channel1", "ComboBoxMidiInput", "CheckBoxFollowInput",
                               "DrawGridMidiNoteInOut"};
    for (const QString& name : order) {
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), name);
    }
    QCOMPARE(freshGrid->currentIndex(), freshGrid->model()->index(0, maps::kTo));
}

// --- keys and help -------------------------------------------------------------------

void NoteGridWindowTest::windowShortcutsActWhileEditing_data() {
    QTest::addColumn<QString>("focus");  // "cell", "filler" or "grid"
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // The two buffer columns hold the state after the key: a column number or 0, and 1 or 0.
    QTest::addColumn<int>("copiedColumn");
    QTest::addColumn<int>("allCopied");
    QTest::addColumn<QStringList>("shown");

    // Held as int because the table's column is int; the test turns it back into Qt's modifier
    // flags.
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

// Presses one shortcut with the focus in a cell editor, the filler or the grid and expects the
// window's command to run in each case, not the text box's own copy or paste.
void NoteGridWindowTest::windowShortcutsActWhileEditing() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, copiedColumn);
    QFETCH(int, allCopied);
    QFETCH(QStringList, shown);

    // If a text box did take Ctrl+V, this 99 would show up in its text.
    QApplication::clipboard()->setText("99");
    selectCell(maps::kPort, 0);
    if (focus == "cell") {
        type("2");
    } else if (focus == "filler") {
        fillEdit()->setFocus();
        QTRY_VERIFY(fillEdit()->hasFocus());
    }
    // The widget is noted before the key, so that the checks after it can tell whether focus or
    // text changed. On the grid there is no text to compare.
    QWidget* target = QApplication::focusWidget();
    const QString textBefore =
        qobject_cast<QLineEdit*>(target) ? qobject_cast<QLineEdit*>(target)->text() : QString();
    press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(window_->copiedColumn(), copiedColumn);
    QCOMPARE(window_->allCopied(), allCopied);
    QCOMPARE(prompts_->shown, shown);
    // The editor's own copy and paste did not take the key.
    if (auto* line = qobject_cast<QLineEdit*>(target)) QCOMPARE(line->text(), textBefore);
    QCOMPARE(QApplication::focusWidget(), target);
    // The 2 is stored as soon as it is typed; the other rows leave Port at its initial 1.
    QCOMPARE(value(maps::kPort, 1, 0), focus == "cell" ? 2 : 1);
}

// Checks the structure of the help text by line number: columns at 2 to 10, buffers at 14 to 18,
// blank lines between the sections.
void NoteGridWindowTest::helpShowsItsText() {
    action("mnuHelp")->trigger();
    QCOMPARE(prompts_->shown.size(), 1);
    // The fake writes the kind of box before its text, so the prefix is cut off before the lines
    // are counted.
    const QStringList lines = prompts_->shown[0].mid(QStringLiteral("notice: ").size()).split('\n');
    QCOMPARE(lines.size(), 28);
    QCOMPARE(lines[0], QStringLiteral("This application creates maps to be used with the ORMEL "
                                      "NoteRelay."));
    for (int empty : {1, 11, 13, 19, 22, 24, 26}) QCOMPARE(lines[empty], QString());
    // A line for each column, in the grid's order.
    const QStringList columns = {"From", "To",    "Chan",  "Port",  "Vel%",
                                 "+MS",  "Patch", "Ctrl#", "CtrVal"};
    for (int i = 0; i < columns.size(); ++i)
        QVERIFY2(lines[2 + i].startsWith(columns[i] + " = "), qPrintable(columns[i]));
    QCOMPARE(lines[4], QStringLiteral("Chan = MIDI channel of the note (1 to 16)."));
    QVERIFY(lines[12].startsWith("Column-Filler allows for an easy initial value in a column"));
    const QStringList buffers = {"Copy/Paste", "\"Copy Column\"", "\"Paste Column\"",
                                 "\"Copy All\"", "\"Paste All\""};
    for (int i = 0; i < buffers.size(); ++i)
        QVERIFY2(lines[14 + i].startsWith(buffers[i]), qPrintable(buffers[i]));
    QVERIFY(lines[20].startsWith("MIDI input: the device NoteGrid listens to"));
    QVERIFY(lines[21].startsWith("On Channel 10 the notes are named by their General MIDI"));
    QVERIFY(lines[23].startsWith("Keys: F1 Help, Ctrl+N New mapper, "));
    QVERIFY(lines[25].startsWith("NoteRelay plays the maps: its own Help (F1) tells"));
    QCOMPARE(lines[27], QStringLiteral("More explanation may be available in the text files that "
                                       "came with this application."));
    // F1 has to reach the same command as the menu and give the same text.
    press(Qt::Key_F1);
    QCOMPARE(prompts_->shown.size(), 2);
    QCOMPARE(prompts_->shown.last(), prompts_->shown.first());
    QCOMPARE(window_->currentMap(), MapTable::newMap());
}

// Help names every key of the menus, beside the item's name.
void NoteGridWindowTest::helpNamesEveryShortcut() {
    const QString help = TFormOrmelNoteGrid::helpText();
    int keys = 0;
    for (const QAction* item : window_->findChildren<QAction*>()) {
        // Menu captions mark their access key with &, which the help text does not carry.
        const QString name = QString(item->text()).remove('&');
        for (const QKeySequence& key : item->shortcuts()) {
            const QString text = key.toString(QKeySequence::PortableText);
            // Keys joined by "or" have the name behind the last of them alone: in "Ctrl+Shift+Z or
            // Ctrl+Y Redo", the first key passes by its " or ", the second by the name.
            QVERIFY2(help.contains(text + " " + name) || help.contains(text + " or "),
                     qPrintable(text + " " + name));
            ++keys;
        }
    }
    // Twelve menu commands with one key each, and Redo with one more. A new shortcut has to be
    // added here as well as to the help.
    QCOMPARE(keys, 13);
}

// --- the real boxes ------------------------------------------------------------------

namespace {

// Closes every real message box as soon as it shows, with OK, and records it.
class BoxCloser : public QObject {
public:
    // Copied out of the message box while it is open, since the box may be gone when the test
    // looks.
    struct Box {
        QString caption;
        QString text;
        QMessageBox::Icon icon;
        int buttons;
    };
    QList<Box> boxes;
    // Has to be a button the box offers, as button() returns null for one it lacks. The test may
    // change it between two boxes.
    QMessageBox::StandardButton answer = QMessageBox::Ok;

    // Create it before the action that opens a box. That call blocks in the box's own event loop,
    // where this timer still fires, so the box is closed from inside the blocked call.
    BoxCloser() {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A tick that finds no message box, or one not yet on screen, leaves it to the next.
            if (!box || !box->isVisible()) return;
            // Recorded before the click, which ends the box.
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

void NoteGridWindowTest::programTitleIsTheProgramsName_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("installed") << "/usr/bin/NoteGrid"
                               << "NoteGrid";
    // The extension goes and capitals do not matter, yet the title comes out in the program's own
    // spelling.
    QTest::newRow("with extension, in capitals") << "C:/Ormel/NOTEGRID.EXE"
                                                 << "NoteGrid";
    QTest::newRow("in lower case") << "./notegrid"
                                   << "NoteGrid";
    QTest::newRow("the other program") << "/usr/bin/noterelay"
                                       << "NoteRelay";
    // A name that is neither program's keeps its spelling, here the small m.
    QTest::newRow("another name as it stands") << "/opt/bin/myGrid"
                                               << "myGrid";
}

void NoteGridWindowTest::programTitleIsTheProgramsName() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(ui::programTitle(path), title);
}

// "abc" in the filler does not convert, so Replace ends in an error box. The click returns once
// the closer has dismissed it, so the results can be checked straight away.
void NoteGridWindowTest::realErrorBoxAppears() {
    ui::QtPrompts real(QStringLiteral("NoteGrid"));
    auto window = makeWindow(real, path("real"));
    // The window needs the prompts to be built and the prompts then need the window, hence two
    // steps. Declared first, real also outlives the window that uses it.
    real.setWindow(window.get());
    window->findChild<QLineEdit*>("EditColFill")->setText("abc");

    BoxCloser closer;
    QTest::mouseClick(window->findChild<QPushButton*>("ButColFill"), Qt::LeftButton);
    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes[0].caption, QString("NoteGrid"));
    QCOMPARE(closer.boxes[0].text, QString("'abc' is not a valid integer value."));
    QCOMPARE(closer.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(closer.boxes[0].buttons, 1);
    QCOMPARE(window->currentMap(), MapTable::newMap());
}

void NoteGridWindowTest::realBoxClosesTheEditorAndTheCellShowsTheStoredValue_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("out of range") << int(maps::kChan) << "17"
                                  << "Wrong Input"
                                  << "Value must be between 1 and 16. Please try again."
                                  << "1";
    // 9 is stored at the first key; Backspace then leaves an empty text, which does not convert.
    // The cell therefore shows 9, not the 5 it started with.
    QTest::newRow("an emptied cell") << int(maps::kTo) << "9\b"
                                     << "NoteGrid"
                                     << "'' is not a valid integer value."
                                     << "9";
}

void NoteGridWindowTest::realBoxClosesTheEditorAndTheCellShowsTheStoredValue() {
    QFETCH(int, column);
    QFETCH(QString, keys);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    ui::QtPrompts real(QStringLiteral("NoteGrid"));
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
    // The editor widget may be removed later, from the event loop, so this is tried repeatedly.
    QTRY_VERIFY(!grid->indexWidget(index));
    QCOMPARE(index.data().toString(), shown);
    QCOMPARE(QString::number(window->currentMap().get(column, 0, 5)), shown);
    // Back in the window, the keys go to the grid.
    QCOMPARE(window->focusWidget(), static_cast<QWidget*>(grid));
    // The box took the activation away; without it the grid would not get the next key.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid));
    // 4 is in range for both Chan and To, so one check serves both rows.
    type("4");
    QCOMPARE(window->currentMap().get(column, 0, 5), 4);
}

void NoteGridWindowTest::realSaveQuestionOffersSaveDiscardAndCancel() {
    ui::QtPrompts real(QStringLiteral("NoteGrid"));
    auto window = makeWindow(real, path("real"));
    real.setWindow(window.get());
    auto* grid = window->findChild<MapGrid*>("DrawGridMidiNoteInOut");
    grid->setCurrentIndex(grid->model()->index(5, maps::kTo));
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    type("7");
    QCOMPARE(window->currentMap().get(maps::kTo, 0, 5), 7);

    BoxCloser closer;
    // Cancel makes the window refuse the close event, so close() returns false and the window
    // stays.
    closer.answer = QMessageBox::Cancel;
    QVERIFY(!window->close());
    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes[0].caption, QString("NoteGrid"));
    QCOMPARE(closer.boxes[0].text, QString("Save changes to untitled?"));
    QCOMPARE(closer.boxes[0].buttons, 3);
    QVERIFY(window->isVisible());

    // The same closer goes on with a new answer; its list grows to two boxes.
    closer.answer = QMessageBox::Discard;
    QVERIFY(window->close());
    QCOMPARE(closer.boxes.size(), 2);
    QVERIFY(!window->isVisible());
}

void NoteGridWindowTest::realFileDialogsOfferMapFilesAndTakeAnyName_data() {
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
    // %1 is replaced by the temporary folder, which is not known when the table is written. The
    // preset's folder wins over the Mappers folder handed in.
    QTest::newRow("open, a chosen name elsewhere")
        << false << "%1other/x.map"
        << "other"
        << "x.map" << QStringList{"new.txt"} << QStringList{"*.map"};
    QTest::newRow("save over an existing file asks nothing")
        << true << "*.map"
        << "Mappers"
        << "" << QStringList{"old.map"} << QStringList{"*.map"};
    // A pattern in the name box does not close the dialog: it becomes the filter, and the poll
    // finds the dialog again for the second name.
    QTest::newRow("a typed pattern filters the list")
        << true << "*.map"
        << "Mappers"
        << "" << QStringList{"*.txt", "new.txt"} << QStringList{"*.map", "*.txt"};
}

void NoteGridWindowTest::realFileDialogsOfferMapFilesAndTakeAnyName() {
    QFETCH(bool, save);
    QFETCH(QString, preset);
    QFETCH(QString, startFolder);
    QFETCH(QString, nameShown);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, filters);
    const QString root = dir_->path() + "/";
    QVERIFY(QDir().mkpath(root + "Mappers"));
    QVERIFY(QDir().mkpath(root + "other"));
    // Gives the save row a file to run into and the dialog a folder with something in it.
    QFile existing(root + startFolder + "/old.map");
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();

    ui::QtPrompts real(QStringLiteral("NoteGrid"));
    QStringList filtersSeen;
    QString folder;
    QString presetShown;
    QStringList toType = typed;
    int otherBoxes = 0;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            // With nothing left to type, the dialog is on its way out and must not be counted
            // again.
            if (toType.isEmpty()) return;
            filtersSeen << dialog->nameFilters().join(';');
            if (filtersSeen.size() == 1) folder = dialog->directory().absolutePath();
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(name);
            if (filtersSeen.size() == 1) presetShown = name->text();
            name->setText(toType.takeFirst());
            // accept() is protected in QFileDialog but public in QDialog; the virtual call still
            // runs the file dialog's own version.
            static_cast<QDialog*>(dialog)->accept();  // as the dialog's own button does
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // A question about replacing the file would land here: it is dismissed to keep the
            // test from hanging, and counted.
            ++otherBoxes;
            box->reject();
        }
    });
    poll.start();
    // Blocks until the poll has accepted the dialog.
    const std::optional<QString> chosen =
        save ? real.saveFile(root + "Mappers", QString(preset).replace("%1", root))
             : real.openFile(root + "Mappers", QString(preset).replace("%1", root));
    poll.stop();
    QCOMPARE(filtersSeen, filters);
    QCOMPARE(folder, root + startFolder);
    QCOMPARE(presetShown, nameShown);
    QVERIFY(chosen);
    // The typed name comes back as it is: no .map is added and new.txt need not exist.
    QCOMPARE(*chosen, QDir::toNativeSeparators(root + startFolder + "/" + typed.last()));
    QCOMPARE(otherBoxes, 0);
}

// Supplies main with a QApplication. The moc file is included below because the Q_OBJECT class is
// declared in this .cpp.
QTEST_MAIN(NoteGridWindowTest)
#include "notegrid_window_test.moc"
