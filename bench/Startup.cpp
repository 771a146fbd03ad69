// Start-up helper for the benchmarks: starts the viewer ("korval") or a bare
// Qt window ("bare") and ends the process at its first paint. The viewer's
// first paint ends when its notice shows.
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <cstdlib>
#include <cstring>

#include "toolkit/zApp.h"

namespace {

class EndAtNotice : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && qobject_cast<QMessageBox*>(o) != nullptr) std::_Exit(0);
        return false;
    }
};

class Bare : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.end();
        std::_Exit(0);
    }
};

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc == 2 && std::strcmp(argv[1], "korval") == 0) {
        zAppPrepareEnvironment();
        QApplication qapp(argc, argv);
        EndAtNotice end;
        qapp.installEventFilter(&end);
        zApp app;
        app.main();
        return 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "bare") == 0) {
        QApplication qapp(argc, argv);
        QMainWindow w;
        w.setCentralWidget(new Bare);
        w.showMaximized();
        return QApplication::exec() == 0 ? 1 : 1;
    }
    return 2;
}
