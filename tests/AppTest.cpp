// The main frame: caption, menu bar, icon and File/Open through the real dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>

#include "tests/TestUtil.h"

namespace {

struct AppFixture {
    std::unique_ptr<DrawApp> app;
    AppFixture() {
        app = std::make_unique<DrawApp>(nullptr, new zSizer, WS_OVERLAPPEDWINDOW, "KORVAL (R)");
        AnswerNextModal();
        app->show(SW_SHOWMAXIMIZED);
        EXPECT_TRUE(ProcessUntil([this] { return app->image->View().FirstPaint == 0; }));
        ProcessPending();
    }
    std::string caption() const { return app->mainWindow()->windowTitle().toStdString(); }
    void chooseOpen(const std::string& path) {
        AnswerNextModal(path);
        app->menu()->action(kCmdOpen)->trigger();
        ProcessPending();
    }
};

}  // namespace

TEST(MainFrame, StartsMaximisedWithCaptionMenusAndIcon) {
    AppFixture f;
    EXPECT_EQ(f.caption(), "KORVAL (R)");
    EXPECT_TRUE(f.app->mainWindow()->isMaximized());
    EXPECT_FALSE(f.app->mainWindow()->windowIcon().isNull());
    EXPECT_TRUE(f.app->mainWindow()->windowIcon().availableSizes().contains(QSize(64, 64)));

    std::vector<std::string> seen;
    for (QAction* top : f.app->menu()->bar()->actions()) {
        for (QAction* item : top->menu()->actions()) {
            seen.push_back(top->text().toStdString() + "/" + item->text().toStdString() + "=" +
                           std::to_string(item->data().toInt()));
            EXPECT_FALSE(item->isCheckable());
            EXPECT_TRUE(item->isEnabled());
        }
    }
    const std::vector<std::string> expected = {
        "File/Open=1000", "Image/Normal Image Size=1002", "Image/Expanded Image=1003",
        "Screen/Where Been=1007", "Screen/Main Menu=1008"};
    EXPECT_EQ(seen, expected);
    // The pane covers the frame's client area.
    EXPECT_EQ(f.app->image->widget()->size(), f.app->clientWidget()->size());
}

TEST(MainFrame, FileOpenSetsCaptionAndReadsTheTableCancelKeepsThePane) {
    TempFolder dir;
    const std::string guide = dir.writeGuide("guide.kvl", GuideText({"h", "1 2 1 A.BMP Top", "2 0 2 B.BMP Two", "9999"}));
    AppFixture f;

    f.chooseOpen("");  // cancel with no file loaded
    EXPECT_EQ(f.caption(), "zApp FileOpen (No file)");
    EXPECT_EQ(f.app->image->View().NumTopics, 0);

    f.chooseOpen(guide);
    EXPECT_EQ(f.caption(), guide);
    EXPECT_EQ(f.app->image->View().PaneFileName, guide);
    EXPECT_EQ(f.app->image->View().NumTopics, 2);
    EXPECT_EQ(f.app->image->View().NumBoxesTop, 2);  // repainted with the new boxes

    f.chooseOpen("");  // cancel after a file was loaded: the boxes stay
    EXPECT_EQ(f.caption(), "zApp FileOpen (No file)");
    EXPECT_EQ(f.app->image->View().NumTopics, 2);
    EXPECT_EQ(f.app->image->View().NumBoxesTop, 2);

    // Opening the same file again reads its table afresh.
    f.chooseOpen(guide);
    EXPECT_EQ(f.caption(), guide);
    EXPECT_EQ(f.app->image->View().NumTopics, 2);
}

// The viewer starts without libraries it does not need at start-up: no
// second picture library is mapped (legacy formats are read by its own code).
TEST(MainFrame, StartUpMapsNoSecondPictureLibrary) {
    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    viewer.setProcessEnvironment(env);
    viewer.start(QStringLiteral(KORVAL_BINARY), {});
    ASSERT_TRUE(viewer.waitForStarted());
    QFile maps(QStringLiteral("/proc/%1/maps").arg(viewer.processId()));
    // Once the process runs its own code, every library it links is mapped.
    QByteArray mapped;
    ASSERT_TRUE(ProcessUntil([&] {
        if (!maps.open(QIODevice::ReadOnly)) return false;
        mapped = maps.readAll();
        maps.close();
        return mapped.contains("libQt6Widgets") && mapped.contains("libjpeg");
    }, 10000));
    EXPECT_FALSE(mapped.contains("GraphicsMagick")) << mapped.toStdString();
    EXPECT_FALSE(mapped.contains("libMagick"));
    viewer.kill();
    viewer.waitForFinished();
}
