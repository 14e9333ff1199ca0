#pragma once
// What NoteGrid edits: the map, the file it belongs to, whether it has changes not yet
// saved, and the history of those changes for undo and redo. The window's commands and
// the grid's cell check change the map only through here.

#include <QObject>
#include <QString>
#include <QUndoStack>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "maps/map_table.h"

namespace notegrid {

// Where a step of the history changed the map: one channel, and in it one cell, one
// column (`note` -1) or every column (`column` 0 and `note` -1).
struct MapPlace {
    int channel = 0;
    int column = 0;
    int note = -1;
};

// The 128 values of one map column of one channel.
struct ColumnValues {
    int column = 0;
    std::array<int32_t, maps::kNoteCount> values{};
};

class MapDocument : public QObject {
    Q_OBJECT
public:
    explicit MapDocument(QObject* parent = nullptr);
    ~MapDocument() override;

    const maps::MapTable& map() const { return map_; }
    QUndoStack& history() { return history_; }

    // True while the map differs from what was last opened, saved or started afresh.
    bool isModified() const { return !history_.isClean(); }
    // The file the map was last opened from or saved to, as written (".map"); empty
    // for a map that has never been in a file.
    const QString& fileName() const { return fileName_; }
    // The file's name without its folder, or "untitled".
    QString displayName() const;

    // Stores one value. Every value stored with the same `editSession` (not 0) into the
    // same cell, one after the other, is one step: undone at once, named `text`. A value
    // that the cell already holds changes nothing and adds no step.
    void setCell(int column, int channel, int note, int32_t value, int editSession,
                 const QString& text);
    // Stores whole columns of one channel as one step named `text`; a step that would
    // change no value is left out.
    void setColumns(int channel, const std::vector<ColumnValues>& columns, const QString& text);

    // The map of a new or opened file: a fresh history and nothing unsaved.
    void reset(const maps::MapTable& map, const QString& fileName);
    // The map is now in `fileName` as it stands.
    void markSaved(const QString& fileName);

    // Where the next undo and the next redo change the map, if there is such a step.
    std::optional<MapPlace> undoPlace() const;
    std::optional<MapPlace> redoPlace() const;

signals:
    // Values of `channel` changed (a store, an undo, a redo); -1 for the whole map.
    void valuesChanged(int channel);
    // The file name or the unsaved-changes state changed.
    void stateChanged();

private:
    friend class MapChangeCommand;

    maps::MapTable map_;
    QUndoStack history_;
    QString fileName_;
};

}  // namespace notegrid
