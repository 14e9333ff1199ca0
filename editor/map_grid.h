#pragma once
// The grid DrawGridMidiNoteInOut: one channel of the current map, 128 note rows by
// the note column and the eight map columns, edited in place.

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

#include "maps/map_table.h"

namespace notegrid {

// The shown channel of a map. Column 0 is the note, its number and name ("60 C4", and
// on channel 10 its percussion sound): fixed, never current, never edited. Columns 1-8
// are the map columns 1-8; row n is note n. Tooltips name what a value plays: the note
// of To, the General MIDI program of Patch, the device of Port.
class MapGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit MapGridModel(const maps::MapTable& map, QObject* parent = nullptr)
        : QAbstractTableModel(parent), map_(map) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int channel() const { return channel_; }
    // Shows another channel index (0-15) and repaints.
    void setChannel(int channel);
    // The map changed under the model: repaint every value.
    void refresh();

    // Names the device of output slot 1-4 for the Port tooltips; empty where unknown.
    using PortNames = std::function<QString(int slot)>;
    void setPortNames(PortNames names) { portNames_ = std::move(names); }

signals:
    void channelChanged(int channel);

private:
    QVariant toolTip(int column, int note) const;
    QString portText(int slot) const;

    const maps::MapTable& map_;
    int channel_ = 0;
    PortNames portNames_;
};

class MapGrid;

// Edits a cell in a line editor that opens empty (it never shows the stored value) and
// reports its every text and its final text to the grid. There is no cancel: Esc does
// nothing; Enter, moving to another cell and the focus leaving the grid close it.
class CellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CellDelegate(MapGrid* grid);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class MapGrid;
    void finishEditing(QWidget* editor);

    MapGrid* grid_;
};

class MapGrid : public QTableView {
    Q_OBJECT
public:
    explicit MapGrid(QWidget* parent = nullptr);

    // Widens every column to its header and its texts; the grid is never narrower than
    // its columns and the vertical scroll bar, and is `height` pixels high unless the
    // window gives it more or less room. Extra width goes to the columns evenly.
    void fitToColumns(int height);
    QSize sizeHint() const override { return designedSize_; }

    void setModel(QAbstractItemModel* model) override;

    // The open cell editor, if any.
    QWidget* cellEditor() const;
    // Closes the open cell editor, if any, with the check of its final text.
    void finishEditing();
    // Closes the open cell editor, if any, without a check of its text.
    void discardEditor();
    // After a refused text: closes the open editor, if any, without another check, so
    // that the cell shows what is stored. Nothing while the editor is closing anyway.
    void closeRefusedEditor();
    // Filters installed on every cell editor (the window's shortcuts).
    void addEditorFilter(QObject* filter) { editorFilters_.append(filter); }

signals:
    // The cell editor's text of (map column, note): sent at every change and once more,
    // with the final text, when the editor closes. `editSession` tells the editors apart:
    // the same number for every text of one editor, never 0.
    void editTextSet(int column, int note, const QString& text, int editSession);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class CellDelegate;
    // A move key pressed in the editor moves the current cell, which closes the editor.
    void moveFromEditor(QKeyEvent* event);
    // Tab in the editor: close it, then move on as the grid itself would; `leave` (Ctrl+Tab)
    // passes the focus to the next control instead.
    void tabFromEditor(QWidget* editor, bool forward, bool leave);
    // A header click: that column's cell of the current row becomes current.
    void headerPressed(int section);
    void spreadColumns();
    int shownChannel() const;
    // The note column's width for the texts of channel index `channel`.
    int noteColumnWidth(int channel) const;
    // Another channel is shown: the note column takes the width its texts need (channel
    // 10 names its percussion), the other columns share the rest.
    void channelShown(int channel);

    QList<QObject*> editorFilters_;
    QList<int> designedWidths_;  // the shown channel's; the note column's follows it
    int noteHeaderWidth_ = 0;    // the note column's least width: its header's
    QSize designedSize_;
    mutable int editSessions_ = 0;
    bool committing_ = false;  // the closing editor's final text is being checked
};

}  // namespace notegrid
