#include "app/Desktop.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/DrawApp.h"
#include "app/Print.h"
#include "pane/DrawPane.h"
#include "pane/Numbers.h"
#include "toolkit/Charset.h"
#include "toolkit/zDialogs.h"
#include "topics/MyTextPane.h"
#include "topics/Scramble.h"

namespace {

constexpr int kRecentGuides = 8;
const char* const kRecentKey = "recentGuides";

QPoint Centre(const Box& b) { return QPoint((b.BoxXl + b.BoxXr) / 2, (b.BoxYt + b.BoxYb) / 2); }

zPoint At(QPoint p) { return {static_cast<std::int16_t>(p.x()), static_cast<std::int16_t>(p.y())}; }

QString Shown(const char* bytes) {
    if (bytes == nullptr) return {};
    return ShownText(bytes, static_cast<int>(std::strlen(bytes))).trimmed();
}

}  // namespace

Desktop::Desktop(DrawApp* frame) : QObject(frame->widget()), frame_(frame), pane_(frame->image) {
    QWidget* window = frame->widget();
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    pane_->widget()->installEventFilter(this);
    pane_->widget()->setFocus();

    // Shortcuts beside the menu's own texts, and keys the menu has no item for.
    if (QAction* open = frame->menu()->action(kCmdOpen)) open->setShortcut(QKeySequence::Open);
    auto add = [this, window](QKeySequence keys, auto fn) {
        auto* a = new QAction(window);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, fn);
        window->addAction(a);
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_Q), [window] { window->close(); });
    add(QKeySequence::Find, [this] { findTopic(); });
    add(QKeySequence(Qt::ALT | Qt::Key_Left), [this] { back(); });
    add(QKeySequence(Qt::ALT | Qt::Key_Right), [this] { forward(); });
    add(QKeySequence::Copy, [this] { copyText(); });
    add(QKeySequence::SelectAll, [this] {
        if (pane_->HaveTextPane == 1 && pane_->WordPane != nullptr) pane_->WordPane->selectAll();
    });
    add(QKeySequence::Print, [this] { PrintSelectedTopic(frame_->widget(), pane_); });
    // After every menu command: what it showed is noted (File/Open, a return from Where Been).
    for (QAction* top : frame->menu()->bar()->actions()) {
        if (top->menu() == nullptr) continue;
        for (QAction* a : top->menu()->actions()) {
            connect(a, &QAction::triggered, this, [this] { QTimer::singleShot(0, this, [this] { observe(); }); });
        }
    }

    // The open-file dialog starts where the last guide was, or at the samples.
    const QString samples = samplesFolder();
    if (!samples.isEmpty()) zFileOpenForm::offer(QFile::encodeName(samples).toStdString());
    const QStringList recent = recentGuides();
    const QString start = !recent.isEmpty() ? QFileInfo(recent.first()).absolutePath() : samples;
    if (!start.isEmpty()) zFileOpenForm::startIn(QFile::encodeName(start).toStdString());
}

Desktop::~Desktop() = default;

QString Desktop::samplesFolder() {
    const QString bin = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {bin + QStringLiteral("/../share/korval/samples"), bin + QStringLiteral("/samples")}) {
        if (QFileInfo(candidate).isDir()) return QDir(candidate).canonicalPath();
    }
    return {};
}

bool Desktop::openGuide(const QString& path) {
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
    if (!reason.isEmpty()) {
        frame_->caption("zApp FileOpen (No file)");
        QMessageBox box(QMessageBox::Warning, QStringLiteral("KORVAL (R)"),
                        QStringLiteral("%1 cannot be opened: %2.").arg(path, reason), QMessageBox::Ok, frame_->widget());
        box.exec();
        return false;
    }
    // As File/Open does with a confirmed file.
    const zString file = name.toStdString();
    frame_->caption(file);
    pane_->ClearPane(file);
    pane_->canvas()->setDirty(1);
    remember(file);
    return true;
}

QStringList Desktop::recentGuides() const {
    return QSettings().value(QLatin1String(kRecentKey)).toStringList();
}

void Desktop::remember(const std::string& guide) {
    const QString path = QFile::decodeName(guide.c_str());
    QSettings settings;
    QStringList recent = settings.value(QLatin1String(kRecentKey)).toStringList();
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > kRecentGuides) recent.removeLast();
    settings.setValue(QLatin1String(kRecentKey), recent);
    zFileOpenForm::startIn(QFile::encodeName(QFileInfo(path).absolutePath()).toStdString());
}

// ---- selections, back and forward ---------------------------------------------

void Desktop::observe() {
    const std::string guide = pane_->PaneFileName;
    if (guide != lastGuide_ && QFileInfo(QFile::decodeName(guide.c_str())).isFile() &&
        frame_->caption() == zString(guide)) {
        remember(guide);
    }
    if (navigating_ || pane_->HaveTextPane != 1) return;
    if (guide == lastGuide_ && pane_->LastTextId == lastTopic_) return;
    lastGuide_ = guide;
    lastTopic_ = pane_->LastTextId;
    if (!visited_.empty()) visited_.resize(at_ + 1);
    visited_.push_back({guide, lastTopic_});
    at_ = visited_.size() - 1;
}

void Desktop::back() {
    if (!visited_.empty() && at_ > 0) go(at_ - 1);
}

void Desktop::forward() {
    if (at_ + 1 < visited_.size()) go(at_ + 1);
}

void Desktop::go(std::size_t index) {
    const Place place = visited_[index];
    navigating_ = true;
    if (place.guide != pane_->PaneFileName) {
        // As a return from Where Been: the guide opened and painted at once.
        frame_->caption(place.guide);
        pane_->WhereImage = pane_->SpecialImage = 0;
        pane_->ClearPane(place.guide);
        pane_->draw(nullptr);
    }
    selectTopic(place.topic);
    at_ = index;
    lastGuide_ = pane_->PaneFileName;
    lastTopic_ = pane_->LastTextId;
    navigating_ = false;
}

bool Desktop::selectTopic(int topic) {
    if (pane_->ExpandImage == 1) pane_->MakeImageNormal(nullptr);
    if (pane_->WhereImage == 1) pane_->MainMenu(nullptr);
    if (pane_->NumTopics > 0 && pane_->NumBoxesTop == 0) pane_->draw(nullptr);
    auto find = [](const Box* table, int count, int id) -> const Box* {
        for (int i = 1; i <= count; ++i) {
            if (table[i].BoxId == id) return &table[i];
        }
        return nullptr;
    };
    auto move = [this](QPoint p) {
        const zMouseMoveEvt ev(At(p));
        pane_->mouseMove(&ev);
    };
    const Box* box = find(pane_->BoxesTop, pane_->NumBoxesTop, topic);
    if (box == nullptr) {
        // A third-level topic: its parent's box opens the strip it stands in.
        for (int i = 1; i <= pane_->NumTopics; ++i) {
            if (pane_->TopicArray[i].TopicId != topic) continue;
            if (const Box* parent = find(pane_->BoxesTop, pane_->NumBoxesTop, pane_->TopicArray[i].TopicParent)) {
                move(Centre(*parent));
                box = find(pane_->BoxesLevel3, pane_->NumBoxesLevel3, topic);
            }
            break;
        }
    }
    if (box == nullptr) return false;
    const QPoint at = Centre(*box);
    move(at);
    const zMouseClickEvt ev(At(at), Qt::LeftButton);
    pane_->mouseButtonDown(&ev);
    pane_->mouseButtonUp(&ev);
    observe();
    return true;
}

// ---- the keyboard ---------------------------------------------------------------

bool Desktop::key(int key, Qt::KeyboardModifiers modifiers) {
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    switch (key) {
        case Qt::Key_Escape:
            if (pane_->ExpandImage == 1) {
                pane_->MakeImageNormal(nullptr);
            } else if (pane_->WhereImage == 1) {
                pane_->MainMenu(nullptr);
            }
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
            if (pane_->SpecialImage != 1) moveHighlight(key);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (pane_->SpecialImage != 1 && pane_->SaveYb != 0) {
                // A press where the highlighted box is.
                const QPoint at((Trunc16(pane_->SaveXl) + Trunc16(pane_->SaveXr)) / 2,
                                (Trunc16(pane_->SaveYt) + Trunc16(pane_->SaveYb)) / 2);
                const zMouseClickEvt ev(At(at), Qt::LeftButton);
                pane_->mouseButtonDown(&ev);
                pane_->mouseButtonUp(&ev);
                observe();
            }
            return true;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            if (pane_->HaveTextPane == 1 && pane_->WordPane != nullptr) {
                QScrollBar* bar = pane_->WordPane->scrollBar();
                pane_->WordPane->updateScrollRange();
                const int page = std::max(1, bar->pageStep() - 1);
                bar->setValue(key == Qt::Key_PageUp     ? bar->value() - page
                              : key == Qt::Key_PageDown ? bar->value() + page
                              : key == Qt::Key_Home     ? bar->minimum()
                                                        : bar->maximum());
            }
            return true;
        default:
            return false;
    }
}

void Desktop::moveHighlight(int key) {
    // The three strips, each top to bottom: level 1, level 2, the open level 3.
    std::vector<Box> strips[3];
    for (int i = 1; i <= pane_->NumBoxesTop; ++i) {
        const Box& b = pane_->BoxesTop[i];
        strips[b.BoxXl == Trunc16(pane_->TrangXl) ? 0 : 1].push_back(b);
    }
    for (int i = 1; i <= pane_->NumBoxesLevel3; ++i) strips[2].push_back(pane_->BoxesLevel3[i]);
    for (auto& s : strips) std::sort(s.begin(), s.end(), [](const Box& a, const Box& b) { return a.BoxYt < b.BoxYt; });

    int strip = -1;
    std::size_t index = 0;
    if (pane_->SaveYb != 0) {
        for (int s = 0; s < 3 && strip < 0; ++s) {
            for (std::size_t i = 0; i < strips[s].size(); ++i) {
                if (strips[s][i].BoxXl == Trunc16(pane_->SaveXl) && strips[s][i].BoxYt == Trunc16(pane_->SaveYt)) {
                    strip = s;
                    index = i;
                }
            }
        }
    }
    const Box* target = nullptr;
    if (strip < 0) {
        // Nothing highlighted: the first second-level box, else the top one.
        target = !strips[1].empty() ? &strips[1].front() : !strips[0].empty() ? &strips[0].front() : nullptr;
    } else if (key == Qt::Key_Up || key == Qt::Key_Down) {
        if (key == Qt::Key_Up && index > 0) target = &strips[strip][index - 1];
        if (key == Qt::Key_Down && index + 1 < strips[strip].size()) target = &strips[strip][index + 1];
    } else {
        const int step = key == Qt::Key_Left ? -1 : 1;
        const int centre = (strips[strip][index].BoxYt + strips[strip][index].BoxYb) / 2;
        for (int s = strip + step; s >= 0 && s < 3 && target == nullptr; s += step) {
            // The box of that strip level with this one, or the nearest.
            int best = 1 << 30;
            for (const Box& b : strips[s]) {
                const int distance = b.BoxYt <= centre && centre < b.BoxYb ? 0 : std::min(std::abs(b.BoxYt - centre), std::abs(b.BoxYb - centre));
                if (distance < best) {
                    best = distance;
                    target = &b;
                }
            }
        }
    }
    if (target == nullptr) return;
    // The pointer entering that box.
    const zMouseMoveEvt ev(At(Centre(*target)));
    pane_->mouseMove(&ev);
}

// ---- the context menu ---------------------------------------------------------------

void Desktop::contextMenu(const QPoint& global) {
    QMenu menu(frame_->widget());
    menu.addAction(QStringLiteral("Open Guide…"), [this] { frame_->showForm(nullptr); observe(); });
    QMenu* recent = menu.addMenu(QStringLiteral("Recent Guides"));
    const QStringList guides = recentGuides();
    for (const QString& g : guides) {
        QAction* a = recent->addAction(g, [this, g] { openGuide(g); });
        a->setEnabled(QFileInfo(g).isFile());
    }
    recent->setEnabled(!guides.isEmpty());
    menu.addAction(QStringLiteral("Find Topic…"), [this] { findTopic(); })->setEnabled(pane_->NumTopics > 0);
    menu.addAction(QStringLiteral("Back"), [this] { back(); })->setEnabled(at_ > 0 && !visited_.empty());
    menu.addAction(QStringLiteral("Forward"), [this] { forward(); })->setEnabled(at_ + 1 < visited_.size());
    menu.addAction(QStringLiteral("Copy Text"), [this] { copyText(); })->setEnabled(pane_->HaveTextPane == 1);
    menu.addAction(QStringLiteral("Print Topic…"), [this] { PrintSelectedTopic(frame_->widget(), pane_); })
        ->setEnabled(HasSelectedTopic(*pane_));
    menu.exec(global);
}

void Desktop::copyText() {
    if (pane_->HaveTextPane != 1 || pane_->WordPane == nullptr) return;
    QGuiApplication::clipboard()->setText(pane_->WordPane->selectedText());
}

// ---- find -------------------------------------------------------------------------

const std::map<int, std::string>& Desktop::texts() {
    const std::string guide = pane_->PaneFileName;
    if (guide == textsOf_) return texts_;
    textsOf_ = guide;
    texts_.clear();
    std::ifstream in(guide, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string plain = bytes.str();
    ScrambleTopicBytes(plain);
    // The lines as the viewer reads them: up to the end marker, CR as a blank.
    std::vector<std::string> lines;
    std::string line;
    for (char c : plain) {
        if (static_cast<unsigned char>(c) == kTopicEndMarker && line.empty()) break;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c == '\r' ? ' ' : c;
        }
    }
    lines.push_back(line);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        char word[100];
        int number = 0;
        const std::string head = lines[i].substr(0, 99);
        if (head.empty() || head[0] != '-' || std::sscanf(head.c_str(), "%99s %d", word, &number) != 2) continue;
        std::string& text = texts_[number];
        if (++i < lines.size()) text += lines[i] + "\n";
        while (++i < lines.size()) {
            text += lines[i] + " ";
            if (lines[i].size() <= 1) break;
        }
    }
    return texts_;
}

std::vector<Desktop::Hit> Desktop::find(const QString& words) {
    std::vector<Hit> hits;
    const QStringList wanted = words.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (wanted.isEmpty()) return hits;
    const auto& all = texts();
    for (int i = 1; i <= pane_->NumTopics; ++i) {
        const Topic& t = pane_->TopicArray[i];
        const QString title = Shown(t.TopicTitle).replace(QLatin1Char('@'), QLatin1Char(' '));
        const auto text = all.find(t.TopicId);
        QString body = text != all.end() ? ShownText(text->second.data(), static_cast<int>(text->second.size())) : QString();
        body.replace(QStringLiteral("@@"), QStringLiteral(" "));
        const QString haystack = (title + QLatin1Char('\n') + body).toLower();
        bool every = true;
        for (const QString& w : wanted) every = every && haystack.contains(w);
        if (!every) continue;
        // The line around the first match in the text, or the text's start.
        const qsizetype at = body.toLower().indexOf(wanted.first());
        const qsizetype from = std::max<qsizetype>(0, at - 30);
        QString context = body.mid(at < 0 ? 0 : from, 80).simplified();
        if (at > 30) context.prepend(QStringLiteral("…"));
        hits.push_back({t.TopicId, title, context});
    }
    return hits;
}

void Desktop::findTopic() {
    if (pane_->NumTopics == 0) return;
    if (findBox_ == nullptr) {
        findBox_ = new QDialog(frame_->widget());
        findBox_->setWindowTitle(QStringLiteral("Find Topic"));
        auto* layout = new QVBoxLayout(findBox_);
        auto* words = new QLineEdit(findBox_);
        words->setObjectName(QStringLiteral("words"));
        words->setPlaceholderText(QStringLiteral("Words in a topic's title or text"));
        auto* list = new QListWidget(findBox_);
        list->setObjectName(QStringLiteral("hits"));
        auto* none = new QLabel(findBox_);
        none->setObjectName(QStringLiteral("status"));
        layout->addWidget(words);
        layout->addWidget(list);
        layout->addWidget(none);
        findBox_->resize(560, 360);
        connect(words, &QLineEdit::textChanged, findBox_, [this, list, none](const QString& text) {
            list->clear();
            for (const Hit& h : find(text)) {
                auto* item = new QListWidgetItem(h.title + QStringLiteral("\n    ") + h.context, list);
                item->setData(Qt::UserRole, h.topic);
            }
            none->setText(text.trimmed().isEmpty() ? QString()
                          : list->count() == 0   ? QStringLiteral("No topic holds these words.")
                                                 : QStringLiteral("%1 topics").arg(list->count()));
            if (list->count() > 0) list->setCurrentRow(0);
        });
        auto choose = [this, list] {
            QListWidgetItem* item = list->currentItem();
            if (item == nullptr) return;
            const int topic = item->data(Qt::UserRole).toInt();
            findBox_->hide();
            selectTopic(topic);
        };
        connect(words, &QLineEdit::returnPressed, findBox_, choose);
        connect(list, &QListWidget::itemActivated, findBox_, choose);
    }
    findBox_->findChild<QLineEdit*>(QStringLiteral("words"))->selectAll();
    findBox_->show();
    findBox_->raise();
    findBox_->activateWindow();
    findBox_->findChild<QLineEdit*>(QStringLiteral("words"))->setFocus();
}

// ---- events -------------------------------------------------------------------------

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
        case QEvent::KeyPress: {
            auto* e = static_cast<QKeyEvent*>(event);
            return key(e->key(), e->modifiers());
        }
        case QEvent::ContextMenu:
            contextMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::BackButton || e->button() == Qt::ForwardButton) {
                if (event->type() == QEvent::MouseButtonPress) e->button() == Qt::BackButton ? back() : forward();
                return true;
            }
            QTimer::singleShot(0, this, [this] { observe(); });
            return false;
        }
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            if (event->type() == QEvent::MouseButtonRelease || pane_->LeftButtonDown == 1) {
                QTimer::singleShot(0, this, [this] { observe(); });
            }
            return false;
        default:
            return false;
    }
}
