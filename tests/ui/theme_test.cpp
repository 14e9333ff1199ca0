// The theme helpers both programs share: the contrast rule, accents made readable on a
// light and a dark palette and kept so when the palette changes, and windows as wide
// as their titles.

#include "ui/theme.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <memory>

#include "tests/support/palettes.h"
#include "ui/message_boxes.h"

namespace {

// Rebuilds a colour with the hue and saturation of `like` at another HSL lightness. A grey reports
// a hue of -1, which is raised to 0; its saturation of 0 makes the hue irrelevant.
// readableOnReachesTheRatioKeepingTheHue uses it to try the colour just short of the one it was
// given.
QColor at(const QColor& like, float lightness) {
    float hue = 0;
    float saturation = 0;
    float unused = 0;
    like.toHsl().getHslF(&hue, &saturation, &unused);
    return QColor::fromHslF(std::max(hue, 0.0f), saturation, lightness).toRgb();
}

// HSL lightness, not luminance: pure blue and pure yellow both give 0.5, though their contrast on
// white differs widely. It is therefore compared only between an accent and the colour derived
// from it.
float lightness(const QColor& colour) {
    return colour.toHsl().lightnessF();
}

// Has to measure more than the minimum width of 150 plus the title bar's room, or the width tests
// would pass without the title mattering; both check this.
const QString kLongTitle =
    QStringLiteral("A title far longer than anything this window holds, with words to spare");

}  // namespace

// Checks the theme helpers first as plain colour arithmetic, then on live widgets. The contrast
// formula is pinned by known ratios, and the later tests use that same function to judge the
// colours the helpers produce. The widget tests switch the application's palette or a window's
// title and let the event loop run before they measure. The palette is shared by the whole
// application, so it is put back after every row.
class ThemeTest : public QObject {
    Q_OBJECT

private slots:
    // One fixed style, because native styles may take colours from the desktop instead of the
    // palette set here.
    void initTestCase() { QApplication::setStyle(QStringLiteral("Fusion")); }
    // Runs after every data row as well. textTonesFollowThePalette ends on the dark palette, which
    // would otherwise leak into the next test.
    void cleanup() { QApplication::setPalette(testsupport::lightPalette()); }

    void contrastRatioFollowsTheWcagFormula_data() {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance, so white on black
        // gives 1.05 / 0.05 = 21.
        QTest::newRow("black on white is the most there is")
            << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("a colour on itself is the least")
            << QColor(0x2b, 0x2b, 0x2b) << QColor(0x2b, 0x2b, 0x2b) << 1.0;
        // These two greys lie on either side of the 4.5 limit: luminance 0.181 gives 1.05 / 0.231
        // = 4.54, and one step lighter, 0.184, gives 4.48.
        QTest::newRow("#767676, the lightest grey that is readable on white")
            << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
        QTest::newRow("#777777 just misses it")
            << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
        // Blue counts for only 0.0722 of the luminance, hence 1.05 / 0.1222 = 8.59.
        QTest::newRow("pure blue on white: the channels weigh differently")
            << QColor(Qt::blue) << QColor(Qt::white) << 8.59;
        QTest::newRow("the order does not matter") << QColor(Qt::white) << QColor(Qt::blue) << 8.59;
        QTest::newRow("pure blue on a dark window: hard to read")
            << QColor(Qt::blue) << QColor(0x2b, 0x2b, 0x2b) << 1.65;
    }
    void contrastRatioFollowsTheWcagFormula() {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        // The expected ratios are rounded to two decimals, so an exact comparison would fail.
        QVERIFY2(std::abs(ui::contrastRatio(a, b) - ratio) < 0.01,
                 qPrintable(QString::number(ui::contrastRatio(a, b))));
    }

    void readableOnReachesTheRatioKeepingTheHue_data() {
        QTest::addColumn<QColor>("accent");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<double>("ratio");
        const QColor fusionWindow(0xef, 0xef, 0xef);
        const QColor darkWindow(0x2b, 0x2b, 0x2b);
        QTest::newRow("pure blue on a dark window is made lighter")
            << QColor(Qt::blue) << darkWindow << ui::kAimedContrast;
        QTest::newRow("a warning's orange-red on a dark window is made lighter")
            << QColor(0xb0, 0x30, 0x00) << darkWindow << ui::kAimedContrast;
        QTest::newRow("bright green on a light window is made darker")
            << QColor(0x30, 0xf0, 0x30) << fusionWindow << ui::kAimedContrast;
        QTest::newRow("yellow on white is made darker")
            << QColor(Qt::yellow) << QColor(Qt::white) << ui::kAimedContrast;
        QTest::newRow("navy on black is made lighter")
            << QColor(0x00, 0x00, 0x80) << QColor(Qt::black) << ui::kAimedContrast;
        QTest::newRow("dimmed grey text on white stays grey, darker")
            << QColor(0xbe, 0xbe, 0xbe) << QColor(Qt::white) << ui::kAimedContrast;
        // Black on this grey gives about 4.69, so there is little space between the limit and the
        // darkest colour possible. The row asks for the minimum rather than the aimed contrast.
        QTest::newRow("on mid-grey only darker reaches 4.5: white would give 4.48")
            << QColor(0xd0, 0x20, 0x20) << QColor(0x77, 0x77, 0x77) << ui::kMinimumContrast;
    }
    void readableOnReachesTheRatioKeepingTheHue() {
        QFETCH(QColor, accent);
        QFETCH(QColor, background);
        QFETCH(double, ratio);
        // An accent that already met the ratio would come back unchanged and fail the checks below
        // that it moved.
        QVERIFY(ui::contrastRatio(accent, background) < ratio);  // the row needs a change
        const QColor readable = ui::readableOn(accent, background, ratio);
        QVERIFY2(ui::contrastRatio(readable, background) >= ratio,
                 qPrintable(readable.name() + QStringLiteral(" at ") +
                            QString::number(ui::contrastRatio(readable, background))));
        if (accent.toHsl().hslSaturationF() > 0.1f) {
            // The hue, as eight bits a channel keep it.
            const int turn = std::abs(readable.toHsl().hslHue() - accent.toHsl().hslHue());
            // Hue is a circle: 359 and 1 differ by 358 when subtracted, but by 360 - 358 = 2
            // degrees in fact. Rounding to eight bits a channel accounts for the few degrees
            // allowed.
            QVERIFY2(std::min(turn, 360 - turn) <= 4, qPrintable(readable.name()));
        } else {
            // A grey has no hue to keep; what matters is that no tint creeps in.
            QCOMPARE(readable.toHsl().hslSaturation(), 0);
        }
        // Away from the background: darker on a light one, lighter on a dark one.
        const bool lightBackground = ui::relativeLuminance(background) > 0.18;
        // Black and white contrast equally with a background of luminance 0.179, so above about
        // 0.18 darkening has more range. The mid-grey row, at 0.184, just counts as light.
        QVERIFY2(lightBackground ? lightness(readable) < lightness(accent)
                                 : lightness(readable) > lightness(accent),
                 qPrintable(readable.name()));
        // No further than it takes: a step back towards the accent falls short.
        const float back = lightness(readable) + (lightBackground ? 0.02f : -0.02f);
        // A step of 0.02 is about five eight-bit levels, enough to outweigh rounding. If this
        // colour still reached the ratio, the accent had been changed more than needed.
        QVERIFY2(ui::contrastRatio(at(accent, back), background) < ratio,
                 qPrintable(readable.name()));
    }

    // The colours must come back exactly, without a round trip through HSL. On their backgrounds
    // they have ratios of about 7.5, 6.4 and 21.
    void readableOnKeepsAnAccentThatIsReadableAlready() {
        QCOMPARE(ui::readableOn(Qt::blue, QColor(0xef, 0xef, 0xef)), QColor(Qt::blue));
        QCOMPARE(ui::readableOn(QColor(0xb0, 0x30, 0x00), Qt::white), QColor(0xb0, 0x30, 0x00));
        QCOMPARE(ui::readableOn(Qt::white, Qt::black), QColor(Qt::white));
    }

    // A label's accent, muted or normal text follows the application's palette from
    // light to dark and back, as when the desktop's theme is switched.
    void textTonesFollowThePalette_data() {
        QTest::addColumn<QString>("tone");
        QTest::newRow("a blue accent") << "accent";
        QTest::newRow("the muted text") << "muted";
        QTest::newRow("the normal text after an accent") << "normal";
    }
    void textTonesFollowThePalette() {
        QFETCH(QString, tone);
        QApplication::setPalette(testsupport::lightPalette());
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* label = new QLabel(QStringLiteral("Now Running..."), &window);
        layout->addWidget(label);
        // Set for every row, so that the muted and normal rows also prove that the later call
        // replaces the accent and that a palette change does not bring it back.
        ui::setTextAccent(label, Qt::blue);
        if (tone == "muted") ui::setTextMuted(label);
        if (tone == "normal") ui::setTextNormal(label);
        window.show();
        // The label was set up on the light palette, so all three steps are real changes, and dark
        // is reached both from the start and after a return to light.
        for (const QPalette& palette : {testsupport::darkPalette(), testsupport::lightPalette(),
                                        testsupport::darkPalette()}) {
            QApplication::setPalette(palette);
            QCoreApplication::processEvents();  // widgets take the palette from a posted event
            const QColor text = label->palette().color(QPalette::WindowText);
            const QColor background = window.palette().color(QPalette::Window);
            // Makes sure the new palette has arrived; otherwise the contrast would be measured
            // against the old background.
            QCOMPARE(background, palette.color(QPalette::Window));
            QVERIFY2(ui::contrastRatio(text, background) >= ui::kMinimumContrast,
                     qPrintable(text.name() + QStringLiteral(" on ") + background.name()));
            if (tone == "accent") {
                // Blue as it is where it is readable; a lighter blue on the dark window.
                QVERIFY(std::abs(text.hslHue() - 240) <= 2);
                // Compares two truths: the text is pure blue exactly when the palette is the light
                // one. This catches an accent left dark as well as one that stays lightened after
                // the return to light.
                QCOMPARE(text == QColor(Qt::blue), palette == testsupport::lightPalette());
            } else if (tone == "muted") {
                // Quieter than the normal text, yet readable.
                QVERIFY(ui::contrastRatio(text, background) <
                        ui::contrastRatio(palette.color(QPalette::WindowText), background));
                QCOMPARE(text, ui::mutedText(label));
            } else {
                QCOMPARE(text, palette.color(QPalette::WindowText));
            }
        }
    }

    // Each kind of window is at least as wide as its title and the title bar's buttons,
    // also after its title grew.
    void windowsStayWideEnoughForTheirTitles_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a window") << "window";
        QTest::newRow("a dialog") << "dialog";
        QTest::newRow("a message box, which sets its own size") << "box";
    }
    void windowsStayWideEnoughForTheirTitles() {
        QFETCH(QString, kind);
        std::unique_ptr<QWidget> window;
        if (kind == "window") window = std::make_unique<QWidget>();
        if (kind == "dialog") window = std::make_unique<QDialog>();
        if (kind == "box") {
            window = std::make_unique<QMessageBox>(QMessageBox::NoIcon, QStringLiteral("Short"),
                                                   QStringLiteral("Done."), QMessageBox::Ok);
        }
        // The window owns the label. Its single letter keeps the content narrow, so that the title
        // decides the width.
        new QLabel(QStringLiteral("x"), window.get());
        window->setWindowTitle(QStringLiteral("Short"));
        ui::keepTitleInSight(window.get(), 150);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(window->width() >= 150);
        window->setWindowTitle(kLongTitle);
        // Measured after the title grew, as the width depends on the current title.
        const int needed = ui::titleWidth(window.get());
        QVERIFY(needed > 150 + ui::kTitleBarRoom);  // the long title matters here
        // A message box is never wider than its screen, however long its title.
        const int room = kind == "box" ? window->screen()->availableGeometry().width() : needed;
        // Retried while events are processed, since the window may widen only after the title
        // change has been handled. For a window or dialog `room` equals `needed`, so the screen
        // limits only the message box.
        QTRY_VERIFY2(window->width() >= std::min(needed, room),
                     qPrintable(QStringLiteral("%1 < %2").arg(window->width()).arg(needed)));
    }

    // The boxes both programs show are held to their titles too.
    void aMessageBoxIsWideEnoughForItsTitle() {
        // The test needs a real box on the screen; without one the timer below would find nothing
        // to measure.
        QVERIFY(!ui::boxesAnsweredOnStderr());
        // Stays -1 if no box was ever measured, which the check of `needed` after the call then
        // reports.
        int width = -1;
        int needed = -1;
        QTimer poll;
        // showMessageBox blocks until its box is closed, so the measuring happens from a timer
        // inside the box's own event loop. The captured locals outlive the timer, which is
        // declared after them and destroyed first.
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A tick can come before the box is up or after it has closed; the next one tries
            // again.
            if (box == nullptr || !box->isVisible()) return;
            width = box->width();
            // Never wider than its screen, however long its title.
            needed = std::min(ui::titleWidth(box), box->screen()->availableGeometry().width());
            // Closes the box, which lets the blocked call return Ok.
            box->done(QMessageBox::Ok);
        });
        poll.start(10);
        QCOMPARE(ui::showMessageBox(QMessageBox::NoIcon, kLongTitle, QStringLiteral("Done."),
                                    QMessageBox::Ok),
                 int(QMessageBox::Ok));
        QVERIFY(needed > ui::kTitleBarRoom);
        QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
    }
};

// Supplies main() with the QApplication that widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ThemeTest)
#include "theme_test.moc"
