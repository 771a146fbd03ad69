#include "tools/kvl/Render.h"

#include <sys/stat.h>

#include <QAbstractButton>
#include <QBuffer>
#include <QPainter>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <iostream>

#include "pane/DrawPane.h"

namespace {

void Drain() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

void Send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    Drain();
    QMouseEvent ev(type, QPointF(at), w->mapToGlobal(QPointF(at)),
                   type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

const Box* FindBox(const Box* table, int count, int id) {
    for (int i = 1; i <= count; ++i) {
        if (table[i].BoxId == id) return &table[i];
    }
    return nullptr;
}

QPoint Centre(const Box& b) { return QPoint((b.BoxXl + b.BoxXr) / 2, (b.BoxYt + b.BoxYb) / 2); }

}  // namespace

int Render(const std::vector<std::string>& args) {
    std::string guide, out;
    int width = 1024, height = 768;
    bool select = false;
    bool where = false;
    int selectId = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << "usage: kvl render GUIDE.kvl -o OUT.png [--size WxH] [--select ID] [--scale N]\n"
                         "Opens the guide in the viewer's pane of exactly W by H pixels (default 1024x768),\n"
                         "with --select points at the topic's box as a user would and presses it, then\n"
                         "writes what the pane shows, text pane included, as a PNG. With --scale N (1 to 4)\n"
                         "the pane is drawn as on a screen scaled N times: the PNG is N times as large.\n"
                         "With --where the history grid (Screen / Where Been) is shown last.\n";
            return 0;
        }
        const bool hasValue = i + 1 < args.size();
        if (a == "-o" && hasValue) {
            out = args[++i];
        } else if (a == "--size" && hasValue) {
            if (std::sscanf(args[++i].c_str(), "%dx%d", &width, &height) != 2 || width < 30 || height < 30 ||
                width > 8192 || height > 8192) {
                std::cerr << "kvl: --size takes WxH, each 30 to 8192\n";
                return 2;
            }
        } else if (a == "--where") {
            where = true;
        } else if (a == "--scale" && hasValue) {
            ++i;  // taken before the application started
        } else if (a == "--select" && hasValue) {
            char* end = nullptr;
            selectId = static_cast<int>(std::strtol(args[++i].c_str(), &end, 10));
            if (end == nullptr || *end != '\0') {
                std::cerr << "kvl: --select takes a topic number\n";
                return 2;
            }
            select = true;
        } else if (!a.empty() && a[0] != '-' && guide.empty()) {
            guide = a;
        } else {
            std::cerr << "kvl: render: unexpected " << a << "\n";
            return 2;
        }
    }
    if (guide.empty() || out.empty()) {
        std::cerr << "kvl: render takes GUIDE.kvl and -o OUT.png\n";
        return 2;
    }
    struct stat st {};
    if (::stat(guide.c_str(), &st) != 0) {
        std::cerr << "kvl: " << guide << ": " << std::strerror(errno) << "\n";
        return 2;
    }
    if (!S_ISREG(st.st_mode)) {
        std::cerr << "kvl: " << guide << ": not a regular file\n";
        return 2;
    }
    if (std::FILE* f = std::fopen(guide.c_str(), "rb")) {
        std::fclose(f);
    } else {
        std::cerr << "kvl: " << guide << ": cannot be read\n";
        return 2;
    }

    zAppFrame frame(nullptr, new zSizer, WS_OVERLAPPEDWINDOW, "kvl render");
    frame.widget()->resize(width, height);
    auto* pane = new DrawPane(&frame, new zSizeWithParent, 0);
    pane->show(1);
    // The first paint without its notice (nobody is there to answer it); the
    // history cells it would lay out afterwards are laid out here.
    pane->FirstPaint = 0;
    frame.show(1);
    Drain();
    pane->InitWhereArray();
    pane->ClearPane(guide);
    pane->canvas()->setDirty(1);
    Drain();

    int status = 0;
    if (select) {
        int level = 0, parent = 0;
        for (int i = 1; i <= pane->NumTopics; ++i) {
            if (pane->TopicArray[i].TopicId == selectId) {
                level = pane->TopicArray[i].TopicLevel;
                parent = pane->TopicArray[i].TopicParent;
                break;
            }
        }
        QWidget* w = pane->widget();
        const Box* box = FindBox(pane->BoxesTop, pane->NumBoxesTop, selectId);
        if (box == nullptr && level >= 3) {
            if (const Box* via = FindBox(pane->BoxesTop, pane->NumBoxesTop, parent)) {
                Send(w, QEvent::MouseMove, Centre(*via), Qt::NoButton);
                box = FindBox(pane->BoxesLevel3, pane->NumBoxesLevel3, selectId);
            }
        }
        if (box == nullptr) {
            std::cerr << "kvl: " << guide << ": topic " << selectId << " has no box to select\n";
            status = 1;
        } else {
            const QPoint at = Centre(*box);
            Send(w, QEvent::MouseMove, at, Qt::NoButton);
            Send(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
            Send(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
            Drain();
        }
    }
    if (status == 0 && where) {
        pane->WhereBeen(nullptr);
        Drain();
    }
    if (status == 0) {
        // The pane's surface with the text pane drawn onto it: no second copy
        // of a large surface. Written beside OUT and renamed, whole or not at all.
        QImage& surface = pane->canvas()->surface();
        for (QWidget* child : pane->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isVisible()) continue;
            QPainter p(&surface);
            child->render(&p, child->pos(), QRegion(), QWidget::DrawChildren);
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        std::string error;
        if (!surface.save(&buffer, "PNG")) {
            std::cerr << "kvl: " << out << ": the picture cannot be encoded\n";
            status = 2;
        } else if (!WriteWhole(out, png.toStdString(), error)) {
            std::cerr << "kvl: " << error << "\n";
            status = 2;
        }
    }
    delete pane;
    return status;
}
