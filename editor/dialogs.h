#pragma once
// Every message box and file dialog NoteGrid shows goes through Dialogs, so that
// tests can answer them from a script while the program shows real Qt boxes.

#include <QString>
#include <optional>

#include "ui/message_boxes.h"

class QWidget;

namespace notegrid {

// The answer to "Save changes to ...?".
enum class SaveChoice { Save, Discard, Cancel };

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // "Warning", OK and Cancel, no icon; true only for OK (closing the box is Cancel).
    virtual bool confirm(const QString& text) = 0;
    // Information for the user, captioned with the program title, a single OK.
    virtual void notice(const QString& text) = 0;
    // A typed value outside its column's range: "Wrong Input", a single OK.
    virtual void inputError(const QString& text) = 0;
    // A failed command: program title, error icon, single OK. `text` is shown as given;
    // build it with errorBoxText().
    virtual void errorBox(const QString& text) = 0;
    // Unsaved changes before they would be lost: program title, Save, Discard and Cancel
    // (closing the box is Cancel).
    virtual SaveChoice askToSave(const QString& text) = 0;

    // File choosers offering "*.map". `folder` is where the dialog starts unless
    // `fileName` carries a folder of its own. Neither asks whether the file exists or
    // may be replaced. Nothing when the user cancels.
    virtual std::optional<QString> openFile(const QString& folder, const QString& fileName) = 0;
    virtual std::optional<QString> saveFile(const QString& folder, const QString& fileName) = 0;
};

// The error box text rule and the program title, shared with the other program.
using ui::errorBoxText;
using ui::programTitle;

// The real boxes and dialogs. File dialogs are modal to `window` when one is set.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QString title) : title_(std::move(title)) {}
    void setWindow(QWidget* window) { window_ = window; }

    bool confirm(const QString& text) override;
    void notice(const QString& text) override;
    void inputError(const QString& text) override;
    void errorBox(const QString& text) override;
    SaveChoice askToSave(const QString& text) override;
    std::optional<QString> openFile(const QString& folder, const QString& fileName) override;
    std::optional<QString> saveFile(const QString& folder, const QString& fileName) override;

private:
    std::optional<QString> chooseFile(bool save, const QString& folder, const QString& fileName);

    QString title_;
    QWidget* window_ = nullptr;
};

}  // namespace notegrid
