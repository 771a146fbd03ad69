#include "app/Desktop.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/DrawApp.h"
#include "app/LibraryWindow.h"
#include "app/Print.h"
#include "pane/DrawPane.h"
#include "pane/Drive.h"
#include "toolkit/Fonts.h"
#include "toolkit/Settings.h"
#include "toolkit/StartTrace.h"
#include "toolkit/X11.h"
#include "toolkit/zDialogs.h"
#include "toolkit/zTextPane.h"
#include "topics/GuideFormat.h"

namespace {
constexpr const char* kTextSizeKey = "textSize";
}  // namespace

Desktop::Desktop(DrawApp* frame) : QObject(frame->widget()), frame_(frame), pane_(frame->image) {
    QWidget* window = frame->widget();
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    pane_->widget()->installEventFilter(this);
    pane_->widget()->setFocus();

    // The text pane's size the reader chose last time.
    SetTextPanePixels(ViewerSettings()->value(QLatin1String(kTextSizeKey), kDefaultTextPixels).toInt());

    shown_ = pane_->Report();
    // The pane outlives nothing of ours: it is the frame's, and we are its window's child.
    pane_->Listen([this](unsigned changes, const PaneReport& report) { shown(changes, report); });
    commands_ = std::make_unique<CommandSet>(commandTable(), window, frame->menu());

    // The open-file dialog starts where the last guide was, or at the samples.
    const QString samples = samplesFolder();
    if (!samples.isEmpty()) zFileOpenForm::offer(QFile::encodeName(samples).toStdString());
    const QStringList recent = recentGuides();
    const QString start = !recent.isEmpty() ? QFileInfo(recent.first()).absolutePath() : samples;
    if (!start.isEmpty()) zFileOpenForm::startIn(QFile::encodeName(start).toStdString());
}

namespace {

// The pane driven by the keys for the length of one command.
struct KeysDriving {
    explicit KeysDriving(DrawPane* p) : pane(p) { pane->KeysDrive(true); }
    ~KeysDriving() { pane->KeysDrive(false); }
    KeysDriving(const KeysDriving&) = delete;
    KeysDriving& operator=(const KeysDriving&) = delete;
    DrawPane* pane;
};

}  // namespace

Desktop::~Desktop() = default;

Desktop* StartDesktop(DrawApp* frame, const QStringList& guides) {
    auto* desktop = new Desktop(frame);
    StartMark("desktop made");
    if (!guides.isEmpty()) desktop->openGuide(guides.first());
    StartMark("guide opened");
    return desktop;
}

std::vector<Command> Desktop::commandTable() {
    using C = Command;
    const auto key = [](QKeyCombination k) { return QKeySequence(k); };
    std::vector<Command> table = {
        {.text = QStringLiteral("Open Guide…"), .keys = {QKeySequence::Open},
         .run = [this] { frame_->showForm(nullptr); }, .menuId = kCmdOpen},
        {.text = QStringLiteral("Recent Guides"),
         .submenu =
             [this](QMenu* menu) {
                 for (const QString& g : recentGuides()) {
                     menu->addAction(g, [this, g] { openGuide(g); })->setEnabled(QFileInfo(g).isFile());
                 }
             }},
        {.text = QStringLiteral("Find Topic…"), .keys = {QKeySequence::Find},
         .enabled = [this] { return !shown_.topics.empty(); }, .run = [this] { findTopic(); }},
        {.text = QStringLiteral("Library…"), .keys = {key(Qt::CTRL | Qt::Key_L)}, .run = [this] { showLibrary(); }},
        {.text = QStringLiteral("Back"), .keys = {key(Qt::ALT | Qt::Key_Left)},
         .enabled = [this] { return navigation_.canGoBack(); }, .run = [this] { back(); }},
        {.text = QStringLiteral("Forward"), .keys = {key(Qt::ALT | Qt::Key_Right)},
         .enabled = [this] { return navigation_.canGoForward(); }, .run = [this] { forward(); }},
        {.text = QStringLiteral("Copy Text"), .keys = {QKeySequence::Copy},
         .enabled = [this] { return shown_.textShown; }, .run = [this] { copyText(); }},
        {.text = QStringLiteral("Print Topic…"), .keys = {QKeySequence::Print},
         .enabled = [this] { return shown_.textShown; },
         .run = [this] { PrintSelectedTopic(frame_->widget(), pane_->View()); }},
        {.keys = {QKeySequence::SelectAll}, .enabled = [this] { return shown_.textShown; },
         .run = [this] { pane_->SelectAllText(); }},
        {.keys = {key(Qt::CTRL | Qt::Key_Q)}, .run = [this] { frame_->widget()->close(); }},
        // The menu bar's commands from the keyboard; the menus themselves with F10.
        {.keys = {key(Qt::Key_F10)}, .run = [this] { openMenuBar(); }},
        // The context menu from the keyboard (the menu key opens it too), over the pane's middle.
        {.keys = {key(Qt::SHIFT | Qt::Key_F10)}, .run = [this] {
             QWidget* pane = pane_->widget();
             commands_->contextMenu(frame_->widget(), pane->mapToGlobal(pane->rect().center()));
         }},
        {.keys = {key(Qt::CTRL | Qt::Key_N)}, .run = [this] {
             const KeysDriving keys(pane_);
             menuCommand(kCmdNormalImage);
         }},
        {.keys = {key(Qt::CTRL | Qt::Key_E)}, .run = [this] { menuCommand(kCmdExpandImage); }},
        {.keys = {key(Qt::CTRL | Qt::Key_H)}, .run = [this] { menuCommand(kCmdWhereBeen); }},
        {.keys = {key(Qt::CTRL | Qt::Key_M)}, .run = [this] {
             const KeysDriving keys(pane_);
             menuCommand(kCmdMainMenu);
         }},
        // The text pane's size.
        {.keys = {QKeySequence::ZoomIn, key(Qt::CTRL | Qt::Key_Equal), key(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus)},
         .run = [this] { sizeText(1); }},
        {.keys = {QKeySequence::ZoomOut, key(Qt::CTRL | Qt::SHIFT | Qt::Key_Minus), key(Qt::CTRL | Qt::SHIFT | Qt::Key_Underscore)},
         .run = [this] { sizeText(-1); }},
        {.keys = {key(Qt::CTRL | Qt::Key_0)}, .run = [this] { sizeText(0); }},

        // Keys of the pane.
        {.keys = {key(Qt::Key_Escape)}, .scope = C::Pane,
         .run =
             [this] {
                 const KeysDriving keys(pane_);
                 if (shown_.view == PaneView::Expanded) {
                     pane_->MakeImageNormal(nullptr);
                 } else if (shown_.view == PaneView::WhereBeen) {
                     pane_->MainMenu(nullptr);
                 }
             }},
        {.keys = {key(Qt::Key_Return), key(Qt::Key_Enter), key(Qt::Key_Space)}, .scope = C::Pane,
         .enabled = [this] { return normalView() && shown_.highlighted >= 0; }, .run = [this] { pressHighlighted(); }},
        {.keys = {key(Qt::Key_Return), key(Qt::Key_Enter), key(Qt::Key_Space)}, .scope = C::Pane,
         .enabled = [this] { return shown_.view == PaneView::WhereBeen && shown_.whereFocus >= 0; },
         .run = [this] { pressWhereFocus(); }},
    };
    // The arrows move the highlight through the column; the page keys scroll the text.
    for (Qt::Key k : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right}) {
        table.push_back({.keys = {key(k)}, .scope = C::Pane, .enabled = [this] { return normalView(); },
                         .run = [this, k] { moveHighlight(k); }});
    }
    // In Where Been the arrows move the focus frame from cell to cell.
    for (Qt::Key k : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right}) {
        table.push_back({.keys = {key(k)}, .scope = C::Pane, .enabled = [this] { return shown_.view == PaneView::WhereBeen; },
                         .run = [this, k] { moveWhereFocus(k); }});
    }
    for (Qt::Key k : {Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End}) {
        table.push_back({.keys = {key(k)}, .scope = C::Pane, .enabled = [this] { return shown_.textShown; },
                         .run = [this, k] { pane_->ScrollText(k); }});
    }
    return table;
}

QString Desktop::samplesFolder() {
    const QString bin = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {bin + QStringLiteral("/../share/korval/samples"), bin + QStringLiteral("/samples")}) {
        if (QFileInfo(candidate).isDir()) return QDir(candidate).canonicalPath();
    }
    return {};
}

bool Desktop::openGuide(const QString& path) {
    if (!openable(path)) return false;
    // As File/Open does with a confirmed file.
    frame_->OpenGuide(QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString());
    return true;
}

bool Desktop::openable(const QString& path) {
    const QFileInfo info(path);
    const QByteArray name = QFile::encodeName(info.absoluteFilePath());
    std::FILE* f = std::fopen(name.constData(), "rb");
    QString reason;
    if (f == nullptr) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
    } else {
        std::fclose(f);
        if (!info.isFile()) reason = QStringLiteral("not a file");
    }
    if (reason.isEmpty() && !guide::HoldsTopicTable(name.toStdString())) reason = QStringLiteral("it holds no topic table");
    if (!reason.isEmpty()) {
        frame_->caption("zApp FileOpen (No file)");
        say(QStringLiteral("%1 cannot be opened: %2.").arg(path, reason));
        return false;
    }
    return true;
}

void Desktop::say(const QString& message) {
    // One box at a time: a message before the first paint waits for the
    // notice to be answered, so that it never lies under it.
    if (!shown_.painted) {
        unsaid_ << message;
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("KORVAL (R)"), message, QMessageBox::Ok, frame_->widget());
    box.exec();
}

void Desktop::shown(unsigned changes, const PaneReport& report) {
    shown_ = report;
    if ((changes & PaneReport::Painted) && !unremembered_.empty()) {
        // Guides opened before the first paint are written to the recent
        // guides once that paint is on the screen: the settings file's
        // writing is no part of the first frame.
        QTimer::singleShot(0, this, [this] {
            for (const std::string& g : std::exchange(unremembered_, {})) Navigation::rememberGuide(g);
        });
    }
    if ((changes & PaneReport::Painted) && !unsaid_.isEmpty()) {
        // Once the paint that answered the notice has returned.
        QTimer::singleShot(0, this, [this] {
            const QStringList messages = std::exchange(unsaid_, {});
            for (const QString& m : messages) say(m);
        });
    }
    if ((changes & PaneReport::Guide) && QFileInfo(QFile::decodeName(report.guide.c_str())).isFile()) {
        if (report.painted) {
            Navigation::rememberGuide(report.guide);
        } else {
            unremembered_.push_back(report.guide);
        }
    }
    if ((changes & PaneReport::Topic) && report.textShown && !navigating_) {
        navigation_.visited(report.guide, report.selected);
    }
}

// ---- back and forward --------------------------------------------------------------

void Desktop::back() {
    if (navigation_.canGoBack()) go(navigation_.stepBack());
}

void Desktop::forward() {
    if (navigation_.canGoForward()) go(navigation_.stepForward());
}

void Desktop::go(const Navigation::Place& place) {
    navigating_ = true;
    if (place.guide != shown_.guide) {
        // As a return from Where Been: the guide opened and painted at once.
        frame_->OpenGuide(place.guide, DrawApp::Paint::Now);
    }
    SelectTopic(*pane_, place.topic);
    navigating_ = false;
}

bool Desktop::selectTopic(int topic) { return SelectTopic(*pane_, topic); }

void Desktop::findTopic() {
    if (shown_.topics.empty()) return;
    finder_.showBox(
        frame_->widget(), [this]() -> const PaneReport& { return shown_; },
        [this](int topic, const QStringList& words) {
            // The words found are marked in the topic's text until the next selection.
            if (selectTopic(topic) && shown_.textShown) pane_->MarkText(words);
        });
}

void Desktop::showLibrary() {
    if (library_ == nullptr) {
        library_ = new LibraryWindow(frame_->widget(), library::DefaultDatabasePath(),
                                     [this](const QString& guide, int topic, const QStringList& words) {
                                         openAt(guide, topic, words);
                                     });
    }
    library_->show();
    library_->raise();
    library_->activateWindow();
}

bool Desktop::openAt(const QString& guide, int topic, const QStringList& words) {
    const zString file = QFile::encodeName(QFileInfo(guide).absoluteFilePath()).toStdString();
    if (file != shown_.guide) {
        if (!openable(guide)) return false;
        // As a return from Where Been: the guide opened and painted at once.
        frame_->OpenGuide(file, DrawApp::Paint::Now);
    }
    if (topic == 0) return true;
    // Then as Find selects: the topic as a press on its box, the words marked.
    if (!selectTopic(topic)) return false;
    if (shown_.textShown) pane_->MarkText(words);
    return true;
}

void Desktop::copyText() {
    if (!shown_.textShown) return;
    QGuiApplication::clipboard()->setText(pane_->SelectedText());
}

// ---- the keys of the box column and the text --------------------------------------

void Desktop::moveHighlight(int key) {
    // The three strips, each top to bottom: level 1, level 2, the open level 3.
    std::vector<const ShownBox*> strips[3];
    for (const ShownBox& b : shown_.boxes) strips[std::clamp(b.level - 1, 0, 2)].push_back(&b);
    for (auto& s : strips) {
        std::stable_sort(s.begin(), s.end(), [](const ShownBox* a, const ShownBox* b) { return a->top < b->top; });
    }
    int strip = -1;
    std::size_t index = 0;
    if (shown_.highlighted >= 0) {
        const ShownBox* now = &shown_.boxes[static_cast<std::size_t>(shown_.highlighted)];
        for (int s = 0; s < 3 && strip < 0; ++s) {
            const auto at = std::find(strips[s].begin(), strips[s].end(), now);
            if (at != strips[s].end()) {
                strip = s;
                index = static_cast<std::size_t>(at - strips[s].begin());
            }
        }
    }
    const ShownBox* target = nullptr;
    if (strip < 0) {
        // Nothing highlighted: the first second-level box, else the top one.
        target = !strips[1].empty() ? strips[1].front() : !strips[0].empty() ? strips[0].front() : nullptr;
    } else if (key == Qt::Key_Up || key == Qt::Key_Down) {
        if (key == Qt::Key_Up && index > 0) target = strips[strip][index - 1];
        if (key == Qt::Key_Down && index + 1 < strips[strip].size()) target = strips[strip][index + 1];
    } else {
        const int step = key == Qt::Key_Left ? -1 : 1;
        const int centre = (strips[strip][index]->top + strips[strip][index]->bottom) / 2;
        for (int s = strip + step; s >= 0 && s < 3 && target == nullptr; s += step) {
            // The box of that strip level with this one, or the nearest.
            int best = 1 << 30;
            for (const ShownBox* b : strips[s]) {
                const int distance = b->top <= centre && centre < b->bottom
                                         ? 0
                                         : std::min(std::abs(b->top - centre), std::abs(b->bottom - centre));
                if (distance < best) {
                    best = distance;
                    target = b;
                }
            }
        }
    }
    // The pointer entering that box.
    if (target != nullptr) PointAt(*pane_, (target->left + target->right) / 2, (target->top + target->bottom) / 2);
}

void Desktop::pressHighlighted() {
    const ShownBox& b = shown_.boxes[static_cast<std::size_t>(shown_.highlighted)];
    PressAt(*pane_, (b.left + b.right) / 2, (b.top + b.bottom) / 2);
}

void Desktop::moveWhereFocus(int key) {
    const int cells = static_cast<int>(shown_.cells.size());
    if (cells == 0) return;
    int at = shown_.whereFocus;
    if (at < 0) {
        // The frame appears on the newest picture, the place just left.
        int filled = 0;
        for (const ShownCell& c : shown_.cells) filled += c.filled ? 1 : 0;
        at = std::max(0, filled - 1);
    } else {
        const int column = at % kWhereColumns;
        if (key == Qt::Key_Left && column > 0) --at;
        if (key == Qt::Key_Right && column + 1 < kWhereColumns) ++at;
        if (key == Qt::Key_Up && at >= kWhereColumns) at -= kWhereColumns;
        if (key == Qt::Key_Down && at + kWhereColumns < cells) at += kWhereColumns;
    }
    pane_->FocusWhereCell(static_cast<std::int16_t>(at + 1));
}

void Desktop::pressWhereFocus() {
    const ShownCell& c = shown_.cells[static_cast<std::size_t>(shown_.whereFocus)];
    const KeysDriving keys(pane_);
    PressAt(*pane_, (c.left + c.right) / 2, (c.top + c.bottom) / 2);
}

void Desktop::openMenuBar() {
    QMenuBar* bar = frame_->menu()->bar();
    if (bar->actions().isEmpty()) return;
    QAction* first = bar->actions().first();
    bar->setActiveAction(first);
    // Its first item chosen, so that Return runs it and the arrows go on from there.
    if (QMenu* menu = first->menu(); menu != nullptr && !menu->actions().isEmpty()) {
        menu->setActiveAction(menu->actions().first());
    }
}

void Desktop::menuCommand(int id) {
    if (QAction* a = frame_->menu()->action(id)) a->trigger();
}

void Desktop::sizeText(int step) {
    int count = 0;
    const int* sizes = TextPaneSizes(&count);
    int now = TextPanePixels();
    if (step == 0) {
        now = kDefaultTextPixels;
    } else {
        int at = 0;
        while (at + 1 < count && sizes[at] < now) ++at;
        at = std::clamp(at + step, 0, count - 1);
        now = sizes[at];
    }
    if (now == TextPanePixels()) return;
    SetTextPanePixels(now);
    ViewerSettings()->setValue(QLatin1String(kTextSizeKey), now);
    pane_->TextSizeChanged();
}

// ---- events -------------------------------------------------------------------------

namespace {

// Sees the right button's release wherever it goes, and lets it go on.
class ReleaseWatch : public QObject {
public:
    explicit ReleaseWatch(std::function<void()> released) : released_(std::move(released)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
            released_();
        }
        return false;
    }

private:
    std::function<void()> released_;
};

}  // namespace

void Desktop::menuAfterRelease() {
    // The press that opened it has reached the pane as every press does. The
    // menu's own event loop would take the release; the release goes first,
    // to the pane when it is the pane's, so that a right click leaves the
    // pane as a left click does. A release dropped while the press's picture
    // loaded never comes: when the button is up already (or its state cannot
    // be asked, as under Wayland) and no release has come a moment later,
    // the menu opens all the same.
    auto open = [this] {
        if (!menuPending_) return;
        menuPending_ = false;
        qApp->removeEventFilter(releaseWatch_.get());
        QTimer::singleShot(0, this, [this] { commands_->contextMenu(frame_->widget(), QCursor::pos()); });
    };
    menuPending_ = true;
    if (releaseWatch_ == nullptr) releaseWatch_ = std::make_unique<ReleaseWatch>(open);
    qApp->removeEventFilter(releaseWatch_.get());
    qApp->installEventFilter(releaseWatch_.get());
    if (x11::RightButtonDown() != true) QTimer::singleShot(250, this, open);
}

bool Desktop::eventFilter(QObject* watched, QEvent* event) {
    if (watched == frame_->widget()) {
        if (event->type() == QEvent::DragEnter) {
            auto* e = static_cast<QDragEnterEvent*>(event);
            const QList<QUrl> urls = e->mimeData()->urls();
            if (urls.size() == 1 && urls.first().isLocalFile()) e->acceptProposedAction();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* e = static_cast<QDropEvent*>(event);
            const QList<QUrl> urls = e->mimeData()->urls();
            if (urls.size() == 1 && urls.first().isLocalFile()) {
                e->acceptProposedAction();
                const QString path = urls.first().toLocalFile();
                QTimer::singleShot(0, this, [this, path] { openGuide(path); });
            }
            return true;
        }
        return false;
    }
    switch (event->type()) {
        case QEvent::KeyPress:
            return commands_->key(static_cast<QKeyEvent*>(event));
        case QEvent::Wheel: {
            // Ctrl and the wheel size the text.
            auto* e = static_cast<QWheelEvent*>(event);
            if (!(e->modifiers() & Qt::ControlModifier)) return false;
            if (e->angleDelta().y() != 0) sizeText(e->angleDelta().y() > 0 ? 1 : -1);
            return true;
        }
        case QEvent::ContextMenu: {
            auto* e = static_cast<QContextMenuEvent*>(event);
            if (e->reason() == QContextMenuEvent::Mouse) {
                menuAfterRelease();
            } else {
                commands_->contextMenu(frame_->widget(), e->globalPos());
            }
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::BackButton && e->button() != Qt::ForwardButton) return false;
            if (event->type() == QEvent::MouseButtonPress) e->button() == Qt::BackButton ? back() : forward();
            return true;
        }
        default:
            return false;
    }
}
