#pragma once
// What NoteGrid's window tests share: the window's parts found by the names its design
// gives them, keys and clicks sent as the user sends them, the texts of its boxes, and
// a window of its own for each test in a temporary folder, its boxes answered by
// FakePrompts.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <string>

#include "editor/map_grid.h"
#include "editor/ormel_note_grid.h"
#include "relay/midi/memory_midi_system.h"
#include "tests/support/fake_prompts.h"
#include "ui/message_boxes.h"

namespace notegridtest {

// --- the boxes' texts, as FakePrompts records them ------------------------------------

inline const QString kNothingCopied = "notice: There is nothing copied, so nothing can be pasted!";
// The filler's question names the column and the channel it fills.
inline QString fillQuestion(const QString& column, int channel) {
    return QString(
               "confirm: Are you sure that you want to change all values in the selected column?\n"
               "Column %1 of Channel %2.")
        .arg(column)
        .arg(channel);
}
inline const QString kBufferQuestion =
    "confirm: Are you sure that you want to replace all values stored in the copy-buffer?";
inline const QString kPasteColumnQuestion =
    "confirm: Are you sure that you want to replace all values of this MidiChannel's column "
    "with the values from the copied column?";
inline const QString kPasteAllQuestion =
    "confirm: Are you sure that you want to replace all values?";
// Asked before a save replaces the file `written`.
inline QString replaceQuestion(const QString& written) {
    return "confirm: Save file? (Caution: " + written + " exists already and will be replaced!)";
}
inline const QString kSaveUntitled = "save? Save changes to untitled?";

inline QString rangeMessage(int lowest, int highest) {
    return QString("input: Value must be between %1 and %2. Please try again.")
        .arg(lowest)
        .arg(highest);
}

inline QString conversionMessage(const QString& text) {
    return "error: '" + text + "' is not a valid integer value.";
}

inline std::string bytes(const QString& name) {
    return name.toStdString();
}

// --- the window's grid and channels, worked as the user works them ----------------------

// The window tests and the MIDI test show their windows each in their own way; what
// they do to the grid is the same.
class WindowDriver : public QObject {
protected:
    // The window the test shows now.
    virtual notegrid::TFormOrmelNoteGrid& window() const = 0;

    notegrid::MapGrid* grid() const {
        return window().findChild<notegrid::MapGrid*>("DrawGridMidiNoteInOut");
    }
    QModelIndex cell(int column, int note) const { return grid()->model()->index(note, column); }

    // Channel 1-16, picked with the mouse.
    void pickChannel(int channel) {
        auto* button = window().findChild<QRadioButton*>(QString("Channel%1").arg(channel));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
        QCOMPARE(window().shownChannel(), channel - 1);
    }

    void selectCell(int column, int note) {
        grid()->setCurrentIndex(cell(column, note));
        grid()->setFocus();
    }

    // Types `text` into (column, note) of the shown channel and closes the editor. The
    // keys go to the grid and its editor themselves, so the window need not be active.
    void enter(int column, int note, const QString& text) {
        selectCell(column, note);
        QTest::keyClick(grid(), text.at(0).toLatin1());  // opens the editor
        QWidget* editor = grid()->cellEditor();
        QVERIFY(editor);
        QTest::keyClicks(editor, text.mid(1));
        QTest::keyClick(editor, Qt::Key_Enter);
        QVERIFY(!grid()->cellEditor());
    }
};

// --- one window for each test ---------------------------------------------------------

// A new map in an active window, the grid focused; the mappers folder in a temporary
// folder, no settings files and no MIDI inputs.
class NoteGridFixture : public WindowDriver {
    Q_OBJECT

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        prompts_ = std::make_unique<FakePrompts>();
        window_ = makeWindow(*prompts_, path("Documents/Ormel/Mappers"));
        grid()->setFocus();
        QTRY_VERIFY(grid()->hasFocus());
    }

    void cleanup() {
        window_.reset();
        prompts_.reset();
        dir_.reset();
    }

protected:
    notegrid::TFormOrmelNoteGrid& window() const override { return *window_; }

    QAction* action(const char* name) const { return window_->findChild<QAction*>(name); }
    QLineEdit* fillEdit() const { return window_->findChild<QLineEdit*>("EditColFill"); }
    QLineEdit* cellEditor() const { return qobject_cast<QLineEdit*>(grid()->cellEditor()); }
    QString shownText(int column, int note) const { return cell(column, note).data().toString(); }
    // Value at (map column, channel 1-16, note) of the window's map.
    int value(int column, int channel, int note) const {
        return window_->currentMap().get(column, channel - 1, note);
    }

    // Types into whatever has the focus, as the user does: "\b" is Backspace.
    void type(const QString& keys) {
        for (QChar c : keys) {
            QWidget* target = QApplication::focusWidget();
            QVERIFY(target);
            if (c == '\b')
                QTest::keyClick(target, Qt::Key_Backspace);
            else
                QTest::keyClick(target, c.toLatin1());
        }
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        QVERIFY(target);
        QTest::keyClick(target, key, modifiers);
    }

    // Clicks "Replace" (ButColFill) or triggers the menu item of that name.
    void run(const QString& command) {
        if (command == "ButColFill")
            QTest::mouseClick(window_->findChild<QPushButton*>("ButColFill"), Qt::LeftButton);
        else
            action(command.toLatin1().constData())->trigger();
    }

    // Names as the window shows them: with the system's own separators.
    QString path(const QString& name) const {
        return QDir::toNativeSeparators(dir_->filePath(name));
    }
    // Files of the temporary folder: a write leaves no temporary file behind.
    QStringList filesInDir() const {
        return QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    std::unique_ptr<notegrid::TFormOrmelNoteGrid> makeWindow(ui::Prompts& prompts,
                                                             const QString& mappers) {
        // No settings files: nothing is read from or written into the user's own.
        auto window = std::make_unique<notegrid::TFormOrmelNoteGrid>(
            prompts, midi_, notegrid::GridPlaces{mappers, {}, {}});
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get())) qWarning("window not active");
        return window;
    }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<FakePrompts> prompts_;
    // No inputs: these tests listen to nothing (notegrid_midi_test does).
    engine::MemoryMidiSystem midi_{0, 0};
    std::unique_ptr<notegrid::TFormOrmelNoteGrid> window_;
};

}  // namespace notegridtest
