// The menus of both programs as the keyboard reaches them: every menu and item has one
// mnemonic (&), no two alike within a menu, also after the texts change (the clock's
// items, Undo and Redo). Driven through the real windows, found by object name.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "editor/ormel_note_grid.h"
#include "relay/app/note_relay_window.h"
#include "relay/midi/memory_midi_system.h"
#include "tests/support/fake_prompts.h"

namespace {

// The mnemonic letters of a text, lower case: "&&" is a plain ampersand.
QString mnemonics(const QString& text) {
    QString found;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] != QLatin1Char('&')) found += text[i + 1].toLower();
        ++i;
    }
    return found;
}

// One letter per item of `actions`, in order, "?" for an item without one and "!" for an
// item with more than one; separators are skipped.
QString menuLetters(const QList<QAction*>& actions) {
    QString letters;
    for (const QAction* item : actions) {
        if (item->isSeparator()) continue;
        const QString found = mnemonics(item->text());
        letters += found.size() == 1 ? found
                   : found.isEmpty() ? QStringLiteral("?")
                                     : QStringLiteral("!");
    }
    return letters;
}

QString duplicates(const QString& letters) {
    QString twice;
    for (qsizetype i = 0; i < letters.size(); ++i) {
        if (letters.indexOf(letters[i], i + 1) > 0 && !twice.contains(letters[i]))
            twice += letters[i];
    }
    return twice;
}

// Object names of the window's menu bar and its menus, sorted.
QStringList menuNames(const QWidget& window) {
    QStringList names{window.findChild<QMenuBar*>()->objectName()};
    for (const QMenu* menu : window.findChildren<QMenu*>()) names << menu->objectName();
    names.sort();
    return names;
}

// One window of each program, with what it needs around it.
struct Relay {
    QTemporaryDir dir;
    engine::MemoryMidiSystem midi;
    FakePrompts prompts;
    noterelay::TformNoteRelay window{midi, prompts, dir.filePath(QStringLiteral("settings.ini")),
                                     dir.filePath(QStringLiteral("Mappers"))};
};

struct Grid {
    QTemporaryDir dir;
    FakePrompts prompts;
    engine::MemoryMidiSystem midi{0, 0};
    notegrid::TFormOrmelNoteGrid window{
        prompts, midi, notegrid::GridPlaces{dir.filePath(QStringLiteral("Mappers")), {}, {}}};
};

}  // namespace

class MenuKeysTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void everyMenuItemHasItsOwnMnemonic_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("menu");  // an object name; the bar is "MainMenu1"
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("letters");
        // NoteRelay starts with the clock running.
        QTest::newRow("NoteRelay: menu bar") << "relay"
                                             << "MainMenu1"
                                             << ""
                                             << "fth";
        QTest::newRow("NoteRelay: File") << "relay"
                                         << "File1"
                                         << ""
                                         << "lsre";
        QTest::newRow("NoteRelay: Tools, clock running") << "relay"
                                                         << "menuTools"
                                                         << ""
                                                         << "dstmac";
        QTest::newRow("NoteRelay: Tools, clock stopped: the clock items keep S and T")
            << "relay"
            << "menuTools"
            << "stop"
            << "dstmac";
        QTest::newRow("NoteRelay: Tools, clock stopped and started again") << "relay"
                                                                           << "menuTools"
                                                                           << "stop start"
                                                                           << "dstmac";
        QTest::newRow("NoteRelay: Help") << "relay"
                                         << "mnuHelp"
                                         << ""
                                         << "h";
        QTest::newRow("NoteGrid: menu bar") << "grid"
                                            << "MainMenu1"
                                            << ""
                                            << "feth";
        QTest::newRow("NoteGrid: File: Save and Save mapper differ") << "grid"
                                                                     << "File1"
                                                                     << ""
                                                                     << "nosme";
        QTest::newRow("NoteGrid: Edit") << "grid"
                                        << "Edit1"
                                        << ""
                                        << "ur";
        QTest::newRow("NoteGrid: Edit, Undo naming an edit") << "grid"
                                                             << "Edit1"
                                                             << "edit"
                                                             << "ur";
        QTest::newRow("NoteGrid: Tools") << "grid"
                                         << "Tools1"
                                         << ""
                                         << "cpas";
    }
    void everyMenuItemHasItsOwnMnemonic() {
        QFETCH(QString, program);
        QFETCH(QString, menu);
        QFETCH(QString, before);
        QFETCH(QString, letters);
        std::unique_ptr<Relay> relay;
        std::unique_ptr<Grid> grid;
        QMainWindow* window = nullptr;
        if (program == "relay") {
            relay = std::make_unique<Relay>();
            window = &relay->window;
        } else {
            grid = std::make_unique<Grid>();
            window = &grid->window;
        }
        for (const QString& step : before.split(' ', Qt::SkipEmptyParts)) {
            if (step == "edit") {
                // A fill is a step of the history, which Undo then names. It asks first.
                grid->prompts.confirmAnswers = {true};
                window->findChild<QPushButton*>("ButColFill")->click();
            } else {
                window->findChild<QAction*>(step == "stop" ? "mnuStopClock" : "mnuStartClock")
                    ->trigger();
            }
        }
        const QList<QAction*> actions = menu == "MainMenu1"
                                            ? window->menuBar()->actions()
                                            : window->findChild<QMenu*>(menu)->actions();
        if (before == "edit") QVERIFY(actions.first()->text().startsWith("&Undo Replace"));
        const QString found = menuLetters(actions);
        QCOMPARE(found, letters);
        QCOMPARE(duplicates(found), QString());
    }

    // The table above names every menu there is.
    void theTableCoversEveryMenu() {
        Relay relay;
        QCOMPARE(menuNames(relay.window),
                 QStringList({"File1", "MainMenu1", "menuTools", "mnuHelp"}));
        Grid grid;
        QCOMPARE(menuNames(grid.window), QStringList({"Edit1", "File1", "MainMenu1", "Tools1"}));
    }
};

QTEST_MAIN(MenuKeysTest)
#include "menu_keys_test.moc"
