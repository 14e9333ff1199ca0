#include "editor/map_grid.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <limits>

#include "editor/note_name.h"
#include "relay/midi/gm_names.h"
#include "relay/midi/short_message.h"

namespace notegrid {

int MapGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : maps::kNoteCount;
}

int MapGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : maps::kColumnCount + 1;
}

QVariant MapGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) {
        if (index.column() == 0) return noteLabel(index.row(), channel_);
        return map_.get(index.column(), channel_, index.row());
    }
    if (role == Qt::ToolTipRole) return toolTip(index.column(), index.row());
    return {};
}

QVariant MapGridModel::toolTip(int column, int note) const {
    if (column < 1 || column > maps::kColumnCount) return {};
    const int32_t value = map_.get(column, channel_, note);
    // An empty text is no tip: a value that names nothing shows none.
    switch (column) {
        case maps::kTo: {
            if (value == -1) return QStringLiteral("none");
            // Sent on channel 10, a note plays a percussion sound.
            const bool drums =
                map_.get(maps::kChan, channel_, note) == engine::kGMPercussionChannelIndex + 1;
            const QString sound = drums ? percussionName(value) : QString();
            return sound.isEmpty() ? noteName(value) : noteName(value) + QLatin1Char(' ') + sound;
        }
        case maps::kPatch:
            if (value == -1) return QStringLiteral("none");
            if (value < 0 || value > 127) return {};
            return QString::fromLatin1(engine::kGMPatchNames[static_cast<size_t>(value)]);
        case maps::kPort:
            return portText(value);
        default:
            return {};
    }
}

QString MapGridModel::portText(int slot) const {
    const QString device = portNames_ && engine::isSlot(slot) ? portNames_(slot) : QString();
    if (device.isEmpty()) return {};
    return QStringLiteral("Port %1: %2").arg(slot).arg(device);
}

QVariant MapGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::ToolTipRole && orientation == Qt::Horizontal && section == maps::kPort) {
        // Every slot's device, one a line; no tip when none is known.
        QStringList ports;
        for (int slot = 1; slot <= engine::kSlotCount; ++slot) {
            const QString port = portText(slot);
            if (!port.isEmpty()) ports << port;
        }
        return ports.isEmpty() ? QVariant() : QVariant(ports.join(QLatin1Char('\n')));
    }
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section;
    if (section == 0) return QString::fromLatin1(maps::kNoteColumnHeader);
    if (section < 1 || section > maps::kColumnCount) return {};
    const std::string_view header = maps::columnInfo(section).header;
    return QString::fromLatin1(header.data(), qsizetype(header.size()));
}

Qt::ItemFlags MapGridModel::flags(const QModelIndex& index) const {
    // A disabled note column is skipped by the cursor keys and ignores clicks.
    if (!index.isValid() || index.column() == 0) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

void MapGridModel::setChannel(int channel) {
    channel_ = channel;
    refresh();
    emit channelChanged(channel);
}

void MapGridModel::refresh() {
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
}

CellDelegate::CellDelegate(MapGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

QWidget* CellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                    const QModelIndex& index) const {
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setMaxLength(std::numeric_limits<int>::max());  // the text has no length limit
    for (QObject* filter : grid_->editorFilters_) editor->installEventFilter(filter);
    const int column = index.column();
    const int note = index.row();
    const int session = ++grid_->editSessions_;
    editor->setProperty("editSession", session);
    MapGrid* grid = grid_;
    connect(editor, &QLineEdit::textChanged, grid,
            [grid, column, note, session](const QString& text) {
                emit grid->editTextSet(column, note, text, session);
            });
    return editor;
}

void CellDelegate::setEditorData(QWidget*, const QModelIndex&) const {
    // The editor opens empty and keeps what the user typed, whatever the map holds.
}

void CellDelegate::setModelData(QWidget* editor, QAbstractItemModel*,
                                const QModelIndex& index) const {
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line) return;
    grid_->committing_ = true;
    emit grid_->editTextSet(index.column(), index.row(), line->text(),
                            line->property("editSession").toInt());
    grid_->committing_ = false;
}

void CellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    if (index.column() != 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The note column is fixed: drawn in the face colour like the header row.
    painter->save();
    painter->fillRect(option.rect, option.palette.color(QPalette::Normal, QPalette::Button));
    painter->setPen(option.palette.color(QPalette::Normal, QPalette::ButtonText));
    painter->drawText(option.rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data().toString());
    painter->restore();
}

void CellDelegate::finishEditing(QWidget* editor) {
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}

bool CellDelegate::eventFilter(QObject* watched, QEvent* event) {
    auto* editor = qobject_cast<QLineEdit*>(watched);
    if (!editor) return QStyledItemDelegate::eventFilter(watched, event);

    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Escape:
                // No cancel: every accepted step is already stored.
                return true;
            case Qt::Key_Enter:
            case Qt::Key_Return:
                finishEditing(editor);
                return true;
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
                if (key->modifiers() & Qt::AltModifier) return false;
                grid_->tabFromEditor(
                    editor, key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier),
                    key->modifiers() & Qt::ControlModifier);
                return true;
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                grid_->moveFromEditor(key);
                return true;
            case Qt::Key_Left:
            case Qt::Key_Right: {
                // Only at the edge of the text does the caret leave the cell.
                const bool left = key->key() == Qt::Key_Left;
                const int edge = left ? 0 : int(editor->text().size());
                if (editor->hasSelectedText() || editor->cursorPosition() != edge) return false;
                grid_->moveFromEditor(key);
                return true;
            }
            default:
                return false;
        }
    }
    if (event->type() == QEvent::FocusOut) {
        // A message box, a menu or another program taking the focus leaves the editor
        // open with its text; only the focus moving elsewhere in the window closes it.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return false;
        const QWidget* focus = QApplication::focusWidget();
        if (focus && focus->window() != editor->window()) return false;
        finishEditing(editor);
        return false;
    }
    return false;
}

MapGrid::MapGrid(QWidget* parent) : QTableView(parent) {
    setItemDelegate(new CellDelegate(this));
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Tab and Shift+Tab walk the cells, on to the next row at the end of one, and never
    // leave the grid; Ctrl+Tab does.
    setTabKeyNavigation(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setWordWrap(false);
    // A value too wide for its cell is cut off, never marked.
    setTextElideMode(Qt::ElideNone);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    // A header click makes that column current in the current row, so that the filler
    // and Copy Column act on it; the view's own whole-column selection would move the
    // current row to the top of the view.
    horizontalHeader()->setSectionsClickable(true);
    disconnect(horizontalHeader(), &QHeaderView::sectionPressed, this, nullptr);
    disconnect(horizontalHeader(), &QHeaderView::sectionEntered, this, nullptr);
    connect(horizontalHeader(), &QHeaderView::sectionPressed, this,
            [this](int section) { headerPressed(section); });
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setTextElideMode(Qt::ElideNone);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setMinimumSectionSize(10);
    horizontalHeader()->setDefaultSectionSize(30);
    const int rowHeight = std::max(14, fontMetrics().height() + 2);
    verticalHeader()->setMinimumSectionSize(rowHeight);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setFixedHeight(rowHeight + 2);
}

void MapGrid::fitToColumns(int height) {
    const QFontMetrics metrics(horizontalHeader()->font());
    const int margins =
        2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader()) + 2;
    int total = 0;
    designedWidths_.clear();
    for (int column = 0; column < model()->columnCount(); ++column) {
        const QString header = model()->headerData(column, Qt::Horizontal).toString();
        int width = std::max(columnWidth(column), metrics.horizontalAdvance(header) + margins);
        if (column == 0) {
            // The note column holds names too: room for the widest of any channel, so
            // that channel 10's percussion names read in full; the shown channel's
            // width is what the spreading starts from.
            noteHeaderWidth_ = width;
            int widest = width;
            for (int channel = 0; channel < maps::kChannelCount; ++channel)
                widest = std::max(widest, noteColumnWidth(channel));
            total += widest;
            width = noteColumnWidth(shownChannel());
        } else {
            total += width;
        }
        setColumnWidth(column, width);
        designedWidths_.append(width);
    }
    designedSize_ =
        QSize(total + 2 * frameWidth() + verticalScrollBar()->sizeHint().width(), height);
    setMinimumWidth(designedSize_.width());
    setMinimumHeight(std::min(height, horizontalHeader()->height() +
                                          4 * verticalHeader()->defaultSectionSize() +
                                          2 * frameWidth()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    updateGeometry();
}

int MapGrid::shownChannel() const {
    const auto* grid = qobject_cast<const MapGridModel*>(model());
    return grid ? grid->channel() : 0;
}

int MapGrid::noteColumnWidth(int channel) const {
    const QFontMetrics metrics(font());
    const int margins =
        2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader()) + 2;
    int width = noteHeaderWidth_;
    for (int note = 0; note < maps::kNoteCount; ++note)
        width = std::max(width, metrics.horizontalAdvance(noteLabel(note, channel)) + margins);
    return width;
}

void MapGrid::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    if (auto* grid = qobject_cast<MapGridModel*>(model))
        connect(grid, &MapGridModel::channelChanged, this,
                [this](int channel) { channelShown(channel); });
}

void MapGrid::channelShown(int channel) {
    if (designedWidths_.isEmpty()) return;
    designedWidths_[0] = noteColumnWidth(channel);
    spreadColumns();
}

void MapGrid::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    spreadColumns();
}

void MapGrid::spreadColumns() {
    if (designedWidths_.isEmpty()) return;
    int designed = 0;
    for (int width : designedWidths_) designed += width;
    const int extra = std::max(0, viewport()->width() - designed);
    const int columns = int(designedWidths_.size());
    for (int column = 0; column < columns; ++column)
        setColumnWidth(column, designedWidths_[column] + extra * (column + 1) / columns -
                                   extra * column / columns);
}

void MapGrid::headerPressed(int section) {
    if (section < 1 || section >= model()->columnCount()) return;
    const int row = std::max(0, currentIndex().row());
    finishEditing();
    setCurrentIndex(model()->index(row, section));
    setFocus(Qt::MouseFocusReason);
}

void MapGrid::finishEditing() {
    if (QWidget* editor = cellEditor())
        static_cast<CellDelegate*>(itemDelegate())->finishEditing(editor);
}

void MapGrid::discardEditor() {
    if (QWidget* editor = cellEditor()) closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void MapGrid::closeRefusedEditor() {
    if (committing_) return;
    QWidget* editor = cellEditor();
    if (!editor) return;
    // The box took the focus from the editor; it comes back to the grid, not to nothing.
    const bool hadFocus = window()->focusWidget() == editor;
    discardEditor();
    if (hadFocus) setFocus(Qt::OtherFocusReason);
}

QWidget* MapGrid::cellEditor() const {
    if (state() != QAbstractItemView::EditingState) return nullptr;
    return indexWidget(currentIndex());
}

void MapGrid::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
        event->modifiers() & Qt::ControlModifier) {
        // Ctrl+Tab is the way out of the grid, whose Tab stays inside.
        const bool forward =
            event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
        QAbstractScrollArea::focusNextPrevChild(forward);
        return;
    }
    if (state() != QAbstractItemView::EditingState && event->modifiers() == Qt::NoModifier) {
        switch (event->key()) {
            case Qt::Key_Enter:
            case Qt::Key_Return:
                // Enter opens the editor, empty, like F2.
                if (edit(currentIndex(), QAbstractItemView::EditKeyPressed, event)) return;
                break;
            case Qt::Key_Backspace:
                // Backspace opens the editor as a typed character does and goes into it.
                if (edit(currentIndex(), QAbstractItemView::AnyKeyPressed, event)) return;
                break;
            default:
                break;
        }
    }
    QTableView::keyPressEvent(event);
}

QModelIndex MapGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if (action != MoveNext && action != MovePrevious)
        return QTableView::moveCursor(action, modifiers);
    // Tab walks the map columns row by row, round from the last cell to the first.
    const int columns = model()->columnCount() - 1;
    const int cells = model()->rowCount() * columns;
    const QModelIndex current = currentIndex();
    int cell = current.isValid() ? current.row() * columns + std::max(current.column(), 1) - 1 : 0;
    cell = (cell + (action == MoveNext ? 1 : cells - 1)) % cells;
    return model()->index(cell / columns, cell % columns + 1);
}

void MapGrid::moveFromEditor(QKeyEvent* event) {
    QTableView::keyPressEvent(event);
}

void MapGrid::tabFromEditor(QWidget* editor, bool forward, bool leave) {
    auto* delegate = static_cast<CellDelegate*>(itemDelegate());
    delegate->finishEditing(editor);
    if (leave)
        QAbstractScrollArea::focusNextPrevChild(forward);
    else
        focusNextPrevChild(forward);
}

}  // namespace notegrid
