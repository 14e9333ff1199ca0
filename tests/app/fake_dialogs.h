#pragma once
// Answers NoteRelay's boxes and file dialogs from a script and records what was shown.

#include <QApplication>
#include <QList>
#include <QStringList>
#include <optional>

#include "relay/app/dialogs.h"

class FakeDialogs : public noterelay::Dialogs {
public:
    // Every box shown, in order: "notice: <text>" or "error: <text>".
    QStringList shown;
    // "open|<preset>" for every file dialog shown.
    QStringList fileDialogs;
    // Answers for file dialogs: a name, or nothing for Cancel. None left: Cancel.
    QList<std::optional<QString>> fileAnswers;

    void notice(const QString& text) override { shown << "notice: " + text; }
    void errorBox(const QString& text) override { shown << "error: " + text; }
    std::optional<QString> openFile(const QString& preset) override {
        fileDialogs << "open|" + preset;
        return fileAnswers.isEmpty() ? std::nullopt : fileAnswers.takeFirst();
    }
};
