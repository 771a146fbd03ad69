// The floor of the start-up and memory figures: a plain Qt Widgets program
// with a menu bar, a painted window and a message box at its first paint,
// linking nothing of the viewer. With a picture's path it shows the picture
// instead, read by Qt at the reduced size that covers the window. With
// KORVAL_PLAIN_STAY set it stays open after its first paint (the desktop
// benchmark times its window on the screen and ends it itself). With
// KORVAL_PLAIN_BARE set it is the barest such program: the window and its
// three menus, white, maximised, and no message box. It marks its start as
// the viewer does (KORVAL_TRACE_START), under the same names.
#include <QApplication>
#include <QImageReader>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <cstdlib>

#include "toolkit/StartTrace.h"

namespace {

void ExitSoon() {
    static const bool stay = std::getenv("KORVAL_PLAIN_STAY") != nullptr;
    if (!stay) QTimer::singleShot(0, [] { std::_Exit(0); });
}

class Window : public QWidget {
public:
    explicit Window(const char* photo) : photo_(photo) {}

protected:
    void paintEvent(QPaintEvent*) override {
        StartMark("window paints");
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        if (photo_ != nullptr) {
            if (image_.isNull()) {
                QImageReader reader(QString::fromLocal8Bit(photo_));
                reader.setScaledSize(reader.size().scaled(size(), Qt::KeepAspectRatio));
                image_ = reader.read().scaled(width() * 2 / 3, height() * 2 / 3, Qt::KeepAspectRatio,
                                              Qt::SmoothTransformation);
            }
            p.drawImage(width() / 3, 0, image_);
            p.end();
            ExitSoon();
            return;
        }
        p.end();
        StartMark("window painted");
        static const bool bare = std::getenv("KORVAL_PLAIN_BARE") != nullptr;
        if (bare) {
            ExitSoon();
            return;
        }
        if (!noticed_) {
            noticed_ = true;
            QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Plain"), QStringLiteral("A notice.\nOf four\nshort\nlines."),
                            QMessageBox::Ok, this);
            box.installEventFilter(this);
            box.exec();
        }
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ExitSoon();
        return false;
    }

private:
    const char* photo_;
    QImage image_;
    bool noticed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    StartMark("main");
    QApplication app(argc, argv);
    StartMark("application made");
    QMainWindow w;
    for (const char* menu : {"File", "Image", "Screen"}) w.menuBar()->addMenu(QString::fromLatin1(menu))->addAction(QStringLiteral("Item"));
    StartMark("menu bar built");
    w.setCentralWidget(new Window(argc > 1 ? argv[1] : nullptr));
    // Where no window manager maximises it, it fills the screen itself (as the viewer does).
    if (const QScreen* screen = QGuiApplication::primaryScreen()) w.setGeometry(screen->availableGeometry());
    w.showMaximized();
    StartMark("frame shown");
    QApplication::exec();
    // It ends only by _Exit once its paints are done (or by a signal): a return is a failure.
    return 1;
}
