#include "toolkit/zDialogs.h"

#include <QFile>
#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QUrl>
#include <QFileInfo>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#include "toolkit/Settings.h"
#include "toolkit/StartTrace.h"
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

namespace {

// The window a dialog came up over takes the keyboard again when it closes.
// A window manager gives it back by itself; without one, X leaves the focus
// nowhere and the window's shortcuts would wait for a click.
void ActivateAgain(zWindow* parent) {
    if (QWidget* top = TopOf(parent); top != nullptr && top->isVisible() && !top->isActiveWindow()) {
        top->activateWindow();
    }
}

// Watches the file dialog's name field (and its completer's list) for
// Return: a typed name that is an existing file is the dialog's answer.
class TypedPathOpens : public QObject {
public:
    TypedPathOpens(QFileDialog& dialog, QString& chosen) : dialog_(dialog), chosen_(chosen) {
        edit_ = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (edit_ == nullptr) return;
        edit_->installEventFilter(this);
        if (edit_->completer() != nullptr && edit_->completer()->popup() != nullptr) {
            edit_->completer()->popup()->installEventFilter(this);
        }
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        const QString text = edit_->text().trimmed();
        if (text.isEmpty()) return false;
        const QString path = QDir::isAbsolutePath(text) ? text : dialog_.directory().filePath(text);
        if (!QFileInfo(path).isFile()) return false;
        chosen_ = QFileInfo(path).absoluteFilePath();
        if (edit_->completer() != nullptr && edit_->completer()->popup() != nullptr) edit_->completer()->popup()->hide();
        static_cast<QDialog&>(dialog_).done(QDialog::Accepted);
        return true;
    }

private:
    QFileDialog& dialog_;
    QString& chosen_;
    QLineEdit* edit_ = nullptr;
};

}  // namespace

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
    // A whole path typed into the name field and Return open that file, as
    // the Open button would; the name completer would otherwise take the
    // Return and go into the file's folder.
    QString typed;
    TypedPathOpens typedPath(dialog, typed);
    if (dialog.exec() == QDialog::Accepted && (!typed.isEmpty() || !dialog.selectedFiles().isEmpty())) {
        completed_ = 1;
        const QString chosen = !typed.isEmpty() ? typed : dialog.selectedFiles().first();
        name_ = QFileInfo(chosen).absoluteFilePath().toLocal8Bit().toStdString();
    }
    ActivateAgain(parent);
}

namespace {
constexpr int kExposeWaitMs = 200;
// Waits, briefly, until a shown window is on the screen: a window manager may
// not have mapped it yet. User input waits meanwhile. True when the window
// came up while it waited (and so was just painted).
bool AwaitExposed(QWidget* top) {
    QWindow* w = top->windowHandle();
    if (w == nullptr || w->isExposed()) return false;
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
    return w->isExposed();
}
}  // namespace

zMessage::zMessage(zWindow* parent, const char* body, const char* caption, int) {
    // The box comes up over what its window has drawn so far: a message from
    // within a paint shows that paint on the screen before the box is built.
    if (QWidget* top = TopOf(parent); top != nullptr && top->isVisible()) {
        // A window that has just come up was painted whole for it.
        const bool painted = AwaitExposed(top);
        if (!painted) top->repaint();
        // Then the box is built, once the server has put that paint on the
        // screen: building it meanwhile would only hold the picture back.
        x11::Sync();
        StartMark("message: its window on the screen");
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromLocal8Bit(caption ? caption : ""),
                    QString::fromLocal8Bit(body ? body : ""), QMessageBox::Ok, TopOf(parent));
    // A Return typed while the box comes up answers it.
    const x11::TypeAhead keys(&box);
    box.exec();
    ActivateAgain(parent);
}
