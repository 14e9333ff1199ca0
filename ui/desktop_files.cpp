/*
 * Builds the per-user paths, converts file names between QString and bytes, and places windows by
 * their outer frames. Both settings paths come from one config folder, and nothing here creates a
 * folder or checks that it exists. BusyCursor works on the application's stack of override
 * cursors, which it shares with other code that sets one.
 */
#include "ui/desktop_files.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>

namespace ui {

QString defaultMappersFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/Ormel/Mappers");
}

namespace {

QString ormelConfigFolder() {
#if defined(Q_OS_WIN)
    // %APPDATA% (the roaming profile), where the settings have always been on Windows;
    // Qt's generic config place there is the local one.
    const QString appData = qEnvironmentVariable("APPDATA");
    // An unset or empty APPDATA falls through to Qt's generic config place below.
    if (!appData.isEmpty()) return QDir::fromNativeSeparators(appData) + QStringLiteral("/Ormel");
#endif
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Ormel");
}

}  // namespace

QString relaySettingsPath() {
    return ormelConfigFolder() + QStringLiteral("/MidiPortSettings.ini");
}

QString noteGridSettingsPath() {
    return ormelConfigFolder() + QStringLiteral("/NoteGrid.ini");
}

std::string fileNameBytes(const QString& name) {
#if defined(Q_OS_WIN)
    // The map library takes UTF-8 there and opens the UTF-16 name it spells.
    return QDir::toNativeSeparators(name).toStdString();
#else
    // Has to use the encoding that fileNameText decodes, or names with letters outside ASCII would
    // not survive the round trip.
    return QFile::encodeName(QDir::toNativeSeparators(name)).toStdString();
#endif
}

QString fileNameText(const std::string& bytes) {
#if defined(Q_OS_WIN)
    return QString::fromStdString(bytes);
#else
    return QFile::decodeName(QByteArray::fromStdString(bytes));
#endif
}

BusyCursor::BusyCursor() {
    // Override cursors stack, so nested BusyCursors work as long as each push is matched by the
    // one pop in the destructor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor() {
    QApplication::restoreOverrideCursor();
}

void centreWindow(QWidget& window, const QWidget* over) {
    QRect area;
    if (over != nullptr) {
        area = over->frameGeometry();
    } else if (const QScreen* screen = window.screen()) {
        area = screen->availableGeometry();
    } else {
        // With neither a window to centre on nor a screen, the window stays where it is.
        return;
    }
    QRect frame = window.frameGeometry();
    frame.moveCenter(area.center());
    // move() takes the top left corner of the frame, title bar included, so the frame rectangle is
    // used and not the inner geometry.
    window.move(frame.topLeft());
}

void placeBelow(QWidget& window, const QWidget& anchor) {
    constexpr int kGap = 8;
    const QRect above = anchor.frameGeometry();
    QRect frame = window.frameGeometry();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: an anchor at y 100 and
    // 200 high ends at row 299, and the window starts at 308.
    frame.moveTopLeft(QPoint(above.left(), above.bottom() + 1 + kGap));
    if (const QScreen* screen = anchor.screen()) {
        const QRect area = screen->availableGeometry();
        // The order matters: first try above the anchor, then push into the free area. Top and
        // left are corrected after bottom and right, so a window larger than the area still shows
        // its title bar and left edge.
        if (frame.bottom() > area.bottom()) frame.moveBottom(above.top() - 1 - kGap);
        if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
        if (frame.top() < area.top()) frame.moveTop(area.top());
        if (frame.right() > area.right()) frame.moveRight(area.right());
        if (frame.left() < area.left()) frame.moveLeft(area.left());
    }
    window.move(frame.topLeft());
}

}  // namespace ui
