#pragma once
// Every message box and file dialog NoteRelay shows goes through Dialogs, so that
// tests can answer them from a script while the program shows real Qt boxes.

#include <QString>
#include <optional>

#include "ui/message_boxes.h"

class QWidget;

namespace noterelay {

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Information for the user (help, "No Mapper selected!"): captioned with the
    // program title, a single OK, modal to the whole program.
    virtual void notice(const QString& text) = 0;
    // A failed command: program title, error icon, single OK. `text` is shown as
    // given; build it with errorBoxText().
    virtual void errorBox(const QString& text) = 0;
    // The file-open dialog: starts at `preset` (a folder and a name, the name may be
    // a pattern such as "*.map"), no filter list, accepts a name that does not
    // exist. Nothing when the user cancels.
    virtual std::optional<QString> openFile(const QString& preset) = 0;
};

// The error box text rule and the program title, shared with the other program.
using ui::errorBoxText;
using ui::programTitle;

// The real boxes and dialogs. The file dialog is modal to `window` when one is set.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QString title) : title_(std::move(title)) {}
    void setWindow(QWidget* window) { window_ = window; }

    void notice(const QString& text) override;
    void errorBox(const QString& text) override;
    std::optional<QString> openFile(const QString& preset) override;

private:
    QString title_;
    QWidget* window_ = nullptr;
};

}  // namespace noterelay
