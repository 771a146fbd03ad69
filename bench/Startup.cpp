// Peak-memory helper for the benchmarks, the viewer's side.
//   korval-photo PATH   starts the viewer, opens a guide whose topic shows the
//                       picture PATH, selects it and ends once it is shown
#include <QApplication>
#include <QMessageBox>
#include <QAbstractButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/DrawApp.h"
#include "pane/DrawPane.h"
#include "toolkit/zApp.h"
#include "topics/GuideFormat.h"

namespace {

// Presses OK on the notice as soon as it is up.
class AnswerNotice : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(o)) {
                QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
            }
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    zAppPrepareEnvironment();
    if (argc == 3 && std::strcmp(argv[1], "korval-photo") == 0) {
        QApplication qapp(argc, argv);
        AnswerNotice answer;
        qapp.installEventFilter(&answer);
        // A guide beside nothing: its one topic names the picture by its full path.
        std::string plain = std::string("Photo\n1 0 2 ") + argv[2] + " Photo\n9999\n- 1\nPhoto\nA photograph.\n\n";
        plain += static_cast<char>(guide::kEndMarker);
        guide::ScrambleBytes(plain);
        const std::string guide = "/tmp/korval-bench-photo-" + std::to_string(::getpid()) + ".kvl";
        std::FILE* f = std::fopen(guide.c_str(), "wb");
        std::fwrite(plain.data(), 1, plain.size(), f);
        std::fclose(f);
        auto* frame = new DrawApp(nullptr, new zSizer, WS_OVERLAPPEDWINDOW, "KORVAL (R)");
        frame->show(SW_SHOWMAXIMIZED);
        DrawPane* p = frame->image;
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [p, guide, poll] {
            if (p->View().FirstPaint != 0) return;
            poll->stop();
            p->ClearPane(guide);
            p->draw(nullptr);
            p->canvas()->lock();
            p->FillTextBuffer(1);
            p->ShowPicture(p->View().TopicArray[1].TopicFileName);
            p->canvas()->unlock();
            std::remove(guide.c_str());
            QTimer::singleShot(0, [p] { std::_Exit(p->View().hdib >= 0 ? 0 : 3); });
        });
        poll->start(5);
        QApplication::exec();
        return 1;
    }
    return 2;
}
