#pragma once
// Colours and sizes that hold on whatever theme the desktop runs: text that keeps a
// readable contrast on a light and on a dark palette, recoloured when the palette
// changes while the program runs, and windows wide enough for their titles.

#include <QColor>

class QWidget;

namespace ui {

// The least contrast ratio of text against its background (WCAG 2, level AA for
// ordinary text).
constexpr double kMinimumContrast = 4.5;
// What readableOn aims for: a little above the least, so that a style's slight shading
// of a background (a group box, a status bar) cannot take the text below it.
constexpr double kAimedContrast = 5.0;

// WCAG 2 relative luminance of an opaque colour: 0 for black, 1 for white.
double relativeLuminance(const QColor& colour);
// WCAG 2 contrast ratio of two opaque colours, from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);

// `accent` itself when it stands out from `background` by `ratio`; otherwise the same
// hue and saturation made darker on a light background or lighter on a dark one, by no
// more than it takes. Black or white reach 4.58 on any background, so a ratio up to
// that is always reached.
QColor readableOn(const QColor& accent, const QColor& background, double ratio = kAimedContrast);

// The text of `widget` (its foreground role) in `accent` made readable on the
// widget's background, kept so when the palette changes (a theme switched while the
// program runs). Calling it again replaces the accent.
void setTextAccent(QWidget* widget, const QColor& accent);
// The palette's dimmed text (its disabled text colour) made readable: for a state
// that is quiet rather than unavailable. Kept on palette changes as above.
void setTextMuted(QWidget* widget);
// Back to the palette's own text colour.
void setTextNormal(QWidget* widget);
// The colour setTextMuted gives on a palette, for what a widget paints itself.
QColor mutedText(const QWidget* widget);

// Room the window manager's title bar needs besides the title: its buttons and margins.
constexpr int kTitleBarRoom = 120;
// Keeps `window` at least wide enough for its title and the window manager's buttons
// (and at least `leastWidth`), now and whenever its title or font changes. A message
// box, which sets its own size, gets the room in its layout.
void keepTitleInSight(QWidget* window, int leastWidth = 0);
// The width keepTitleInSight holds `window` to.
int titleWidth(const QWidget* window, int leastWidth = 0);

}  // namespace ui
