// The viewer's entry: its command line, then the application.
#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "app/Desktop.h"
#include "app/DrawApp.h"
#include "toolkit/Charset.h"
#include "toolkit/StartTrace.h"
#include "toolkit/SurfacePixels.h"
#include "toolkit/X11.h"
#include "toolkit/zApp.h"

namespace {

// How long the viewer waits for an X server that turns connections away.
constexpr int kDisplayWaitMs = 5000;

void Describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "KORVAL, the viewer of visual topic guides.\n"
        "\n"
        "Keys:\n"
        "  Up, Down, Left, Right    move the highlight through the boxes (in Where Been: the focus frame)\n"
        "  Return, Space            select the highlighted box (in Where Been: back to the cell's topic)\n"
        "  Escape                   leave Expanded Image or Where Been\n"
        "  Page Up, Page Down, Home, End   scroll the text\n"
        "  Tab, Shift+Tab           the keys to the text pane (arrows, Home, End read it; Shift selects) and back\n"
        "  F10                      open the menu bar's first menu\n"
        "  Shift+F10, the menu key  open the context menu\n"
        "  Ctrl+O                   File / Open\n"
        "  Ctrl+N, Ctrl+E           Image / Normal Image Size, Expanded Image\n"
        "  Ctrl+H, Ctrl+M           Screen / Where Been, Main Menu\n"
        "  Ctrl+F                   find a topic by its words\n"
        "  Alt+Left, Alt+Right      back and forward through the topics selected\n"
        "  Ctrl+A, Ctrl+C           select all of the text; copy\n"
        "  Ctrl+Plus, Ctrl+Minus, Ctrl+0, Ctrl+wheel   the text larger, smaller, standard (kept)\n"
        "  Ctrl+Q                   quit"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("guide"), QStringLiteral("A guide (.kvl) to open at start."),
                                 QStringLiteral("[GUIDE]"));
}

void Name(QCoreApplication&) {
    QCoreApplication::setApplicationName(QStringLiteral("korval"));
    QCoreApplication::setOrganizationName(QStringLiteral("korval"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVAL_VERSION));
}

// Starting again after the application could not be built (the X server
// turned the connection away): the same program with the same arguments.
constexpr const char* kStartTry = "KORVAL_START_TRY";
constexpr int kStartTries = 5;
char** startArgs = nullptr;
QtMessageHandler startingHandler = nullptr;

// Qt's messages on standard error with their control characters escaped: a
// file name or a title from a guide cannot drive the terminal.
void SafeMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const std::string line = TerminalSafe(qFormatLogMessage(type, context, message).toStdString());
    std::fprintf(stderr, "%s\n", line.c_str());
}

void StartingMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (startingHandler != nullptr) {
        startingHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
    if (type != QtFatalMsg || startArgs == nullptr) return;
    const char* tried = std::getenv(kStartTry);
    const int n = tried != nullptr ? std::atoi(tried) : 0;
    if (n >= kStartTries) return;
    setenv(kStartTry, std::to_string(n + 1).c_str(), 1);
    std::fprintf(stderr, "korval: starting again\n");
    usleep(100000);
    execv("/proc/self/exe", startArgs);
}

class EndAfterFirstPaint : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && qobject_cast<QMessageBox*>(o) != nullptr) {
            QTimer::singleShot(0, [] { std::_Exit(0); });
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    StartMark("main");
    // --help and --version answer without a display.
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help" || a == "-h" || a == "--help-all" || a == "--version" || a == "-v") {
            QCoreApplication core(argc, argv);
            Name(core);
            QCommandLineParser parser;
            Describe(parser);
            parser.process(core);
            return 0;
        }
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool headlessPlatform = platform != nullptr && (std::string_view(platform).starts_with("offscreen"));
    if (!headlessPlatform && std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        std::fprintf(stderr, "korval: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); start it on a desktop or under Xvfb\n");
        return 2;
    }
    // On X11 the server must take our connection: Qt ends the program if it does not.
    const bool onX11 = std::getenv("DISPLAY") != nullptr && (platform == nullptr || std::string_view(platform).starts_with("xcb")) &&
                     (std::getenv("WAYLAND_DISPLAY") == nullptr || platform != nullptr);
    if (onX11 && !x11::AwaitDisplay(kDisplayWaitMs)) {
        std::fprintf(stderr, "korval: the X display %s does not accept a connection\n", std::getenv("DISPLAY"));
        return 2;
    }
    StartMark("display answers");
    zAppBeforeStart();
    // Even so the X server may turn Qt's own connection away; Qt then ends the
    // program before anything is shown. Such a start begins again, a few times.
    startArgs = argv;
    startingHandler = SafeMessage;
    qInstallMessageHandler(StartingMessage);
    QApplication qapp(argc, argv);
    StartMark("application made");
    // The window's first surface is made while the window is built.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize pixels = screen->size() * screen->devicePixelRatio();
        ReserveSurface(pixels.width(), pixels.height());
    }
    qInstallMessageHandler(SafeMessage);
    unsetenv(kStartTry);
    Name(qapp);
    // The window is matched to its launcher by the desktop entry's name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.korval.Korval"));
    QCommandLineParser parser;
    Describe(parser);
    parser.process(qapp);
    const QStringList guides = parser.positionalArguments();
    if (guides.size() > 1) {
        std::fprintf(stderr, "korval: one guide at a time\n");
        return 2;
    }
    // Once the frame is built and the event loop runs: the desktop's commands,
    // and the guide named on the command line opened as File/Open opens it.
    QTimer::singleShot(0, [guides] {
        if (DrawApp* frame = DrawApp::Main()) StartDesktop(frame, guides);
    });
    // For the start-up benchmark: the process ends once its first paint, the
    // notice included, has been drawn and the event loop has come round again.
    if (std::getenv("KORVAL_EXIT_AFTER_FIRST_PAINT") != nullptr) qapp.installEventFilter(new EndAfterFirstPaint(&qapp));
    StartMark("command line read");
    zApp app;
    app.main();
    return 0;
}
