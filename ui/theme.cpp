#include "ui/theme.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPalette>
#include <QSpacerItem>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// The colour as it is painted: eight bits a channel, so the ratio checked is the
// ratio seen.
QColor painted(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return QColor(rgb.red(), rgb.green(), rgb.blue());
}

// The palette a widget's text would have without a colour of ours: its parent's, or
// the application's for a window.
QPalette naturalPalette(const QWidget* widget) {
    return widget->parentWidget() != nullptr ? widget->parentWidget()->palette()
                                             : QApplication::palette(widget);
}

QColor naturalBackground(const QWidget* widget) {
    return naturalPalette(widget).color(widget->backgroundRole());
}

// Holds a widget's text colour to an accent (or to the muted text) and applies it
// again whenever the widget's palette changes. One per widget, its child.
class TextTone : public QObject {
public:
    static constexpr const char* kName = "uiTextTone";

    TextTone(QWidget* widget, const QColor& accent) : QObject(widget), widget_(widget) {
        setObjectName(QString::fromLatin1(kName));
        setAccent(accent);
        widget->installEventFilter(this);
    }

    // An invalid accent stands for the muted text.
    void setAccent(const QColor& accent) {
        accent_ = accent;
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && (event->type() == QEvent::PaletteChange ||
                                   event->type() == QEvent::ApplicationPaletteChange ||
                                   event->type() == QEvent::ParentChange)) {
            apply();
        }
        return false;
    }

private:
    void apply() {
        const QColor colour = accent_.isValid() ? readableOn(accent_, naturalBackground(widget_))
                                                : mutedText(widget_);
        const QPalette::ColorRole role = widget_->foregroundRole();
        // Setting the same colour again would only send another PaletteChange.
        if (widget_->testAttribute(Qt::WA_SetPalette) && widget_->palette().color(role) == colour)
            return;
        QPalette palette = widget_->palette();
        palette.setColor(role, colour);
        widget_->setPalette(palette);
    }

    QWidget* widget_;
    QColor accent_;
};

TextTone* textTone(QWidget* widget) {
    return widget->findChild<TextTone*>(QString::fromLatin1(TextTone::kName),
                                        Qt::FindDirectChildrenOnly);
}

void setTone(QWidget* widget, const QColor& accent) {
    if (TextTone* tone = textTone(widget)) {
        tone->setAccent(accent);
    } else {
        new TextTone(widget, accent);
    }
}

// Holds a window's least width to its title, again when the title or font changes.
class TitleFit : public QObject {
public:
    static constexpr const char* kName = "uiTitleFit";

    TitleFit(QWidget* window, int leastWidth)
        : QObject(window), window_(window), leastWidth_(leastWidth) {
        setObjectName(QString::fromLatin1(kName));
        window->installEventFilter(this);
    }

    void setLeastWidth(int leastWidth) {
        leastWidth_ = leastWidth;
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ &&
            (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::FontChange)) {
            apply();
        }
        return false;
    }

    void apply() {
        const int width = titleWidth(window_, leastWidth_);
        auto* box = qobject_cast<QMessageBox*>(window_);
        auto* grid = box != nullptr ? qobject_cast<QGridLayout*>(box->layout()) : nullptr;
        if (grid == nullptr) {
            window_->setMinimumWidth(width);
            return;
        }
        // A message box fixes its own size from its layout each time it is shown, so a
        // least width set on the box would not hold: a row of that width in the layout
        // does. The box builds a new layout when its icon or texts change; then the
        // spacer went with the old one.
        if (spacer_ == nullptr || grid->indexOf(spacer_) < 0) {
            spacer_ = new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
            grid->addItem(spacer_, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
        } else {
            spacer_->changeSize(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        }
        grid->invalidate();
    }

private:
    QWidget* window_;
    int leastWidth_;
    QSpacerItem* spacer_ = nullptr;  // owned by the message box's layout
};

}  // namespace

double relativeLuminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& accent, const QColor& background, double ratio) {
    const QColor start = painted(accent);
    if (contrastRatio(start, background) >= ratio) return start;
    float hue = 0;
    float saturation = 0;
    float lightness = 0;
    start.toHsl().getHslF(&hue, &saturation, &lightness);
    if (hue < 0) hue = 0;  // grey: any hue, no saturation
    const auto at = [&](double l) {
        return painted(QColor::fromHslF(hue, saturation, static_cast<float>(l)));
    };
    // With hue and saturation held, every channel grows with the lightness, and so does
    // the luminance: the contrast changes monotonically each way from the background's.
    const bool darken =
        contrastRatio(Qt::black, background) >= contrastRatio(Qt::white, background);
    const double extreme = darken ? 0.0 : 1.0;
    if (contrastRatio(at(extreme), background) < ratio) return at(extreme);
    double near = lightness;  // not enough
    double far = extreme;     // enough
    for (int step = 0; step < 24; ++step) {
        const double middle = (near + far) / 2;
        (contrastRatio(at(middle), background) >= ratio ? far : near) = middle;
    }
    return at(far);
}

void setTextAccent(QWidget* widget, const QColor& accent) {
    if (accent.isValid()) {
        setTone(widget, accent);
    } else {
        setTextNormal(widget);
    }
}

void setTextMuted(QWidget* widget) {
    setTone(widget, QColor());
}

void setTextNormal(QWidget* widget) {
    delete textTone(widget);
    // An empty palette: every role inherited again.
    widget->setPalette(QPalette());
}

QColor mutedText(const QWidget* widget) {
    const QPalette palette = naturalPalette(widget);
    return readableOn(palette.color(QPalette::Disabled, widget->foregroundRole()),
                      palette.color(widget->backgroundRole()));
}

int titleWidth(const QWidget* window, int leastWidth) {
    // Title bars mostly set their title in bold.
    QFont font = window->font();
    font.setBold(true);
    return std::max(leastWidth,
                    QFontMetrics(font).horizontalAdvance(window->windowTitle()) + kTitleBarRoom);
}

void keepTitleInSight(QWidget* window, int leastWidth) {
    auto* fit = window->findChild<TitleFit*>(QString::fromLatin1(TitleFit::kName),
                                             Qt::FindDirectChildrenOnly);
    if (fit == nullptr) fit = new TitleFit(window, leastWidth);
    fit->setLeastWidth(leastWidth);
}

}  // namespace ui
