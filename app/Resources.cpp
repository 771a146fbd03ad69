// The program's resources: the menu bar and the frame's icon, built in code.
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "app/AppIcon.h"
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

QIcon LoadIconResource(int id) {
    if (id != kAppIcon) return {};
    // The frame's icon: 64 by 64 in 16 colours.
    const QImage icon = AppIconImage(64).convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    return QIcon(QPixmap::fromImage(icon));
}
