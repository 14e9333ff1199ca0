#pragma once
// The map set dialog `TFormMapSet` (File, "Map Set..."): the list of up to 128 map
// files, row k chosen by program change k, and the switch channel. Window-modal;
// OK hands the edited list to the window, which reads every map before the dialog
// closes, so a file that cannot be read keeps the dialog open with the list intact.

#include <QDialog>
#include <QString>
#include <functional>

#include "relay/engine/map_set.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace ui {
class Prompts;
}

namespace noterelay {

class TFormMapSet : public QDialog {
    Q_OBJECT
public:
    // `choose` is called with the list on OK; the dialog closes when it returns
    // true. Add asks `prompts` for a file, starting at `openPreset`, which it updates.
    using Choose = std::function<bool(const engine::MapSetList&)>;
    TFormMapSet(QWidget* mainWindow, ui::Prompts& prompts, QString& openPreset, Choose choose);

    // Shows `list` in the dialog (rows, switch channel), first row selected.
    void setList(const engine::MapSetList& list);
    // What the dialog shows, without empty rows at the end.
    engine::MapSetList list() const;

    void ButAddClick();
    void ButRemoveClick();
    void ButUpClick();
    void ButDownClick();
    void accept() override;

    QTreeWidget* ListMaps;
    QPushButton* ButAdd;
    QPushButton* ButRemove;
    QPushButton* ButUp;
    QPushButton* ButDown;
    QComboBox* ComboSwitchChannel;  // item 0 "Off", item c channel c
    QLabel* LabelHint;
    QPushButton* ButOK;
    QPushButton* ButCancel;

protected:
    // Recolours what the dialog colours itself when the theme changes.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setRows(const std::vector<std::string>& files, int selected);
    std::vector<std::string> files() const;
    void updateButtons();
    void colourEmptyRows();

    ui::Prompts& prompts_;
    QString& openPreset_;
    Choose choose_;
};

}  // namespace noterelay
