/*
 * Keeps an editable map together with its undo history. Both setters compare new values with the
 * map and push a command holding only the cells that differ. QUndoStack::push() runs redo() at
 * once, so that call is what stores the values; undo() later writes the old ones back through the
 * same path. The stack's clean mark serves as the saved state, and listeners learn of changes
 * through valuesChanged and stateChanged.
 */
#include "editor/map_document.h"

#include <QFileInfo>
#include <QUndoCommand>

namespace notegrid {

namespace {
constexpr int kCellEditId = 1;
}  // namespace

// One step of the history: the cells of one channel it changed, with their values
// before and after.
class MapChangeCommand : public QUndoCommand {
public:
    struct Cell {
        int column;
        int note;
        int32_t before;
        int32_t after;
    };

    MapChangeCommand(MapDocument& document, const QString& text, MapPlace place,
                     std::vector<Cell> cells, int editSession)
        : QUndoCommand(text),
          document_(document),
          place_(place),
          cells_(std::move(cells)),
          editSession_(editSession) {}

    void undo() override { apply(false); }
    void redo() override { apply(true); }

    // Only a cell's editing merges, and only with the steps of the same editor.
    int id() const override { return editSession_ != 0 ? kCellEditId : -1; }

    bool mergeWith(const QUndoCommand* other) override {
        const auto* next = static_cast<const MapChangeCommand*>(other);
        if (next->editSession_ != editSession_ || next->place_.channel != place_.channel ||
            next->place_.column != place_.column || next->place_.note != place_.note)
            return false;
        // `before` stays from the first store: -1 to 6, then 6 to 64, becomes -1 to 64, and one
        // undo restores -1. The map needs no write here, as push() has already run the newer
        // command's redo().
        cells_.front().after = next->cells_.front().after;
        // Typed back to where it began: the step is no change at all.
        setObsolete(cells_.front().after == cells_.front().before);
        return true;
    }

    MapPlace place() const { return place_; }

private:
    void apply(bool after) {
        for (const Cell& cell : cells_)
            document_.map_.set(cell.column, place_.channel, cell.note,
                               after ? cell.after : cell.before);
        emit document_.valuesChanged(place_.channel);
    }

    MapDocument& document_;
    MapPlace place_;
    std::vector<Cell> cells_;
    int editSession_;
};

MapDocument::MapDocument(QObject* parent) : QObject(parent) {
    map_.fillNew();
    connect(&history_, &QUndoStack::cleanChanged, this, &MapDocument::stateChanged);
}

MapDocument::~MapDocument() {
    // The history clears itself as it goes and says so; by then the window that listens
    // may be half gone.
    history_.blockSignals(true);
}

QString MapDocument::displayName() const {
    return fileName_.isEmpty() ? QStringLiteral("untitled") : QFileInfo(fileName_).fileName();
}

void MapDocument::setCell(int column, int channel, int note, int32_t value, int editSession,
                          const QString& text) {
    const int32_t before = map_.get(column, channel, note);
    if (before == value) return;
    history_.push(new MapChangeCommand(*this, text, {channel, column, note},
                                       {{column, note, before, value}}, editSession));
}

void MapDocument::setColumns(int channel, const std::vector<ColumnValues>& columns,
                             const QString& text) {
    std::vector<MapChangeCommand::Cell> cells;
    for (const ColumnValues& column : columns)
        for (int note = 0; note < maps::kNoteCount; ++note) {
            const int32_t before = map_.get(column.column, channel, note);
            if (before != column.values[note])
                cells.push_back({column.column, note, before, column.values[note]});
        }
    if (cells.empty()) return;
    // Column 0 with note -1 stands for the whole channel, used unless exactly one column was
    // passed.
    const int placeColumn = columns.size() == 1 ? columns.front().column : 0;
    history_.push(
        new MapChangeCommand(*this, text, {channel, placeColumn, -1}, std::move(cells), 0));
}

void MapDocument::reset(const maps::MapTable& map, const QString& fileName) {
    // Old steps hold cell values of the previous map, so they must go before it is replaced.
    history_.clear();
    map_ = map;
    fileName_ = fileName;
    emit valuesChanged(-1);
    emit stateChanged();
}

void MapDocument::markSaved(const QString& fileName) {
    fileName_ = fileName;
    history_.setClean();
    // setClean() signals only when the clean state flips; saving an unchanged map under a new name
    // needs this emit.
    emit stateChanged();
}

std::optional<MapPlace> MapDocument::undoPlace() const {
    if (!history_.canUndo()) return std::nullopt;
    // index() counts the applied steps: at 3, undo takes command 2 and redo command 3. The cast
    // requires that only MapChangeCommand objects are pushed.
    return static_cast<const MapChangeCommand*>(history_.command(history_.index() - 1))->place();
}

std::optional<MapPlace> MapDocument::redoPlace() const {
    if (!history_.canRedo()) return std::nullopt;
    return static_cast<const MapChangeCommand*>(history_.command(history_.index()))->place();
}

}  // namespace notegrid
