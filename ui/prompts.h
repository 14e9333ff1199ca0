#pragma once
// Every message box and file dialog NoteRelay and NoteGrid show goes through Prompts, so
// that tests answer them from a script (tests/support/fake_prompts.h) while the programs
// show real Qt boxes (QtPrompts).

#include <QString>
#include <exception>
#include <optional>

class QWidget;

namespace ui {

// The answer to "Save changes to ...?".
enum class SaveChoice { Save, Discard, Cancel };

class Prompts {
public:
    virtual ~Prompts() = default;

    // "Warning", OK and Cancel, no icon; true only for OK (closing the box is Cancel).
    virtual bool confirm(const QString& text) = 0;
    // Information for the user (help, "No Mapper selected!"): captioned with the program
    // title, a single OK, modal to the whole program.
    virtual void notice(const QString& text) = 0;
    // A typed value outside its column's range: "Wrong Input", a single OK.
    virtual void inputError(const QString& text) = 0;
    // A failed command: program title, error icon, single OK. `text` is shown as given;
    // build it with errorBoxText(), or use failed().
    virtual void errorBox(const QString& text) = 0;
    // Unsaved changes before they would be lost: program title, Save, Discard and Cancel
    // (closing the box is Cancel).
    virtual SaveChoice askToSave(const QString& text) = 0;

    // File choosers offering "*.map". `folder` is where the dialog starts unless
    // `fileName` carries a folder of its own; a `fileName` such as "*.map" filters the
    // list instead of naming a file. Both accept a name that does not exist, and neither
    // asks whether a file may be replaced (the programs ask their own questions).
    // Nothing when the user cancels.
    virtual std::optional<QString> openFile(const QString& folder, const QString& fileName) = 0;
    virtual std::optional<QString> saveFile(const QString& folder, const QString& fileName) = 0;

    // The error box of a failed command: the error's message and, for a file, why
    // (errorMessage), by the error box text rule (errorBoxText).
    void failed(const std::exception& error);
};

// The real boxes and dialogs, captioned with `title` (programTitle). File dialogs are
// modal to `window` when one is set.
class QtPrompts : public Prompts {
public:
    explicit QtPrompts(QString title) : title_(std::move(title)) {}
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

}  // namespace ui
