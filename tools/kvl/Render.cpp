/*
 * Turns a guide into a PNG by opening it in the viewer's own pane and saving the surface that pane
 * paints on. Arguments and the guide file are checked before the first widget is made, so those
 * errors return 2 without drawing. Then the guide is loaded, and the optional selection and
 * history grid follow in that order, with queued events handled after each step so that the
 * surface is current when it is read. A topic that cannot be selected gives 1 and no PNG.
 */
#include "tools/kvl/Render.h"

#include <sys/stat.h>

#include <QAbstractButton>
#include <QBuffer>
#include <QPainter>
#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <iostream>

#include "imagelib/imagelib.h"
#include "pane/DrawPane.h"
#include "pane/Drive.h"

namespace {

// Handling one event may post another, such as a repaint after a show, so several passes are made.
// The number is fixed: a timer that falls due later is not waited for.
void Drain() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Why the picture library gave no picture, for a person reading the message.
const char* WhyNoPicture(int code) {
    switch (code) {
        case IMG_ERR_NO_FILE:
            return "no such file";
        case IMG_ERR_FORMAT:
            return "not a picture that can be read (damaged, or a format not known)";
        case IMG_ERR_TOO_LARGE:
            return "refused: too large to show";
        default:
            return "cannot be read";
    }
}

}  // namespace

// Needs a QApplication to exist already, because it creates widgets; args holds what follows the
// command's name.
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
        // An option at the very end has no value, so its branch is passed over and it ends in the
        // last else as unexpected.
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
            // Skipped here only so that the number is not taken for the guide's name.
            ++i;  // taken before the application started
        } else if (a == "--select" && hasValue) {
            char* end = nullptr;
            selectId = static_cast<int>(std::strtol(args[++i].c_str(), &end, 10));
            // The whole value must be a number: for "12a" the conversion stops at the "a" and the
            // value is refused.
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
    // This comes before the file is opened, since opening a FIFO for reading would wait for a
    // writer.
    if (!S_ISREG(st.st_mode)) {
        std::cerr << "kvl: " << guide << ": not a regular file\n";
        return 2;
    }
    // stat succeeds without read permission, so the file is opened once to find that out before
    // the pane is built.
    if (std::FILE* f = std::fopen(guide.c_str(), "rb")) {
        std::fclose(f);
    } else {
        std::cerr << "kvl: " << guide << ": cannot be read\n";
        return 2;
    }

    zAppFrame frame(nullptr, new zSizer, WS_OVERLAPPEDWINDOW, "kvl render");
    frame.widget()->resize(width, height);
    auto* pane = new DrawPane(&frame, new zSizeWithParent, 0);
    pane->show(SW_SHOWNORMAL);
    // The first paint without its notice: nobody is there to answer it.
    pane->SkipNotice();
    frame.show(SW_SHOWNORMAL);
    Drain();
    // This call hands the guide's path to the pane; until here the pane knows of no guide.
    pane->ClearPane(guide);
    pane->canvas()->setDirty(1);
    Drain();

    int status = 0;
    if (select) {
        if (!SelectTopic(*pane, selectId)) {
            std::cerr << "kvl: " << guide << ": topic " << selectId << " has no box to select\n";
            status = 1;
        }
        Drain();
        // The viewer shows a white area for a picture it cannot show and says
        // nothing; here the person rendering is told which and why.
        const PaneReport r = pane->Report();
        const ShownTopic* t = r.topic(selectId);
        // A negative value is an error code. It is only reported: status stays 0 and the PNG is
        // still written, white area included.
        if (status == 0 && t != nullptr && !t->picture.empty() && r.picture < 0 && r.picture != IMG_ERR_BAD_HANDLE) {
            std::cerr << "kvl: " << guide << ": topic " << selectId << ": picture " << t->picture << ": "
                      << WhyNoPicture(r.picture) << "\n";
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
        // Child widgets are not part of the surface, so each visible one is painted at its own
        // position in the pane. The painter ends with each round, before the surface is encoded.
        for (QWidget* child : pane->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isVisible()) continue;
            QPainter p(&surface);
            child->render(&p, child->pos(), QRegion(), QWidget::DrawChildren);
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        std::string error;
        // Encoding into memory first means that a failure here leaves an existing OUT untouched.
        if (!surface.save(&buffer, "PNG")) {
            std::cerr << "kvl: " << out << ": the picture cannot be encoded\n";
            status = 2;
        } else if (!WriteWhole(out, png.toStdString(), error)) {
            std::cerr << "kvl: " << error << "\n";
            status = 2;
        }
    }
    // Deleted by hand while the frame it was built on still exists; the frame itself goes at the
    // return.
    delete pane;
    return status;
}
