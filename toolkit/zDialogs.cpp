#include "toolkit/zDialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QUrl>
#include <QFileInfo>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#include "toolkit/Settings.h"
#include "toolkit/X11.h"
#include "toolkit/zWindow.h"

namespace {
QString& StartFolder() {
    static QString folder;
    return folder;
}
QStringList& OfferedFolders() {
    static QStringList folders;
    return folders;
}
}  // namespace

void zFileOpenForm::startIn(const std::string& folder) { StartFolder() = QFile::decodeName(folder.c_str()); }
void zFileOpenForm::offer(const std::string& folder) {
    const QString f = QFile::decodeName(folder.c_str());
    if (!OfferedFolders().contains(f)) OfferedFolders() << f;
}

static QWidget* TopOf(zWindow* w) { return w != nullptr && w->widget() ? w->widget()->window() : nullptr; }

zFileOpenForm::zFileOpenForm(zWindow* parent, const char* title, const char* initialName,
                             const char* const* filters) {
    KeepQtSettingsPrivate();
    QStringList nameFilters;
    for (const char* const* f = filters; f != nullptr && f[0] != nullptr && f[1] != nullptr; f += 2) {
        nameFilters << QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(f[0]),
                                                     QString::fromLocal8Bit(f[1]));
    }
    QFileDialog dialog(TopOf(parent), QString::fromLocal8Bit(title ? title : ""));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The filter shows its description alone, as given.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    // Wide enough that the name, size, type and date columns all show.
    dialog.resize(dialog.sizeHint().expandedTo(QSize(900, 560)));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(nameFilters);
    if (!StartFolder().isEmpty() && QFileInfo(StartFolder()).isDir()) dialog.setDirectory(StartFolder());
    if (!OfferedFolders().isEmpty()) {
        QList<QUrl> side = dialog.sidebarUrls();
        for (const QString& f : OfferedFolders()) {
            const QUrl url = QUrl::fromLocalFile(QFileInfo(f).canonicalFilePath());
            const bool offered = std::any_of(side.begin(), side.end(), [&url](const QUrl& u) {
                return QFileInfo(u.toLocalFile()).canonicalFilePath() == url.toLocalFile();
            });
            if (QFileInfo(f).isDir() && !offered) side << url;
        }
        dialog.setSidebarUrls(side);
    }
    if (initialName != nullptr && *initialName != '\0') dialog.selectFile(QString::fromLocal8Bit(initialName));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        completed_ = 1;
        name_ = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath().toLocal8Bit().toStdString();
    }
}

namespace {
constexpr int kExposeWaitMs = 200;
// Waits, briefly, until a shown window is on the screen: a window manager may
// not have mapped it yet. User input waits meanwhile.
void AwaitExposed(QWidget* top) {
    QWindow* w = top->windowHandle();
    if (w == nullptr || w->isExposed()) return;
    QEventLoop loop;
    struct Exposed : QObject {
        QEventLoop* loop;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Expose) QTimer::singleShot(0, loop, &QEventLoop::quit);
            return false;
        }
    } exposed;
    exposed.loop = &loop;
    w->installEventFilter(&exposed);
    QTimer::singleShot(kExposeWaitMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    w->removeEventFilter(&exposed);
}
}  // namespace

zMessage::zMessage(zWindow* parent, const char* body, const char* caption, int) {
    // The box comes up over what its window has drawn so far: a message from
    // within a paint shows that paint on the screen before the box is built.
    if (QWidget* top = TopOf(parent); top != nullptr && top->isVisible()) {
        AwaitExposed(top);
        top->repaint();
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromLocal8Bit(caption ? caption : ""),
                    QString::fromLocal8Bit(body ? body : ""), QMessageBox::Ok, TopOf(parent));
    // A Return typed while the box comes up answers it.
    const x11::TypeAhead keys(&box);
    box.exec();
}
