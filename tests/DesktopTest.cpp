// The desktop program around the viewer: keys, the context menu, find, back
// and forward, copying, opening from outside. Driven with real Qt events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonObject>
#include <QJsonDocument>
#include <QJsonArray>
#include <QAbstractButton>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <fcntl.h>
#include <sys/stat.h>

#include "app/Desktop.h"
#include "toolkit/Settings.h"
#include "toolkit/zDialogs.h"
#include "tests/TestUtil.h"
#include "view/GuideView.h"
#include "toolkit/Fonts.h"
#include "topics/MyTextPane.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string Guide(const TempFolder& dir, const std::string& name, const std::string& prefix) {
    for (const char* pic : {"a.png", "b.png"}) {
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(pic[0] == 'a' ? Qt::red : Qt::blue);
        img.save(Q(dir.path(pic)));
    }
    std::vector<std::string> lines = {"h", "1 2 1 a.png " + prefix + " top", "2 10 2 a.png Frame", "3 20 2 b.png Wheels",
                                      "10 0 3 a.png Fork", "20 0 3 b.png Rim", "21 0 3 a.png Spokes", "9999"};
    for (auto [id, text] : std::vector<std::pair<int, std::string>>{
             {2, "The frame holds it all."}, {3, "Two wheels turn."}, {10, "The fork steers the front wheel."},
             {20, "The rim carries the tyre and the spokes."}, {21, "Spokes pull the rim to the hub."}}) {
        lines.push_back("- " + std::to_string(id));
        lines.push_back(prefix + " heading " + std::to_string(id));
        lines.push_back(text);
        lines.push_back("");
    }
    // A long text for scrolling.
    lines.push_back("- 1");
    lines.push_back("Long");
    for (int i = 0; i < 60; ++i) lines.push_back("Row " + std::to_string(i) + " of a long text. @@");
    lines.push_back("");
    return dir.writeGuide(name, GuideText(lines));
}

struct DesktopFixture {
    TempFolder dir;
    std::unique_ptr<DrawApp> app;
    Desktop* desktop = nullptr;
    std::string a, b;
    DesktopFixture() {
        Navigation::forgetGuides();
        ViewerSettings()->remove(QStringLiteral("textSize"));
        SetTextPanePixels(kDefaultTextPixels);
        a = Guide(dir, "a.kvl", "A");
        b = Guide(dir, "b.kvl", "B");
        app = std::make_unique<DrawApp>(nullptr, new zSizer, WS_OVERLAPPEDWINDOW, "KORVAL (R)");
        desktop = new Desktop(app.get());
        AnswerNextModal();
        app->show(SW_SHOWMAXIMIZED);
        EXPECT_TRUE(ProcessUntil([this] { return app->image->View().FirstPaint == 0; }));
        // The window is the active one, as the one a user works in.
        QApplication::setActiveWindow(app->widget());
        pane()->setFocus();
        open(a);
    }
    DrawPane& p() { return *app->image; }
    QWidget* pane() { return p().widget(); }
    void open(const std::string& guide) {
        EXPECT_TRUE(desktop->openGuide(Q(guide)));
        ProcessPending();
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        ProcessPending();
        QApplication::setActiveWindow(app->widget());
        QTest::keyClick(pane(), static_cast<Qt::Key>(k), m);
        ProcessPending();
    }
    std::string heading() { return p().View().HaveTextPane == 1 ? TextRows(p()).front() : std::string(); }
    // Chooses an item of the pane's context menu, opened with the right button.
    void contextCommand(const QString& text) {
        ChooseFromNextPopup(text);
        RightClick(pane(), QPoint(500, 300));
        ProcessPending();
    }
};

}  // namespace

TEST(Desktop, ArrowsMoveTheHighlightAndReturnPresses) {
    DesktopFixture f;
    DrawPane& p = f.p();
    f.key(Qt::Key_Down);  // nothing highlighted: the first second-level box
    EXPECT_EQ(static_cast<int>(p.View().SaveId), 2);
    EXPECT_EQ(p.View().CurrentIdInLevel2, 2);  // its children's strip opened, as the pointer opens it
    f.key(Qt::Key_Down);
    EXPECT_EQ(static_cast<int>(p.View().SaveId), 3);
    EXPECT_EQ(p.View().CurrentIdInLevel2, 3);
    f.key(Qt::Key_Right);  // into the strip of Wheels' children, to the box level with it
    EXPECT_EQ(static_cast<int>(p.View().SaveId), 21);
    f.key(Qt::Key_Up);
    EXPECT_EQ(static_cast<int>(p.View().SaveId), 20);
    f.key(Qt::Key_Down);
    EXPECT_EQ(static_cast<int>(p.View().SaveId), 21);
    f.key(Qt::Key_Down);  // the last of its strip: stays
    EXPECT_EQ(static_cast<int>(p.View().SaveId), 21);
    EXPECT_EQ(p.View().HaveTextPane, 0);
    f.key(Qt::Key_Return);
    EXPECT_EQ(f.heading(), "A heading 21");
    EXPECT_EQ(p.View().NumWhere, 1);
    f.key(Qt::Key_Left);
    f.key(Qt::Key_Left);
    EXPECT_EQ(static_cast<int>(p.View().SaveId), 1);
    f.key(Qt::Key_Space);
    EXPECT_EQ(f.heading(), "Long");

    // Page Down, End and Home scroll the long text.
    QScrollBar* bar = p.TextPane()->scrollBar();
    f.key(Qt::Key_PageDown);
    EXPECT_GT(bar->value(), 0);
    f.key(Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    f.key(Qt::Key_PageUp);
    EXPECT_LT(bar->value(), bar->maximum());
    f.key(Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);

    // Escape leaves the expanded picture and Where Been.
    p.MakeImageExpand(nullptr);
    ASSERT_EQ(p.View().ExpandImage, 1);
    f.key(Qt::Key_Down);  // no highlight moves under a full-pane view
    f.key(Qt::Key_Escape);
    EXPECT_EQ(p.View().ExpandImage + p.View().SpecialImage, 0);
    p.WhereBeen(nullptr);
    f.key(Qt::Key_Escape);
    EXPECT_EQ(p.View().WhereImage + p.View().SpecialImage, 0);
    EXPECT_EQ(f.heading(), "Long");
}

TEST(Desktop, ControlKeys) {
    DesktopFixture f;
    // Ctrl+O: the File/Open dialog (cancelled here).
    AnswerNextModal("");
    f.key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(f.app->caption(), zString("zApp FileOpen (No file)"));
    // Ctrl+F: the find box.
    f.key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_NE(f.desktop->findBox(), nullptr);  // (the rest of the suite needs it)
    EXPECT_TRUE(f.desktop->findBox()->isVisible());
    // Its field and its list are named for a screen reader.
    EXPECT_EQ(f.desktop->findBox()->findChild<QLineEdit*>(QStringLiteral("words"))->accessibleName(), QStringLiteral("Words to find"));
    EXPECT_EQ(f.desktop->findBox()->findChild<QListWidget*>(QStringLiteral("hits"))->accessibleName(), QStringLiteral("Topics found"));
    f.desktop->findBox()->hide();
    // Ctrl+Q closes the viewer.
    f.key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(f.app->widget()->isVisible());
}

TEST(Desktop, FindSelectsAsAPressDoes) {
    DesktopFixture f;
    DrawPane& p = f.p();
    auto topics = [&](const char* words) {
        std::vector<int> ids;
        for (const auto& h : f.desktop->find(QString::fromUtf8(words))) ids.push_back(h.topic);
        return ids;
    };
    EXPECT_EQ(topics("rim"), (std::vector<int>{20, 21}));       // a title and a text
    EXPECT_EQ(topics("RIM hub"), (std::vector<int>{21}));       // every word, any case
    EXPECT_EQ(topics("wheel"), (std::vector<int>{3, 10}));      // "Wheels" and "front wheel"
    EXPECT_EQ(topics("submarine"), (std::vector<int>{}));
    EXPECT_EQ(topics("   "), (std::vector<int>{}));
    const auto hits = f.desktop->find(QStringLiteral("tyre"));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].title, QStringLiteral("Rim"));
    EXPECT_EQ(hits[0].context, QStringLiteral("The rim carries the tyre and the spokes."));
    // Around a match far into a long text: whole words, the heading left out.
    const auto far = f.desktop->find(QStringLiteral("40"));
    ASSERT_EQ(far.size(), 1u);
    EXPECT_EQ(far[0].title.toLower(), QStringLiteral("a top"));
    EXPECT_TRUE(far[0].context.startsWith(QStringLiteral("… "))) << far[0].context.toStdString();
    EXPECT_TRUE(far[0].context.endsWith(QStringLiteral(" …")));
    EXPECT_FALSE(far[0].context.contains(QStringLiteral("Long")));
    for (const QString& w : far[0].context.split(QLatin1Char(' '))) {
        EXPECT_TRUE(w == QStringLiteral("…") || w == QStringLiteral("Row") || w == QStringLiteral("of") ||
                    w == QStringLiteral("a") || w == QStringLiteral("long") || w == QStringLiteral("text.") ||
                    w.toInt() > 0 || w == QStringLiteral("0"))
            << w.toStdString();
    }

    // Through the find box: typed words, Return on the first result, a third-level topic.
    f.key(Qt::Key_F, Qt::ControlModifier);
    QDialog* box = f.desktop->findBox();
    ASSERT_NE(box, nullptr);
    auto* words = box->findChild<QLineEdit*>(QStringLiteral("words"));
    auto* list = box->findChild<QListWidget*>(QStringLiteral("hits"));
    QTest::keyClicks(words, QStringLiteral("hub"));
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("status"))->text(), QStringLiteral("1 topic"));
    QTest::keyClick(words, Qt::Key_Return);
    ProcessPending();
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(f.heading(), "A heading 21");
    EXPECT_EQ(p.View().CurrentIdInLevel2, 3);  // its strip opened
    EXPECT_EQ(static_cast<int>(p.View().SaveId), 21);
    EXPECT_EQ(p.View().NumWhere, 1);
    // The word found is marked in the text shown, until the next selection.
    EXPECT_EQ(p.TextPane()->marked(), QStringList{QStringLiteral("hub")});
    ASSERT_TRUE(f.desktop->selectTopic(20));
    EXPECT_TRUE(p.TextPane()->marked().isEmpty());

    // Down and Up in the field move through the hits; Return takes the one marked.
    f.key(Qt::Key_F, Qt::ControlModifier);
    words->clear();
    QTest::keyClicks(words, QStringLiteral("the"));
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("status"))->text(), QStringLiteral("4 topics"));
    QTest::keyClick(words, Qt::Key_Down);
    QTest::keyClick(words, Qt::Key_Down);
    QTest::keyClick(words, Qt::Key_Up);
    QTest::keyClick(words, Qt::Key_Down);
    const int third = list->item(2)->data(Qt::UserRole).toInt();
    QTest::keyClick(words, Qt::Key_Return);
    ProcessPending();
    EXPECT_EQ(f.heading(), "A heading " + std::to_string(third));
    // No match says so.
    f.key(Qt::Key_F, Qt::ControlModifier);
    words->clear();
    QTest::keyClicks(words, QStringLiteral("zeppelin"));
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("status"))->text(), QStringLiteral("No topic holds these words."));
    box->hide();
}

TEST(Desktop, TheOpenDialogShowsItsFilterSidebarAndColumnsAndKeepsToItself) {
    DesktopFixture f;
    zFileOpenForm::offer(f.dir.path(""));
    zFileOpenForm::offer(f.dir.path("") + "/");
    for (int round = 0; round < 2; ++round) {  // the second dialog reads what the first kept
        QString filter;
        int offered = -1;
        bool dateShown = false;
        auto* poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            poll->stop();
            poll->deleteLater();
            filter = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText();
            const QList<QUrl> side = dialog->sidebarUrls();
            offered = static_cast<int>(std::count_if(side.begin(), side.end(),
                                                     [&f](const QUrl& u) {
                                                         return QDir(u.toLocalFile()) == QDir(Q(f.dir.path("")));
                                                     }));
            ProcessPending();
            QHeaderView* header = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))->header();
            dateShown = header->sectionViewportPosition(3) + header->sectionSize(3) <= header->viewport()->width();
            dialog->reject();
        });
        poll->start();
        f.app->showForm(nullptr);
        EXPECT_EQ(filter, QStringLiteral("KORVAL Directories"));
        EXPECT_EQ(offered, 1);
        EXPECT_TRUE(dateShown);
    }
    // Nothing written where every Qt program of the user would read it.
    const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    EXPECT_FALSE(QFileInfo::exists(config + QStringLiteral("/QtProject.conf")));
    EXPECT_TRUE(QFileInfo::exists(config + QStringLiteral("/korval/qt/QtProject.conf")));
}

TEST(Desktop, AStartWithAMissingGuideShowsTheNoticeThenTheMessage) {
    TempFolder dir;
    DrawApp app(nullptr, new zSizer, WS_OVERLAPPEDWINDOW, "KORVAL (R)");
    app.widget()->resize(800, 600);
    // The boxes as a user meets them: each answered once it is the active
    // window on top, in the order they come; and none comes up while another is.
    struct Shown : QObject {
        QStringList order;
        bool overAnother = false;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show && qobject_cast<QMessageBox*>(o) != nullptr) {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    overAnother = overAnother || (w != o && w->isVisible() && qobject_cast<QMessageBox*>(w) != nullptr);
                }
                order << static_cast<QMessageBox*>(o)->text();
            }
            return false;
        }
    } shown;
    qApp->installEventFilter(&shown);
    QStringList seen;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || box != QApplication::activeWindow()) return;
        seen << box->text();
        box->button(QMessageBox::Ok)->click();
    });
    answer.start();
    StartDesktop(&app, {Q(dir.path("missing.kvl"))});
    app.show(SW_SHOWNORMAL);
    EXPECT_TRUE(ProcessUntil([&seen] { return seen.size() == 2; }, 5000));
    answer.stop();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen[0].startsWith(QStringLiteral("Welcome"))) << seen[0].toStdString();
    EXPECT_TRUE(seen[1].contains(QStringLiteral("missing.kvl"))) << seen[1].toStdString();
    qApp->removeEventFilter(&shown);
    EXPECT_EQ(shown.order, seen);
    EXPECT_FALSE(shown.overAnother);
    EXPECT_EQ(app.caption(), zString("zApp FileOpen (No file)"));
}

TEST(Desktop, AFileThatIsNoGuideIsNotOpened) {
    DesktopFixture f;
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        QImage(8, 8, QImage::Format_RGB32).save(&b, "PNG");
    }
    std::string noise;
    for (int i = 0; i < 4096; ++i) noise += static_cast<char>((i * 7919) >> 3);
    const std::vector<std::string> files = {
        f.dir.writeRaw("picture.kvl", png.toStdString()),
        f.dir.writeRaw("noise.kvl", noise),
        f.dir.writeRaw("plain.kvl", "My guide\n1 2 1 A.BMP Top\n9999\n"),  // not scrambled
        "/etc/passwd",
    };
    const QStringList recent = f.desktop->recentGuides();
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        // From outside (command line, drop, recent guides) ...
        QString said;
        AnswerNextModal("", nullptr, &said);
        EXPECT_FALSE(f.desktop->openGuide(Q(file)));
        EXPECT_TRUE(said.contains(Q(file)) && said.contains(QStringLiteral("no topic table"))) << said.toStdString();
        EXPECT_EQ(f.app->caption(), zString("zApp FileOpen (No file)"));
        EXPECT_EQ(f.p().View().PaneFileName, f.a);  // what was shown stays
        // ... and by File/Open: the dialog answered with the file, then the message.
        said.clear();
        auto* poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [poll, file, &said] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || modal != QApplication::activeWindow()) return;
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                edit->setText(Q(file));
                QTest::keyClick(edit, Qt::Key_Return);
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                said = box->text();
                box->button(QMessageBox::Ok)->click();
                poll->stop();
                poll->deleteLater();
            }
        });
        poll->start();
        f.app->showForm(nullptr);
        EXPECT_TRUE(said.contains(QStringLiteral("no topic table"))) << said.toStdString();
        EXPECT_EQ(f.app->caption(), zString("zApp FileOpen (No file)"));
        EXPECT_EQ(f.p().View().PaneFileName, f.a);
    }
    EXPECT_EQ(f.desktop->recentGuides(), recent);  // none recorded
}

// The table ends at a 9999 line or at the end of the data, whichever comes
// first; a line longer than the reader takes is read as two (the second a
// topic line that keeps the fields its parse misses). The viewer, a view with
// no window, find, kvl dump and kvl export agree on every form: a guide opens
// when its table yields a topic, with the same topics everywhere, and find
// reads the texts after its table.
TEST(Desktop, EveryEndOfTheTableIsReadAlikeByTheViewerAndTheTools) {
    DesktopFixture f;
    const std::string longLine = "3 0 2 c.bmp " + std::string(113, 'L');  // 125 bytes
    std::string garbage;
    for (int i = 0; i < 3000; ++i) garbage += static_cast<char>((i * 7919 + 13) & 0xFF);
    struct Case {
        const char* name;
        std::vector<std::string> lines;  // the end marker follows
        int topics;                      // 0: not a guide
        int found;                       // the topic find finds "lantern" in, or 0
        std::string raw = {};            // bytes as stored, instead of lines
    };
    const std::vector<Case> cases = {
        {"a 9999 line", {"h", "1 2 1 a.bmp Top", "2 0 2 b.bmp Two", "9999", "- 2", "x", "A lantern.", ""}, 2, 2},
        {"the end marker only", {"h", "1 2 1 a.bmp Top", "2 10 2 b.bmp Two", "3 20 2 c.bmp Three", "10 0 3 d.bmp Ten", "20 0 3 e.bmp Twenty"}, 5, 0},
        {"a long line", {"h", "1 2 1 a.bmp Top", "2 0 2 b.bmp Two", longLine, "4 0 2 d.bmp Four", "9999", "- 4", "y", "The lantern.", ""}, 5, 4},
        {"a 9999 line first", {"h", "9999", "1 2 1 a.bmp Top"}, 0, 0},
        {"a header alone", {"h"}, 0, 0},
        {"no topic line", {"h", "hello world", "more words"}, 0, 0},
        {"garbage", {}, 0, 0, garbage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".kvl";
        const std::string guide = c.raw.empty() ? f.dir.writeGuide(name, GuideText(c.lines)) : f.dir.writeRaw(name, c.raw);
        if (c.topics == 0) AnswerNextModal();
        EXPECT_EQ(f.desktop->openGuide(Q(guide)), c.topics > 0);
        ProcessPending();
        QProcess dump;
        dump.start(QStringLiteral(KVL_BINARY), {"dump", "--json", Q(guide)});
        ASSERT_TRUE(dump.waitForFinished(30000));
        QProcess book;
        book.start(QStringLiteral(KVL_BINARY), {"export", "--pdf", Q(guide), "-o", Q(f.dir.path("book.pdf"))});
        ASSERT_TRUE(book.waitForFinished(60000));
        const QString bookSaid = QString::fromUtf8(book.readAllStandardError());
        if (c.topics == 0) {
            EXPECT_EQ(dump.exitCode(), 1);
            EXPECT_EQ(book.exitCode(), 2);
            EXPECT_TRUE(bookSaid.contains(QStringLiteral("not a packed guide"))) << bookSaid.toStdString();
            continue;
        }
        EXPECT_EQ(f.p().View().PaneFileName, zString(guide));
        EXPECT_EQ(f.p().View().NumTopics, c.topics);
        GuideView view;
        view.ReadGuide(guide);
        EXPECT_EQ(view.NumTopics, c.topics);
        const auto hits = f.desktop->find(QStringLiteral("lantern"));
        if (c.found == 0) {
            EXPECT_TRUE(hits.empty());
        } else {
            ASSERT_EQ(hits.size(), 1u);
            EXPECT_EQ(hits[0].topic, c.found);
        }
        const QJsonDocument doc = QJsonDocument::fromJson(dump.readAllStandardOutput());
        EXPECT_EQ(doc.object().value(QStringLiteral("topics")).toArray().size(), c.topics);
        EXPECT_EQ(book.exitCode(), 0) << bookSaid.toStdString();
        EXPECT_TRUE(bookSaid.contains(QStringLiteral(": %1 topics").arg(c.topics))) << bookSaid.toStdString();
    }
}

TEST(Desktop, FindFollowsAGuideWrittenAgainWhileOpen) {
    DesktopFixture f;
    ASSERT_EQ(f.desktop->find(QStringLiteral("tyre")).size(), 1u);
    // The same file written again, same length, another word: what find
    // reads follows it (the time stamp is set apart, as a quick rewrite
    // within one clock tick would not be).
    std::string plain = GuideText({"h", "1 2 1 a.png A top", "2 0 2 a.png Frame", "9999", "- 2", "Frame",
                                   "The frame is made of steel tubes.", ""});
    f.dir.writeGuide("a.kvl", plain);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, f.a.c_str(), times, 0), 0);
    EXPECT_TRUE(f.desktop->find(QStringLiteral("tyre")).empty());
    const auto hits = f.desktop->find(QStringLiteral("steel"));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].topic, 2);
}

TEST(Desktop, BackAndForwardAcrossGuides) {
    DesktopFixture f;
    DrawPane& p = f.p();
    f.key(Qt::Key_Alt);
    f.key(Qt::Key_Left, Qt::AltModifier);  // nothing selected yet: nothing happens
    EXPECT_EQ(p.View().HaveTextPane, 0);
    ASSERT_TRUE(f.desktop->selectTopic(10));
    ASSERT_TRUE(f.desktop->selectTopic(2));
    f.open(f.b);
    ASSERT_TRUE(f.desktop->selectTopic(20));
    EXPECT_EQ(f.heading(), "B heading 20");
    f.key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(p.View().PaneFileName, f.a);
    EXPECT_EQ(f.app->caption(), zString(f.a));
    EXPECT_EQ(f.heading(), "A heading 2");
    f.key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(f.heading(), "A heading 10");
    f.key(Qt::Key_Left, Qt::AltModifier);  // the first: stays
    EXPECT_EQ(f.heading(), "A heading 10");
    f.key(Qt::Key_Right, Qt::AltModifier);
    f.key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(p.View().PaneFileName, f.b);
    EXPECT_EQ(f.heading(), "B heading 20");
    // The mouse's back button.
    QTest::mouseClick(f.pane(), Qt::BackButton, {}, QPoint(500, 300));
    ProcessPending();
    EXPECT_EQ(f.heading(), "A heading 2");
    // A new selection after going back drops what was ahead.
    ASSERT_TRUE(f.desktop->selectTopic(3));
    f.key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(f.heading(), "A heading 3");
}

TEST(Desktop, SelectingAndCopyingText) {
    DesktopFixture f;
    DrawPane& p = f.p();
    ASSERT_TRUE(f.desktop->selectTopic(20));
    ProcessPending();
    // Nothing selected: Ctrl+C copies the whole text, rows as shown.
    f.key(Qt::Key_C, Qt::ControlModifier);
    const std::vector<std::string> rows = TextRows(p);
    QString whole;
    for (std::size_t i = 0; i < rows.size(); ++i) whole += (i ? QStringLiteral("\n") : QString()) + Q(rows[i]);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), whole);
    // A drag over the first row's first word.
    QWidget* view = nullptr;
    for (QWidget* w : p.TextPane()->widget()->findChildren<QWidget*>()) {
        if (qobject_cast<QScrollBar*>(w) == nullptr) view = w;
    }
    ASSERT_NE(view, nullptr);
    const int cell = 7;  // the fixed-pitch font's cell
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(2, 20));
    QMouseEvent drag(QEvent::MouseMove, QPointF(2 + 3 * cell, 20), view->mapToGlobal(QPointF(2 + 3 * cell, 20)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drag);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(2 + 3 * cell, 20));
    EXPECT_TRUE(p.TextPane()->hasSelection());
    f.contextCommand(QStringLiteral("Copy Text"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("The"));
    // Ctrl+A selects it all again.
    f.key(Qt::Key_A, Qt::ControlModifier);
    f.key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), whole);
}

// A right click is a click like any other for the pane: its press selects,
// its release reaches the pane, and only then does the context menu open.
TEST(Desktop, RightClickLeavesThePaneAsALeftClickThenOpensTheMenu) {
    DesktopFixture f;
    DrawPane& p = f.p();
    auto centre = [&p](int topic) {
        for (const ShownBox& b : p.Report().boxes) {
            if (b.topic == topic) return QPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2);
        }
        ADD_FAILURE() << "no box for topic " << topic;
        return QPoint();
    };
    // Clicks with the right button; the pane's button state once the menu is up.
    auto rightClick = [&](QPoint at) {
        int downWhenOpen = -1;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                downWhenOpen = p.View().LeftButtonDown;
                menu->close();
            }
        });
        poll.start();
        RightClick(f.pane(), at);
        EXPECT_TRUE(ProcessUntil([&] { return downWhenOpen != -1; }, 3000)) << "no context menu";
        return downWhenOpen;
    };
    // On the picture area, no box: the release clears the button before the menu opens.
    EXPECT_EQ(rightClick(QPoint(500, 300)), 0);
    EXPECT_EQ(f.heading(), "");
    // So entering a box afterwards only highlights it.
    QTest::mouseMove(f.pane()->window()->windowHandle(), f.pane()->mapTo(f.pane()->window(), centre(2)));
    ProcessPending();
    EXPECT_EQ(static_cast<int>(p.View().SaveId), 2);
    EXPECT_EQ(f.heading(), "");
    // On a box: the press selects it, as a left press does.
    EXPECT_EQ(rightClick(centre(3)), 0);
    EXPECT_EQ(f.heading(), "A heading 3");
}

// A release belongs to the window under the pointer: over the text pane it is
// the text pane's, so the pane's button stays down and the next box entered
// is selected.
TEST(Desktop, AReleaseOverTheTextPaneIsNotThePanes) {
    DesktopFixture f;
    DrawPane& p = f.p();
    ASSERT_TRUE(f.desktop->selectTopic(20));
    ProcessPending();  // input given during the selection is dropped
    QPoint box;
    for (const ShownBox& b : p.Report().boxes) {
        if (b.topic == 3) box = QPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2);
    }
    const QPoint picture(500, 100);
    const QPoint text = p.TextPane()->widget()->geometry().center();
    ASSERT_TRUE(p.TextPane()->widget()->isVisible());
    QTest::mousePress(f.pane(), Qt::LeftButton, {}, picture);
    // Qt gives the release to the pressed widget, wherever it happens.
    QTest::mouseRelease(f.pane(), Qt::LeftButton, {}, text);
    EXPECT_EQ(p.View().LeftButtonDown, 1);
    QTest::mouseMove(f.pane(), box);
    EXPECT_EQ(f.heading(), "A heading 3");
    // Released over the pane itself, the button is up.
    QTest::mousePress(f.pane(), Qt::LeftButton, {}, picture);
    QTest::mouseRelease(f.pane(), Qt::LeftButton, {}, picture + QPoint(5, 0));
    EXPECT_EQ(p.View().LeftButtonDown, 0);
}

TEST(Desktop, ContextMenuCommands) {
    DesktopFixture f;
    DrawPane& p = f.p();
    f.contextCommand(QStringLiteral("Find Topic…"));
    EXPECT_TRUE(f.desktop->findBox()->isVisible());
    f.desktop->findBox()->hide();
    // From the keyboard.
    ChooseFromNextPopup(QStringLiteral("Find Topic…"));
    f.key(Qt::Key_F10, Qt::ShiftModifier);
    ProcessPending();
    EXPECT_TRUE(f.desktop->findBox()->isVisible());
    f.desktop->findBox()->hide();
    ASSERT_TRUE(f.desktop->selectTopic(10));
    ASSERT_TRUE(f.desktop->selectTopic(20));
    f.contextCommand(QStringLiteral("Back"));
    EXPECT_EQ(f.heading(), "A heading 10");
    f.contextCommand(QStringLiteral("Forward"));
    EXPECT_EQ(f.heading(), "A heading 20");
    // Recent guides: newest first; Open Guide… runs File/Open.
    f.open(f.b);
    EXPECT_EQ(f.desktop->recentGuides(), (QStringList{Q(f.b), Q(f.a)}));
    QString title;
    AnswerNextModal("", &title);  // cancelled
    f.contextCommand(QStringLiteral("Open Guide…"));
    EXPECT_EQ(title, QStringLiteral("Select File"));
    EXPECT_EQ(f.app->caption(), zString("zApp FileOpen (No file)"));
    EXPECT_EQ(p.View().PaneFileName, f.b);
}

TEST(Desktop, OpeningFromOutside) {
    DesktopFixture f;
    DrawPane& p = f.p();
    // A guide named from outside opens as File/Open opens it.
    f.open(f.b);
    EXPECT_EQ(f.app->caption(), zString(f.b));
    EXPECT_EQ(p.View().NumTopics, 6);
    // A missing file: the window as after Cancel, and a message naming it.
    QString said;
    AnswerNextModal("", nullptr, &said);
    EXPECT_FALSE(f.desktop->openGuide(Q(f.dir.path("gone.kvl"))));
    EXPECT_TRUE(said.contains(QStringLiteral("gone.kvl")));
    EXPECT_TRUE(said.contains(QStringLiteral("No such file")));
    EXPECT_EQ(f.app->caption(), zString("zApp FileOpen (No file)"));
    EXPECT_EQ(p.View().PaneFileName, f.b);  // what was shown stays
    // A dropped guide.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(Q(f.a))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.app->widget(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.app->widget(), &drop);
    ProcessPending();
    EXPECT_EQ(p.View().PaneFileName, f.a);
    EXPECT_EQ(f.app->caption(), zString(f.a));
}

TEST(Desktop, CommandLine) {
    for (const char* option : {"--help", "--version"}) {
        QProcess korval;
        korval.start(QStringLiteral(KORVAL_BINARY), {QString::fromLatin1(option)});
        ASSERT_TRUE(korval.waitForFinished(10000));
        EXPECT_EQ(korval.exitCode(), 0) << option;
        const QString out = QString::fromLocal8Bit(korval.readAllStandardOutput());
        EXPECT_TRUE(out.contains(option[2] == 'h' ? QStringLiteral("[GUIDE]") : QStringLiteral("korval 0.1.0"))) << out.toStdString();
        if (option[2] == 'h') {
            for (const char* keys : {"F10", "Ctrl+N, Ctrl+E", "Ctrl+H, Ctrl+M", "Ctrl+Plus, Ctrl+Minus, Ctrl+0"}) {
                EXPECT_TRUE(out.contains(QLatin1String(keys))) << keys;
            }
        }
    }
    // A guide on the command line, as the viewer's start hands it on: its
    // path is the caption and its boxes are drawn in their colours.
    {
        Navigation::forgetGuides();
        DrawApp app(nullptr, new zSizer, WS_OVERLAPPEDWINDOW, "KORVAL (R)");
        app.widget()->resize(1024, 768);
        AnswerNextModal();
        app.show(SW_SHOWNORMAL);
        ASSERT_TRUE(ProcessUntil([&app] { return app.image->View().FirstPaint == 0; }));
        const QString guide = QStringLiteral(KORVAL_SAMPLES_DIR "/bicycle.kvl");
        StartDesktop(&app, {guide});
        ProcessPending();
        EXPECT_EQ(app.caption(), zString(guide.toStdString()));
        const PaneReport shown = app.image->Report();
        ASSERT_GE(shown.boxes.size(), 4u);
        const QImage& surface = app.image->canvas()->surface();
        for (const ShownBox& b : shown.boxes) {
            const zColor c = app.image->Colour(b.color);
            EXPECT_EQ(surface.pixel(b.right - 3, b.bottom - 3), qRgb(c.red, c.green, c.blue)) << b.topic;
        }
        EXPECT_EQ(Navigation::recentGuides(), QStringList{guide});
    }
    // Opened before the first paint, as at a start under a window manager:
    // written to the recent guides once that paint has been drawn.
    {
        Navigation::forgetGuides();
        DrawApp app(nullptr, new zSizer, WS_OVERLAPPEDWINDOW, "KORVAL (R)");
        app.widget()->resize(1024, 768);
        const QString guide = QStringLiteral(KORVAL_SAMPLES_DIR "/bicycle.kvl");
        StartDesktop(&app, {guide});
        EXPECT_TRUE(Navigation::recentGuides().isEmpty());
        AnswerNextModal();
        app.show(SW_SHOWNORMAL);
        ASSERT_TRUE(ProcessUntil([&app] { return app.image->View().FirstPaint == 0; }));
        ProcessPending();
        EXPECT_EQ(Navigation::recentGuides(), QStringList{guide});
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A start whose application cannot be built begins again a few times
    // (as when a busy X server turns the connection away), then gives up.
    {
        QProcessEnvironment bad = env;
        bad.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("nosuchplatform"));
        bad.insert(QStringLiteral("DISPLAY"), QStringLiteral(":99"));
        bad.remove(QStringLiteral("KORVAL_START_TRY"));
        QProcess start;
        start.setProcessEnvironment(bad);
        start.start(QStringLiteral(KORVAL_BINARY), {});
        ASSERT_TRUE(start.waitForFinished(20000));
        EXPECT_EQ(start.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(QString::fromLocal8Bit(start.readAllStandardError()).count(QStringLiteral("korval: starting again")), 5);
    }
    QProcess two;
    two.setProcessEnvironment(env);
    two.start(QStringLiteral(KORVAL_BINARY), {QStringLiteral("a.kvl"), QStringLiteral("b.kvl")});
    ASSERT_TRUE(two.waitForFinished(10000));
    EXPECT_EQ(two.exitCode(), 2);
}

TEST(Desktop, MenusAndViewsFromTheKeyboard) {
    DesktopFixture f;
    DrawPane& p = f.p();
    QMenuBar* bar = f.app->menu()->bar();
    QStringList texts;
    for (QAction* a : bar->actions()) texts << a->text();
    // F10 opens the first menu; its texts are the menu bar's own, no shortcut added to the new commands' items.
    f.key(Qt::Key_F10);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu, bar->actions().first()->menu());
    EXPECT_EQ(menu->activeAction(), f.app->menu()->action(kCmdOpen));  // Return would run Open
    menu->close();
    ProcessPending();
    QStringList after;
    for (QAction* a : bar->actions()) after << a->text();
    EXPECT_EQ(after, texts);
    // Every item of every menu shows its text alone: no shortcut text beside it.
    QStringList items;
    for (QAction* m : bar->actions()) {
        for (QAction* a : m->menu()->actions()) {
            items << a->text();
            EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
        }
    }
    EXPECT_EQ(items, (QStringList{"Open", "Normal Image Size", "Expanded Image", "Where Been", "Main Menu"}));
    // Ctrl+O still runs File / Open.
    QString title;
    AnswerNextModal("", &title);
    f.key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(title, QStringLiteral("Select File"));
    EXPECT_EQ(f.p().View().PaneFileName, f.a);

    ASSERT_TRUE(f.desktop->selectTopic(20));
    f.key(Qt::Key_E, Qt::ControlModifier);  // Expanded Image
    EXPECT_EQ(p.View().ExpandImage, 1);
    f.key(Qt::Key_N, Qt::ControlModifier);  // Normal Image Size
    EXPECT_EQ(p.View().ExpandImage, 0);
    EXPECT_EQ(f.heading(), "A heading 20");
    ASSERT_TRUE(f.desktop->selectTopic(2));
    f.key(Qt::Key_H, Qt::ControlModifier);  // Where Been
    EXPECT_EQ(p.View().WhereImage, 1);
    f.key(Qt::Key_M, Qt::ControlModifier);  // Main Menu
    EXPECT_EQ(p.View().WhereImage, 0);
    EXPECT_EQ(f.heading(), "A heading 2");
}

TEST(Desktop, WhereBeenByKeys) {
    DesktopFixture f;
    DrawPane& p = f.p();
    for (int topic : {10, 20, 21}) ASSERT_TRUE(f.desktop->selectTopic(topic));
    ASSERT_EQ(p.View().NumWhere, 3);
    f.key(Qt::Key_H, Qt::ControlModifier);
    const QImage plain = f.p().canvas()->surface().copy();
    auto cell = [&p](int i) { return p.Report().cells[static_cast<std::size_t>(i)]; };
    auto frameShown = [&](int i) {
        const ShownCell c = cell(i);
        return CountColor(p.canvas()->surface(), QRect(c.left + 3, c.top + 3, c.right - c.left - 5, 3), qRgb(0, 0, 255)) ==
               3 * (c.right - c.left - 5);
    };
    EXPECT_FALSE(frameShown(2));  // no frame until a key asks for it
    f.key(Qt::Key_Down);  // the frame on the newest cell
    EXPECT_EQ(p.Report().whereFocus, 2);
    EXPECT_TRUE(frameShown(2));
    f.key(Qt::Key_Left);
    f.key(Qt::Key_Left);
    f.key(Qt::Key_Left);  // the first column: stays
    EXPECT_EQ(p.Report().whereFocus, 0);
    EXPECT_FALSE(frameShown(2));
    f.key(Qt::Key_Down);
    EXPECT_EQ(p.Report().whereFocus, 7);
    f.key(Qt::Key_Up);
    f.key(Qt::Key_Right);
    EXPECT_EQ(p.Report().whereFocus, 1);
    // Where the frame was, the grid is as Where Been drew it.
    f.key(Qt::Key_Right);
    f.key(Qt::Key_Right);
    f.key(Qt::Key_Right);
    EXPECT_EQ(p.canvas()->surface().copy(QRect(0, 0, cell(3).left - 1, p.widget()->height())),
              plain.copy(QRect(0, 0, cell(3).left - 1, p.widget()->height())));
    f.key(Qt::Key_Return);  // an empty cell: nothing
    EXPECT_EQ(p.View().WhereImage, 1);
    f.key(Qt::Key_Left);
    f.key(Qt::Key_Left);
    f.key(Qt::Key_Left);
    f.key(Qt::Key_Return);  // the second cell: back to Rim
    EXPECT_EQ(p.View().WhereImage, 0);
    EXPECT_EQ(f.heading(), "A heading 20");
    // Escape is Main Menu.
    f.key(Qt::Key_H, Qt::ControlModifier);
    f.key(Qt::Key_Right);
    f.key(Qt::Key_Escape);
    EXPECT_EQ(p.View().WhereImage, 0);
    EXPECT_EQ(f.heading(), "A heading 20");
}

TEST(Desktop, TextSizeFromTheKeysAndTheWheelKeptForTheNextStart) {
    DesktopFixture f;
    DrawPane& p = f.p();
    ASSERT_TRUE(f.desktop->selectTopic(1));  // the long text
    const std::vector<std::string> standard = TextRows(p);
    auto text = [&p] {
        std::string all;
        for (const std::string& r : TextRows(p)) all += r;
        return QString::fromStdString(all).simplified();
    };
    const QString words = text();
    f.key(Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(TextPanePixels(), 14);
    f.key(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(TextPanePixels(), 16);
    EXPECT_EQ(text(), words);  // wrapped again, nothing lost
    EXPECT_EQ(ViewerSettings()->value(QStringLiteral("textSize")).toInt(), 16);
    f.key(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(TextPanePixels(), 14);
    // Ctrl and the wheel over the text pane.
    QWidget* view = nullptr;
    for (QWidget* w : p.TextPane()->widget()->findChildren<QWidget*>()) {
        if (qobject_cast<QScrollBar*>(w) == nullptr) view = w;
    }
    ASSERT_NE(view, nullptr);
    QWheelEvent up(QPointF(20, 20), view->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &up);
    ProcessPending();
    EXPECT_EQ(TextPanePixels(), 16);
    view = nullptr;
    // The next start takes the size kept.
    SetTextPanePixels(kDefaultTextPixels);
    {
        DrawApp again(nullptr, new zSizer, WS_OVERLAPPEDWINDOW, "KORVAL (R)");
        new Desktop(&again);
        EXPECT_EQ(TextPanePixels(), 16);
    }
    // Ctrl+0: the standard size, and the rows of the standard size.
    f.key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(TextPanePixels(), kDefaultTextPixels);
    EXPECT_EQ(TextRows(p), standard);
    ViewerSettings()->remove(QStringLiteral("textSize"));
}

TEST(Desktop, TabReachesTheTextToReadItFromTheKeys) {
    DesktopFixture f;
    DrawPane& p = f.p();
    ASSERT_TRUE(f.desktop->selectTopic(20));
    ProcessPending();
    const std::vector<std::string> rows = TextRows(p);
    ASSERT_GE(rows.size(), 2u);
    auto inText = [&p] {
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr && p.TextPane()->widget()->isAncestorOf(focus);
    };
    f.key(Qt::Key_Tab);
    ASSERT_TRUE(inText());
    auto press = [](int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(k), m);
        ProcessPending();
    };
    // The arrows move the reading position, not the highlight.
    const int highlighted = static_cast<int>(p.View().SaveId);
    press(Qt::Key_Down);
    EXPECT_EQ(p.TextPane()->caret(), static_cast<int>(rows[0].size()) + 1);
    EXPECT_EQ(static_cast<int>(p.View().SaveId), highlighted);
    press(Qt::Key_Right);
    press(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(p.TextPane()->selectedText().toStdString(), rows[1].substr(1));
    press(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(p.TextPane()->caret(), 0);
    EXPECT_FALSE(p.TextPane()->hasSelection());
    // Escape and the window's keys still work from there; Tab goes back to the boxes.
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f.pane());
    f.key(Qt::Key_Tab);
    ASSERT_TRUE(inText());
    // A text replaced while read (another text size): the keys stay in the new text.
    f.key(Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_TRUE(inText());
    f.key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(inText());
    // Another topic opened: its text is new, and the keys go back to the boxes.
    ASSERT_TRUE(f.desktop->selectTopic(21));
    ProcessPending();
    EXPECT_EQ(QApplication::focusWidget(), f.pane());
}
