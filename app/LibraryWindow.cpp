/*
 * Keeps a searchable list of the guides in the user's folders and opens the one chosen. The folder
 * list lives in the viewer's settings, the guides and their text in a database. refresh starts a
 * worker thread that indexes the folders; it touches no widget but queues progress and, at its
 * end, indexed, which joins the thread, fills the lists again and starts another run if one was
 * asked for meanwhile. Typing switches between the page of guides and the page of hits, and choose
 * reads the guide and topic stored on the current item of either.
 */
#include "app/LibraryWindow.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "app/Find.h"
#include "boxes/Box.h"
#include "toolkit/Settings.h"

namespace {

constexpr const char* kFoldersKey = "libraryFolders";

QString FromBytes(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
// Paths go through Qt's file name coding, the counterpart of the encodeName calls in refresh and
// removeFolder, while titles and snippets are read as UTF-8.
QString FromPath(const std::string& s) { return QFile::decodeName(QByteArray(s.data(), static_cast<qsizetype>(s.size()))); }

QColor Fill(std::int16_t colour) {
    const zColor c = BoxFillRgb(colour);
    return QColor(c.red, c.green, c.blue);
}

// A guide's cover: each box of its column in its colour with a black
// outline, where the guide view laid it out.
QPixmap Cover(const std::vector<library::CoverBox>& boxes) {
    QPixmap pixmap(library::kCoverWidth, library::kCoverHeight);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    for (const library::CoverBox& b : boxes) {
        const int w = b.right - b.left, h = b.bottom - b.top;
        if (w <= 0 || h <= 0) continue;
        p.fillRect(b.left, b.top, w, h, Fill(b.colour));
        // A one-pixel pen draws a rectangle one pixel wider and higher than its size, hence the
        // minus one: a box from 10 to 20 gets its outline on columns 10 to 19, inside the fill.
        p.drawRect(b.left, b.top, w - 1, h - 1);
    }
    return pixmap;
}

// The words around a match with the marks taken out, and the words found.
QString Plain(const std::string& snippet) { return FromBytes(library::WithoutMarks(snippet)).simplified(); }

}  // namespace

LibraryWindow::LibraryWindow(QWidget* parent, std::string databasePath, OpenFn open)
    : QDialog(parent), databasePath_(std::move(databasePath)), open_(std::move(open)) {
    setWindowTitle(QStringLiteral("Library"));
    setAccessibleName(QStringLiteral("Library"));
    auto* layout = new QVBoxLayout(this);
    words_ = new QLineEdit(this);
    words_->setObjectName(QStringLiteral("words"));
    words_->setPlaceholderText(QStringLiteral("Words in any guide of the library"));
    words_->setAccessibleName(QStringLiteral("Words to find in every guide"));
    pages_ = new QStackedWidget(this);
    guides_ = new QListWidget(pages_);
    guides_->setObjectName(QStringLiteral("guides"));
    guides_->setAccessibleName(QStringLiteral("Guides in the library"));
    guides_->setIconSize(QSize(library::kCoverWidth, library::kCoverHeight));
    hits_ = new QListWidget(pages_);
    hits_->setObjectName(QStringLiteral("hits"));
    hits_->setAccessibleName(QStringLiteral("Topics found"));
    hits_->setWordWrap(true);
    pages_->addWidget(guides_);
    pages_->addWidget(hits_);

    auto* folderRow = new QHBoxLayout;
    folders_ = new QListWidget(this);
    folders_->setObjectName(QStringLiteral("folders"));
    folders_->setAccessibleName(QStringLiteral("Folders of the library"));
    folders_->setMaximumHeight(80);
    add_ = new QPushButton(QStringLiteral("&Add Folder…"), this);
    add_->setObjectName(QStringLiteral("add"));
    remove_ = new QPushButton(QStringLiteral("&Remove Folder"), this);
    remove_->setObjectName(QStringLiteral("remove"));
    remove_->setAccessibleDescription(QStringLiteral("Takes the folder chosen above out of the library"));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    buttons->addStretch();
    folderRow->addWidget(folders_, 1);
    folderRow->addLayout(buttons);

    auto* statusRow = new QHBoxLayout;
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setAccessibleName(QStringLiteral("Indexing"));
    progress_->hide();
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setWordWrap(true);
    statusRow->addWidget(status_, 1);
    statusRow->addWidget(progress_);

    layout->addWidget(words_);
    layout->addWidget(pages_, 1);
    layout->addLayout(folderRow);
    layout->addLayout(statusRow);
    resize(640, 520);

    connect(words_, &QLineEdit::textChanged, this, [this](const QString& text) { search(text); });
    // The list is asked for at each key press, so the arrows move in whichever page is showing.
    words_->installEventFilter(new ListArrows(this, [this] { return static_cast<QListWidget*>(pages_->currentWidget()); }));
    connect(words_, &QLineEdit::returnPressed, this, [this] { choose(); });
    connect(hits_, &QListWidget::itemActivated, this, [this] { choose(); });
    connect(guides_, &QListWidget::itemActivated, this, [this] { choose(); });
    connect(add_, &QPushButton::clicked, this, [this] {
        QFileDialog dialog(this, QStringLiteral("Add a Folder to the Library"));
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) addFolder(dialog.selectedFiles().first());
    });
    connect(remove_, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem* item = folders_->currentItem()) removeFolder(item->text());
    });

    // This text stands when databasePath_ is empty, since Open is then not called. Without a
    // database the window still keeps its folder list, but refresh and search stop early.
    std::string error = "no place for it: neither XDG_CACHE_HOME nor HOME is set";
    if (!databasePath_.empty()) db_ = library::Database::Open(databasePath_, library::Database::Mode::Create, error);
    if (!db_) dbError_ = FromPath(error);
    folders_->addItems(folders());
    if (folders_->count() > 0) folders_->setCurrentRow(0);
    showGuides();
}

// The worker uses this window and its members, so it must end before they go; destroying a
// std::thread that is still joinable would also end the program.
LibraryWindow::~LibraryWindow() { stopWorker(); }

QStringList LibraryWindow::folders() { return ViewerSettings()->value(QLatin1String(kFoldersKey)).toStringList(); }

bool LibraryWindow::addFolder(const QString& folder) {
    // The settings hold the library's own name for a folder, so the duplicate check compares like
    // with like. A folder already listed is only selected and indexed again.
    const std::string key = library::FolderKey(QFile::encodeName(folder).toStdString());
    if (key.empty()) {
        status_->setText(QStringLiteral("%1 is no folder.").arg(folder));
        return false;
    }
    QStringList all = folders();
    const QString name = FromPath(key);
    if (!all.contains(name)) {
        all << name;
        ViewerSettings()->setValue(QLatin1String(kFoldersKey), all);
        folders_->addItem(name);
    }
    // The index in the settings list serves as the row because folders_ was filled from that list
    // and both are appended to together.
    folders_->setCurrentRow(static_cast<int>(all.indexOf(name)));
    refresh();
    return true;
}

void LibraryWindow::removeFolder(const QString& folder) {
    QStringList all = folders();
    all.removeAll(folder);
    ViewerSettings()->setValue(QLatin1String(kFoldersKey), all);
    for (QListWidgetItem* item : folders_->findItems(folder, Qt::MatchExactly)) delete item;
    if (db_) {
        try {
            library::Forget(*db_, QFile::encodeName(folder).toStdString());
        } catch (const std::exception& e) {
            status_->setText(QString::fromUtf8(e.what()));
        }
    }
    // A folder inside another one still in the library keeps its guides.
    refresh();
    search(words_->text());
}

void LibraryWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    words_->setFocus();
    refresh();
}

void LibraryWindow::refresh() {
    if (!db_) {
        status_->setText(QStringLiteral("The library cannot be kept: %1").arg(dbError_));
        return;
    }
    // One run at a time. However many requests come in meanwhile, the flag leads to one more run,
    // which reads the folders afresh.
    if (indexing()) {
        again_ = true;
        return;
    }
    std::vector<std::string> roots;
    for (const QString& f : folders()) roots.push_back(QFile::encodeName(f).toStdString());
    if (roots.empty()) {
        showGuides();
        return;
    }
    stop_ = false;
    // A range of 0 to 0 shows a busy bar until the first count arrives.
    progress_->setRange(0, 0);
    progress_->show();
    status_->setText(QStringLiteral("Indexing…"));
    // The run has its own connection; what it reports comes back through the event loop.
    worker_ = std::thread([this, roots, path = databasePath_] {
        library::IndexSummary sum;
        QString error;
        std::string why;
        try {
            auto db = library::Database::Open(path, library::Database::Mode::Create, why);
            // A failed open is thrown so that it takes the same way out as an error from Index. No
            // exception may leave the thread function, as that would end the program.
            if (!db) throw std::runtime_error(why);
            sum = library::Index(*db, roots, [this](const library::IndexProgress& p) {
                // Every twentieth guide, and the last: the bar moves without flooding the loop.
                if (p.done % 20 == 0 || p.done == p.total) {
                    // The counts are copied because the lambda runs later, on the window's thread,
                    // when p may be gone.
                    QMetaObject::invokeMethod(this, [this, d = p.done, t = p.total] { progress(d, t); }, Qt::QueuedConnection);
                }
                // stop_ is atomic because the window's thread sets it while this one reads it.
                return !stop_;
            });
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // Widgets belong to the window's thread, so the result is queued as well. It is posted
        // last and therefore handled after the progress reports.
        QMetaObject::invokeMethod(this, [this, sum, error] { indexed(sum, error); }, Qt::QueuedConnection);
    });
}

void LibraryWindow::progress(int done, int total) {
    // A total of 0 would make the range 0 to 0, which is the busy display, so the upper end is at
    // least 1.
    progress_->setRange(0, std::max(total, 1));
    progress_->setValue(done);
}

void LibraryWindow::indexed(const library::IndexSummary& sum, const QString& error) {
    // Until this join the thread counts as joinable, so indexing() stays true even after its work
    // is done. The join must come before the refresh at the end, which would otherwise only set
    // again_ once more.
    if (worker_.joinable()) worker_.join();
    progress_->hide();
    if (!error.isEmpty()) {
        status_->setText(QStringLiteral("Indexing stopped: %1").arg(error));
    } else {
        QString text = QStringLiteral("%1 added, %2 updated, %3 removed").arg(sum.added).arg(sum.updated).arg(sum.removed);
        if (!sum.skipped.empty()) {
            QStringList names;
            for (const library::Skipped& s : sum.skipped) names << FromPath(s.path) + QStringLiteral(": ") + FromBytes(s.reason);
            text += QStringLiteral("; %1 skipped").arg(sum.skipped.size());
            status_->setToolTip(names.join(QLatin1Char('\n')));
        } else {
            status_->setToolTip(QString());
        }
        status_->setText(text + QLatin1Char('.'));
    }
    showGuides();
    search(words_->text());
    // The flag is cleared before refresh starts the new run, so that a request made during that
    // run is noted anew.
    if (std::exchange(again_, false)) refresh();
}

void LibraryWindow::stopWorker() {
    // The flag goes first so that the indexing callback returns false at its next call; the join
    // then blocks the window's thread until the run has ended.
    stop_ = true;
    if (worker_.joinable()) worker_.join();
}

void LibraryWindow::showGuides() {
    guides_->clear();
    if (!db_) return;
    std::vector<library::GuideEntry> all;
    try {
        all = library::Guides(*db_);
    } catch (const std::exception& e) {
        status_->setText(QString::fromUtf8(e.what()));
    }
    for (const library::GuideEntry& g : all) {
        const QString title = g.title.empty() ? QStringLiteral("(untitled)") : FromBytes(g.title);
        auto* item = new QListWidgetItem(QIcon(Cover(g.cover)), title + QLatin1Char('\n') + FromPath(g.path), guides_);
        item->setData(Qt::UserRole, FromPath(g.path));
        // A guide's own entry carries topic 0, while a hit carries its topic number; choose reads
        // both in the same way.
        item->setData(Qt::UserRole + 1, 0);
        item->setData(Qt::AccessibleTextRole, QStringLiteral("%1, %2 topics, %3").arg(title).arg(g.topics).arg(FromPath(g.path)));
    }
    if (guides_->count() > 0 && guides_->currentRow() < 0) guides_->setCurrentRow(0);
}

// Runs at each change of the words and again after indexing or removing a folder, so the hits
// follow the database. Blank text brings back the guides.
void LibraryWindow::search(const QString& text) {
    if (text.trimmed().isEmpty()) {
        pages_->setCurrentWidget(guides_);
        return;
    }
    pages_->setCurrentWidget(hits_);
    hits_->clear();
    if (!db_) return;
    std::vector<library::Hit> hits;
    try {
        hits = library::Search(*db_, text.toStdString(), kMaxHits);
    } catch (const std::exception& e) {
        status_->setText(QString::fromUtf8(e.what()));
    }
    for (const library::Hit& h : hits) {
        const QString title = FromBytes(h.title), guide = FromPath(h.guide), around = Plain(h.snippet);
        auto* item = new QListWidgetItem(title + QStringLiteral("  —  ") + guide + QStringLiteral("\n    ") + around, hits_);
        item->setData(Qt::UserRole, guide);
        item->setData(Qt::UserRole + 1, h.topic);
        item->setData(Qt::AccessibleTextRole, QStringLiteral("%1, in %2: %3").arg(title, guide, around));
    }
    if (hits_->count() > 0) hits_->setCurrentRow(0);
    // With kMaxHits at 200, a list of 200 may have been cut off, so it reads "The first 200
    // topics"; 199 hits read "199 topics".
    status_->setText(hits.empty()                           ? QStringLiteral("No topic of the library holds these words.")
                     : hits.size() == 1                     ? QStringLiteral("1 topic")
                     : hits.size() >= static_cast<std::size_t>(kMaxHits) ? QStringLiteral("The first %1 topics").arg(kMaxHits)
                                                            : QStringLiteral("%1 topics").arg(hits.size()));
}

void LibraryWindow::choose() {
    auto* list = static_cast<QListWidget*>(pages_->currentWidget());
    QListWidgetItem* item = list->currentItem();
    if (item == nullptr) return;
    const QString guide = item->data(Qt::UserRole).toString();
    const int topic = item->data(Qt::UserRole + 1).toInt();
    // Only a hit comes with words; a guide picked from its cover goes out with an empty list.
    const QStringList words = list == hits_ ? Finder::words(words_->text()) : QStringList();
    hide();
    if (open_) open_(guide, topic, words);
}
