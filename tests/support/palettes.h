/*
 * Builds two QPalette values, a light one and a dark one derived from it, for checking colours
 * against both. The dark one starts as a copy of the light one, so roles it does not set, such as
 * links, keep the light values. Neither function installs its palette; the caller applies what it
 * gets.
 */
#pragma once
// The two themes the window tests read colours under: Fusion's own light palette and a
// dark one as dark desktop themes set it (grey window, light text, dimmed disabled text).

#include <QColor>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <memory>

namespace testsupport {

inline QPalette lightPalette() {
    // The style can go at the end of this function because the palette is returned by value.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion->standardPalette();
}

inline QPalette darkPalette() {
    QPalette palette = lightPalette();
    const QColor window(0x2b, 0x2b, 0x2b);
    const QColor text(0xe0, 0xe0, 0xe0);
    const QColor dimmed(0x7f, 0x7f, 0x7f);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, dimmed);
    palette.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    palette.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x40));
    palette.setColor(QPalette::Mid, QColor(0x25, 0x25, 0x25));
    palette.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1a));
    palette.setColor(QPalette::Shadow, Qt::black);
    // setColor() without a group sets the active, inactive and disabled groups alike, so this loop
    // has to follow the calls above or they would overwrite the dimmed colours.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, dimmed);
    }
    return palette;
}

}  // namespace testsupport
