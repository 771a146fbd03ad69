// The program's resources: the menu bar and the frame's icon, built in code.
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "app/DrawApp.h"

const zMenuRes* LoadMenuResource(int id) {
    static const zMenuItemRes items[] = {
        {"File", "Open", kCmdOpen},
        {"Image", "Normal Image Size", kCmdNormalImage},
        {"Image", "Expanded Image", kCmdExpandImage},
        {"Screen", "Where Been", kCmdWhereBeen},
        {"Screen", "Main Menu", kCmdMainMenu},
    };
    static const zMenuRes menuBar{items, static_cast<int>(std::size(items))};
    return id == kMenuBar ? &menuBar : nullptr;
}

// A 64 by 64, 16-colour picture of a box column: a tall red box, a stack of
// coloured boxes beside it and a third strip of children.
static QImage AppIconImage() {
    QImage img(64, 64, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    auto box = [&p](int l, int t, int r, int b, QColor c) {
        p.fillRect(l, t, r - l, b - t, Qt::black);
        p.fillRect(l + 2, t + 2, r - l - 4, b - t - 4, c);
    };
    box(2, 2, 16, 62, QColor(255, 0, 0));
    box(16, 2, 38, 22, QColor(0, 255, 255));
    box(16, 22, 38, 42, QColor(255, 255, 0));
    box(16, 42, 38, 62, QColor(255, 0, 255));
    box(38, 2, 62, 17, QColor(255, 255, 0));
    box(38, 17, 62, 32, QColor(255, 255, 0));
    box(38, 32, 62, 47, QColor(255, 255, 0));
    box(38, 47, 62, 62, QColor(255, 255, 0));
    p.end();
    return img.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither).convertToFormat(QImage::Format_ARGB32);
}

QIcon LoadIconResource(int id) {
    if (id != kAppIcon) return {};
    return QIcon(QPixmap::fromImage(AppIconImage()));
}
