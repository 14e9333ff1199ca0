#pragma once
// Answers the programs' boxes and file dialogs from a script and records what was shown.

#include <QApplication>
#include <QCursor>
#include <QList>
#include <QStringList>
#include <optional>

#include "ui/prompts.h"

class FakePrompts : public ui::Prompts {
public:
    // Every box shown, in order: "confirm: <text>", "notice: ...", "input: ...", "error: ...",
    // "save? ...".
    QStringList shown;
    // Answers for confirmations (true = OK). With none left, the box is closed: Cancel.
    QList<bool> confirmAnswers;
    // Answers to "Save changes to ...?". None left: Cancel, as closing the box.
    QList<ui::SaveChoice> saveAnswers;
    // Answers for file dialogs: a name, or nothing for Cancel. None left: Cancel.
    QList<std::optional<QString>> fileAnswers;
    // "open|<folder>|<preset name>" or "save|..." for every file dialog shown.
    QStringList fileDialogs;
    // The program's override cursor at every box or dialog (Qt::ArrowCursor if none).
    QList<Qt::CursorShape> cursors;

    bool confirm(const QString& text) override {
        record("confirm: " + text);
        return confirmAnswers.isEmpty() ? false : confirmAnswers.takeFirst();
    }
    void notice(const QString& text) override { record("notice: " + text); }
    void inputError(const QString& text) override { record("input: " + text); }
    void errorBox(const QString& text) override { record("error: " + text); }
    ui::SaveChoice askToSave(const QString& text) override {
        record("save? " + text);
        return saveAnswers.isEmpty() ? ui::SaveChoice::Cancel : saveAnswers.takeFirst();
    }
    std::optional<QString> openFile(const QString& folder, const QString& fileName) override {
        return chooseFile("open", folder, fileName);
    }
    std::optional<QString> saveFile(const QString& folder, const QString& fileName) override {
        return chooseFile("save", folder, fileName);
    }

    void clear() {
        shown.clear();
        fileDialogs.clear();
        cursors.clear();
    }

private:
    void noteCursor() {
        const QCursor* cursor = QApplication::overrideCursor();
        cursors << (cursor ? cursor->shape() : Qt::ArrowCursor);
    }
    void record(const QString& line) {
        shown << line;
        noteCursor();
    }
    std::optional<QString> chooseFile(const QString& kind, const QString& folder,
                                      const QString& fileName) {
        fileDialogs << kind + "|" + folder + "|" + fileName;
        noteCursor();
        return fileAnswers.isEmpty() ? std::nullopt : fileAnswers.takeFirst();
    }
};
