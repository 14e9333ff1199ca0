#include "ui/desktop_program.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <algorithm>
#include <iterator>
#include <string_view>

#include "version.h"

#if defined(Q_OS_WIN)
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>

namespace ui {

namespace {

#if defined(Q_OS_WIN)
// A windowed program has no console of its own: the answer goes into the console it
// was started from or where its output is sent, and into a box (Qt's own) only when it
// has neither, as when started from the desktop. True when it has somewhere to go.
bool outputWhereAsked() {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE) return true;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    std::freopen("CONOUT$", "w", stderr);
    return std::freopen("CONOUT$", "w", stdout) != nullptr;
}
#endif

// On Windows, when the program has somewhere to print: the answer, printed, and the
// program ended. (Qt's own answer opens a box whenever the program has no console
// window, even when its output is sent somewhere.)
void answerInPrint([[maybe_unused]] const QCommandLineParser& parser) {
#if defined(Q_OS_WIN)
    if (!outputWhereAsked()) return;
    const QString text = parser.isSet(QStringLiteral("version"))
                             ? QCoreApplication::applicationName() + u' ' +
                                   QCoreApplication::applicationVersion() + u'\n'
                             : parser.helpText();
    std::fputs(qPrintable(text), stdout);
    std::fflush(stdout);
    std::exit(0);
#endif
}

}  // namespace

void setUpDesktopProgram(QCommandLineParser& parser, const QString& desktopId,
                         const QString& description) {
    QCoreApplication::setApplicationVersion(QStringLiteral(NOTERELAY_VERSION));
    // The icon needs the platform, which --help and --version go without.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        QGuiApplication::setDesktopFileName(desktopId);
        QGuiApplication::setWindowIcon(QIcon::fromTheme(desktopId));
    }
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    parser.addVersionOption();
}

void answerHelpAndVersion(int argc, char* argv[],
                          const std::function<void(QCommandLineParser&)>& describe) {
    static constexpr std::string_view kAnswered[] = {"-h",         "-?", "--help",
                                                     "--help-all", "-v", "--version"};
    bool asked = false;
    for (int i = 1; i < argc && !asked; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--") break;  // what follows are names, not options
        asked =
            std::find(std::begin(kAnswered), std::end(kAnswered), argument) != std::end(kAnswered);
    }
    if (!asked) return;
    QCoreApplication core(argc, argv);
    QCommandLineParser parser;
    describe(parser);
    // The whole command line as the program's own parser takes it, which ends here.
    const bool parsed = parser.parse(QCoreApplication::arguments());
    answerInPrint(parser);
    if (parsed) parser.process(core);
    // Options only the windowed program knows (Qt's own, such as -platform) stand beside
    // the question: it is answered all the same.
    if (parser.isSet(QStringLiteral("version"))) parser.showVersion();
    parser.showHelp();
}

}  // namespace ui
