// NoteRelay on a light and a dark theme: every coloured text and light read against
// the background it is painted on, lights that tell their state by shape and name as
// well as colour, status texts that give way in the middle, dialogs as wide as their
// titles. Offscreen, with the in-memory MIDI system.

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>
#include <memory>

#include "relay/app/map_set_dialog.h"
#include "relay/app/midi_monitor.h"
#include "relay/app/note_relay_window.h"
#include "relay/app/status_panel.h"
#include "relay/midi/memory_midi_system.h"
#include "tests/support/fake_prompts.h"
#include "tests/support/palettes.h"
#include "tests/support/window_parts.h"
#include "ui/theme.h"

using engine::MemoryMidiSystem;
using noterelay::ActivityLight;
using noterelay::TformNoteRelay;

namespace {

using Relay = apptest::RelayRun;

void showAndSettle(QWidget& window) {
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
}

// Switches the application's palette, as the desktop does when its theme changes.
void usePalette(const QPalette& palette) {
    QApplication::setPalette(palette);
    QCoreApplication::processEvents();  // widgets take it from a posted event
}

// What an area of a window shows: the colour most of it has, its background, and the
// pixel that stands out from that the most.
struct Seen {
    QColor background;
    QColor strongest;
};

Seen look(QWidget* part, const QRect& area) {
    QWidget* top = part->window();
    const QImage image = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect inTop = QRect(part->mapTo(top, area.topLeft()), area.size()) & image.rect();
    QHash<QRgb, int> counts;
    for (int y = inTop.top(); y <= inTop.bottom(); ++y) {
        for (int x = inTop.left(); x <= inTop.right(); ++x) ++counts[image.pixel(x, y)];
    }
    Seen seen;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            seen.background = QColor(it.key());
        }
    }
    seen.strongest = seen.background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (ui::contrastRatio(QColor(it.key()), seen.background) >
            ui::contrastRatio(seen.strongest, seen.background)) {
            seen.strongest = QColor(it.key());
        }
    }
    return seen;
}

// Adds to `failures` when `foreground`, or what was painted of it, is not readable on
// the background the area shows.
void checkContrast(QStringList& failures, const QString& what, QWidget* part, const QRect& area,
                   const QColor& foreground) {
    const Seen seen = look(part, area);
    const double colour = ui::contrastRatio(foreground, seen.background);
    const double painted = ui::contrastRatio(seen.strongest, seen.background);
    if (colour < ui::kMinimumContrast || painted < ui::kMinimumContrast) {
        failures << QStringLiteral("%1: %2 on %3 is %4:1, painted %5:1")
                        .arg(what, foreground.name(), seen.background.name())
                        .arg(colour, 0, 'f', 2)
                        .arg(painted, 0, 'f', 2);
    }
}

void checkLabel(QStringList& failures, const QString& what, QLabel* label) {
    if (!label->isVisible() || label->text().isEmpty()) {
        failures << what + QStringLiteral(": not shown");
        return;
    }
    checkContrast(failures, what, label, label->rect(),
                  label->palette().color(label->foregroundRole()));
}

// The pixels a light paints, whatever their colour.
QImage shapeOf(ActivityLight& light) {
    QImage image(light.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    light.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    QImage shape(image.size(), QImage::Format_Mono);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            shape.setPixel(x, y, qAlpha(image.pixel(x, y)) > 127 ? 1 : 0);
        }
    }
    return shape;
}

const ActivityLight::State kLightStates[] = {
    ActivityLight::State::closed, ActivityLight::State::open, ActivityLight::State::lit,
    ActivityLight::State::missing, ActivityLight::State::unused};

// The input not used, output 1 open, output 2 missing, output 3 not used, output 4 open.
const QByteArray kMixedDevices =
    "[MidiInDevices]\r\nMidiPortIn1=-1\r\n"
    "[MidiOutDevices]\r\nMidiPortOut1=1\r\nMidiPortOut2=99\r\nMidiPortOut3=-2\r\n"
    "MidiPortOut4=0\r\n";

}  // namespace

class NoteRelayThemeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        QApplication::setStyle(QStringLiteral("Fusion"));
    }
    void cleanup() { usePalette(testsupport::lightPalette()); }

    // Each row: the palette the window starts under and the one it is read under.
    void everyColouredTextAndLightIsReadable_data() {
        QTest::addColumn<QPalette>("startUnder");
        QTest::addColumn<QPalette>("readUnder");
        const QPalette light = testsupport::lightPalette();
        const QPalette dark = testsupport::darkPalette();
        QTest::newRow("light theme") << light << light;
        QTest::newRow("dark theme") << dark << dark;
        QTest::newRow("switched from light to dark while running") << light << dark;
        QTest::newRow("switched from dark to light while running") << dark << light;
    }
    void everyColouredTextAndLightIsReadable() {
        QFETCH(QPalette, startUnder);
        QFETCH(QPalette, readUnder);
        usePalette(startUnder);
        Relay r;
        TformNoteRelay& w = r.start(kMixedDevices);
        apptest::part<QTimer>(w, "TimerActivity")->stop();  // it would clear the trouble
        noterelay::RelayStatusPanel* panel = apptest::statusPanel(w);
        panel->setTrouble(QStringLiteral("3 events dropped"));
        showAndSettle(w);
        apptest::action(w, "mnuMapSet")->trigger();
        noterelay::TFormMapSet* mapSet = w.mapSetDialog();
        QVERIFY(mapSet != nullptr);
        mapSet->setList({{"a.map", "", "b.map"}, 0});
        showAndSettle(*mapSet);
        usePalette(readUnder);
        QCOMPARE(w.palette().color(QPalette::Window), readUnder.color(QPalette::Window));

        QStringList failures;
        checkLabel(failures, QStringLiteral("Information (blue)"), apptest::labelInfo(w));
        checkLabel(failures, QStringLiteral("map warning"), panel->LabelMap);
        checkLabel(failures, QStringLiteral("real-time trouble"), panel->LabelTrouble);
        checkLabel(failures, QStringLiteral("input, not used (muted)"), panel->LabelDevices[0]);
        checkLabel(failures, QStringLiteral("output 1, open"), panel->LabelDevices[1]);
        checkLabel(failures, QStringLiteral("output 2, missing (warning)"), panel->LabelDevices[2]);
        checkLabel(failures, QStringLiteral("output 3, not used (muted)"), panel->LabelDevices[3]);
        // Every shape of light, each in the status bar where it stands; with the space
        // round it, so that a light mostly painted still shows most of its background.
        for (size_t i = 0; i < std::size(kLightStates); ++i) {
            ActivityLight* light = panel->Lights[i];
            light->setState(kLightStates[i]);
            light->repaint();
            checkContrast(failures,
                          QStringLiteral("light ") + ActivityLight::stateText(light->state()),
                          light, light->rect().adjusted(-3, -3, 3, 3), light->colour());
        }
        QTreeWidgetItem* noMap = mapSet->ListMaps->topLevelItem(1);
        QCOMPARE(noMap->text(1), QStringLiteral("(no map)"));
        QVERIFY(!noMap->isSelected());
        checkContrast(failures, QStringLiteral("map set's (no map)"), mapSet->ListMaps->viewport(),
                      mapSet->ListMaps->visualItemRect(noMap).intersected(
                          QRect(mapSet->ListMaps->header()->sectionViewportPosition(1), 0,
                                mapSet->ListMaps->header()->sectionSize(1), 100000)),
                      noMap->foreground(1).color());
        // Closed outputs, once the clock stops.
        mapSet->reject();
        apptest::action(w, "mnuStopClock")->trigger();
        QCOMPARE(panel->LabelDevices[1]->toolTip(),
                 QStringLiteral("Output 1: Memory Out 1, closed"));
        QCoreApplication::processEvents();
        checkLabel(failures, QStringLiteral("output 1, closed (muted)"), panel->LabelDevices[1]);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("\n"))));
    }

    // Seen without colour, each state of a light has a shape and a name of its own.
    void lightsTellTheirStateWithoutColour() {
        for (const QPalette& palette : {testsupport::lightPalette(), testsupport::darkPalette()}) {
            usePalette(palette);
            QWidget holder;
            ActivityLight light(QStringLiteral("Output 1"), &holder);
            QList<QImage> shapes;
            QStringList names;
            for (const ActivityLight::State state : kLightStates) {
                light.setState(state);
                shapes << shapeOf(light);
                names << light.accessibleName();
                QCOMPARE(light.toolTip(), light.accessibleName());
            }
            for (int a = 0; a < shapes.size(); ++a) {
                for (int b = a + 1; b < shapes.size(); ++b) {
                    QVERIFY2(shapes[a] != shapes[b],
                             qPrintable(names[a] + QStringLiteral(" looks like ") + names[b]));
                }
            }
            QCOMPARE(names, (QStringList{"Output 1: closed", "Output 1: open",
                                         "Output 1: open, MIDI passing", "Output 1: missing",
                                         "Output 1: not used"}));
        }
    }

    // The status bar's lights name the state each device is in.
    void statusBarLightsNameTheirDevicesStates() {
        Relay r;
        TformNoteRelay& w = r.start(kMixedDevices);
        const auto names = [&] {
            QStringList list;
            for (ActivityLight* light : apptest::statusPanel(w)->Lights) {
                list << light->accessibleName();
            }
            return list;
        };
        QCOMPARE(names(), (QStringList{"Input: not used", "Output 1: open", "Output 2: missing",
                                       "Output 3: not used", "Output 4: open"}));
        apptest::action(w, "mnuStopClock")->trigger();
        QCOMPARE(names(), (QStringList{"Input: not used", "Output 1: closed", "Output 2: missing",
                                       "Output 3: not used", "Output 4: closed"}));
    }

    void statusTextsGiveWayInTheMiddle_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("stopClock");
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("toolTip");
        const QString synth = QStringLiteral("Studio Synthesizer With A Long Name:midi_in");
        QTest::newRow("an open output's long name")
            << "device" << false << "3: " + synth << "Output 3: " + synth;
        QTest::newRow("a closed output keeps its state in sight")
            << "device" << true << "3: " + synth + " (closed)"
            << "Output 3: " + synth + ", closed";
        QTest::newRow("the map's long file name")
            << "map" << false
            << "a map with a file name so long that the status bar cannot show it whole.map"
            << "a map with a file name so long that the status bar cannot show it whole.map";
    }
    void statusTextsGiveWayInTheMiddle() {
        QFETCH(QString, which);
        QFETCH(bool, stopClock);
        QFETCH(QString, full);
        QFETCH(QString, toolTip);
        Relay r;
        r.midi.addOutput("Studio Synthesizer With A Long Name:midi_in", 3);
        const QString map = QStringLiteral(
            "a map with a file name so long that the status bar cannot show it whole.map");
        r.write(map, "[Col 1, Chan0]\r\n60=72\r\n");
        TformNoteRelay& w = r.start(
            "[MidiOutDevices]\r\nMidiPortOut3=3\r\n"
            "MidiPortOut3Name=Studio Synthesizer With A Long Name:midi_in\r\n"
            "[Mapper]\r\nLastUsedMapper=" +
            QFile::encodeName(r.path(map)) + "\r\n");
        if (stopClock) apptest::action(w, "mnuStopClock")->trigger();
        noterelay::RelayStatusPanel* panel = apptest::statusPanel(w);
        QLabel* label = which == "map" ? static_cast<QLabel*>(panel->LabelMap)
                                       : static_cast<QLabel*>(panel->LabelDevices[3]);
        showAndSettle(w);

        w.resize(1900, w.height());
        QCoreApplication::processEvents();
        QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(full),
                 qPrintable(QStringLiteral("a wide window gives the label only %1 pixels")
                                .arg(label->width())));
        QCOMPARE(label->text(), full);
        QCOMPARE(label->toolTip(), toolTip);

        // Narrow, yet with room for a few characters at each end (525 pixels, or more
        // where the font is wider).
        const int room =
            label->fontMetrics().horizontalAdvance(full.left(4) + QChar(0x2026) + full.right(10));
        for (int width = 525; width < 1900; width += 10) {
            w.resize(width, w.height());
            QCoreApplication::processEvents();
            if (label->width() >= room) break;
        }
        const QString shown = label->text();
        const qsizetype cut = shown.indexOf(QChar(0x2026));
        QVERIFY2(cut > 0 && cut < shown.size() - 1 && shown.count(QChar(0x2026)) == 1,
                 qPrintable(shown));
        QVERIFY2(full.startsWith(shown.left(cut)) && full.endsWith(shown.mid(cut + 1)),
                 qPrintable(shown));
        QVERIFY2(label->fontMetrics().horizontalAdvance(shown) <= label->width(),
                 qPrintable(shown));
        QCOMPARE(label->toolTip(), toolTip);
        if (stopClock) QVERIFY2(shown.endsWith(QStringLiteral(" (closed)")), qPrintable(shown));
        // Where the short names fit and the long one does not, only the long one gives way.
        if (which == "device" && !stopClock) {
            // The width where that happens depends on the font: the narrowest one where
            // the short names stand whole.
            const auto shortOnesWhole = [&] {
                for (int device : {0, 1, 2, 4}) {
                    const noterelay::ElidedLabel* other = panel->LabelDevices[device];
                    if (other->text() != other->fullText()) return false;
                }
                return true;
            };
            const auto longOneCut = [&] { return label->text().contains(QChar(0x2026)); };
            const auto widthWhere = [&](int from, int step, const auto& holds) {
                for (int width = from; width > 0 && width < 1900; width += step) {
                    w.resize(width, w.height());
                    QCoreApplication::processEvents();
                    if (holds()) return width;
                }
                return 0;
            };
            // Between the narrowest window where they stand whole and the widest where
            // the long one is still cut (where those lie depends on the font).
            const int shortsWhole = widthWhere(500, 10, shortOnesWhole);
            const int longCut = widthWhere(1890, -10, longOneCut);
            QVERIFY2(shortsWhole > 0 && shortsWhole < longCut,
                     qPrintable(QStringLiteral("%1, %2").arg(shortsWhole).arg(longCut)));
            w.resize((shortsWhole + longCut) / 2, w.height());
            QCoreApplication::processEvents();
            QVERIFY(shortOnesWhole());
            QVERIFY2(longOneCut(), qPrintable(label->text()));
            int others = 0;
            for (int device : {0, 1, 2, 4}) others += panel->LabelDevices[device]->width();
            // What the short ones do not need goes to the long one.
            QVERIFY2(
                label->width() > others / 4 + 20,
                qPrintable(QStringLiteral("%1 against %2").arg(label->width()).arg(others / 4)));
        }
    }

    // NoteRelay's own dialogs are at least as wide as their titles with the title bar's
    // buttons, also when the title grows.
    void dialogsAreWideEnoughForTheirTitles_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("the map set dialog") << "mnuMapSet";
        QTest::newRow("the MIDI monitor") << "mnuMidiMonitor";
    }
    void dialogsAreWideEnoughForTheirTitles() {
        QFETCH(QString, action);
        Relay r;
        TformNoteRelay& w = r.start("");
        apptest::action(w, action)->trigger();
        QWidget* dialog = action == "mnuMapSet" ? static_cast<QWidget*>(w.mapSetDialog())
                                                : static_cast<QWidget*>(w.midiMonitor());
        QVERIFY(dialog != nullptr && dialog->isVisible());
        QVERIFY(dialog->minimumWidth() >= ui::titleWidth(dialog));
        // A title wider than the window was.
        const int before = dialog->width();
        while (ui::titleWidth(dialog) <= before + 50) {
            dialog->setWindowTitle(dialog->windowTitle() + QStringLiteral(", title grown"));
        }
        QVERIFY(dialog->minimumWidth() >= ui::titleWidth(dialog));
        QTRY_VERIFY(dialog->width() >= ui::titleWidth(dialog));
    }
};

QTEST_MAIN(NoteRelayThemeTest)
#include "noterelay_theme_test.moc"
