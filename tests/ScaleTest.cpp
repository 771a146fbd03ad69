// High-density screens: the arithmetic's pixels are logical pixels, each
// drawn as N by N device pixels; text and pictures at device resolution.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <set>

#include "tests/TestUtil.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QImage Render(const TempFolder& dir, const std::string& name, int scale, bool where) {
    const std::string out = dir.path(name);
    QStringList args = {"render", Q(std::string(KORVAL_SAMPLES_DIR) + "/bicycle.kvl"), "-o", Q(out), "--size", "640x480",
                        "--select", "21", "--scale", QString::number(scale)};
    if (where) args << "--where";
    EXPECT_EQ(QProcess::execute(QStringLiteral(KVL_BINARY), args), 0);
    return QImage(Q(out)).convertToFormat(QImage::Format_RGB32);
}

// A pixel of one colour all around: a fill or a line, not a glyph's edge.
bool Plain(const QImage& img, int x, int y) {
    if (x < 1 || y < 1 || x + 1 >= img.width() || y + 1 >= img.height()) return false;
    const QRgb c = img.pixel(x, y);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (img.pixel(x + dx, y + dy) != c) return false;
        }
    }
    return true;
}

}  // namespace

TEST(Scale, ShapesAreTheEnlargedCopyAndTextIsDrawnAnew) {
    TempFolder dir;
    for (bool where : {false, true}) {
        SCOPED_TRACE(where ? "Where Been" : "a topic selected");
        const QImage one = Render(dir, "one.png", 1, where), two = Render(dir, "two.png", 2, where);
        ASSERT_EQ(two.size(), one.size() * 2);
        // Every plain black, white or box-coloured pixel of the boxes, the
        // regions' outlines and the grid is a 2 x 2 block of the same colour.
        // The picture (fitted at device resolution) is left out.
        std::set<QRgb> shapes = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
        for (int y = 0; y < one.height(); ++y) shapes.insert(one.pixel(5, y));  // the level-1 box's fill
        for (int y = 0; y < one.height(); ++y) shapes.insert(one.pixel(40, y));  // level-2 fills
        const QRect picture = where ? QRect() : QRect(213, 0, 416, 320);
        int compared = 0, differing = 0;
        for (int y = 0; y < one.height(); ++y) {
            for (int x = 0; x < one.width(); ++x) {
                if (picture.contains(x, y) || !Plain(one, x, y) || !shapes.count(one.pixel(x, y))) continue;
                if (where && one.pixel(x, y) != qRgb(0, 0, 0) && one.pixel(x, y) != qRgb(255, 255, 255)) continue;
                ++compared;
                for (int k = 0; k < 4; ++k) differing += two.pixel(2 * x + k % 2, 2 * y + k / 2) != one.pixel(x, y);
            }
        }
        EXPECT_GT(compared, 10000);
        EXPECT_EQ(differing, 0);
    }
    // The text pane's rows are drawn at device resolution, not enlarged:
    // the glyphs have more grey levels and differ from the copy.
    const QImage one = Render(dir, "one.png", 1, false), two = Render(dir, "two.png", 2, false);
    const QRect text(216, 323, 400, 40);
    int differing = 0;
    std::set<QRgb> levels1, levels2;
    for (int y = text.top(); y <= text.bottom(); ++y) {
        for (int x = text.left(); x <= text.right(); ++x) {
            levels1.insert(one.pixel(x, y));
            for (int k = 0; k < 4; ++k) {
                const QRgb c = two.pixel(2 * x + k % 2, 2 * y + k / 2);
                levels2.insert(c);
                differing += c != one.pixel(x, y);
            }
        }
    }
    EXPECT_GT(differing, text.width() * text.height() * 4 / 100);
    EXPECT_GT(levels2.size(), 2u);
    EXPECT_GE(levels2.size(), levels1.size());
}

// Run instead of the tests in a child process at the scale KORVAL_TEST_SCALE
// gives: prints the rows of a long wrapped text; 0 when the child really drew
// at that scale.
int PrintScaledRows() {
    TempFolder dir;
    PaneFixture f(633, 480);
    std::string text;
    for (int i = 0; i < 40; ++i) text += "word" + std::to_string(i * 37 % 1000) + (i % 3 ? " and " : " @@") + "more ";
    f.pane().ClearPane(dir.writeGuide("g.kvl", GuideText({"h", "1 0 2 A.BMP One", "9999", "- 1", "Head", text, ""})));
    f.pane().canvas()->lock();
    f.pane().FillTextBuffer(1);
    f.pane().canvas()->unlock();
    for (const auto& row : TextRows(f.pane())) std::printf("ROW:%s\n", row.c_str());
    const int scale = std::atoi(std::getenv("KORVAL_TEST_SCALE"));
    const QImage& surface = f.pane().canvas()->surface();
    return surface.devicePixelRatio() == scale && surface.width() == 633 * scale ? 0 : 1;
}

TEST(Scale, TheWrapIsTheSameAtEveryScale) {
    auto rows = [](const char* scale) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORVAL_TEST_SCALE"), QString::fromLatin1(scale));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        EXPECT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitCode(), 0) << scale;
        QStringList out;
        for (const QString& line : QString::fromLocal8Bit(child.readAllStandardOutput()).split('\n')) {
            if (line.startsWith(QStringLiteral("ROW:"))) out << line;
        }
        return out;
    };
    const QStringList one = rows("1");
    EXPECT_GT(one.size(), 5);
    EXPECT_EQ(rows("2"), one);
    EXPECT_EQ(rows("3"), one);
}
