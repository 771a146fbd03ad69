// The authoring tool, run as an author runs it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "tests/TestUtil.h"

namespace {

struct KvlRun {
    int status;
    std::string out, err;
};

KvlRun Kvl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(KVL_BINARY), args);
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string ReadAll(const std::string& path) {
    QFile f(Q(path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path;
    return f.readAll().toStdString();
}

const std::vector<std::string> kSamples = {"bicycle", "nightsky"};
std::string SampleText(const std::string& s) { return std::string(KORVAL_SOURCE_DIR) + "/samples/" + s + ".txt"; }
std::string SampleGuide(const std::string& s) { return std::string(KORVAL_SAMPLES_DIR) + "/" + s + ".kvl"; }

int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

}  // namespace

TEST(Kvl, PackThenUnpackIsTheIdentityAndTheSamplesCheckClean) {
    TempFolder dir;
    for (const auto& s : kSamples) {
        SCOPED_TRACE(s);
        const std::string packed = dir.path(s + ".kvl");
        ASSERT_EQ(Kvl({"pack", Q(SampleText(s)), Q(packed)}).status, 0);
        const KvlRun plain = Kvl({"unpack", Q(packed)});
        EXPECT_EQ(plain.status, 0);
        EXPECT_EQ(plain.out, ReadAll(SampleText(s)));
        ASSERT_EQ(Kvl({"unpack", Q(packed), Q(dir.path(s + ".txt"))}).status, 0);
        EXPECT_EQ(ReadAll(dir.path(s + ".txt")), ReadAll(SampleText(s)));

        const KvlRun check = Kvl({"check", Q(SampleGuide(s))});
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_EQ(check.out, "");
    }
}

TEST(Kvl, DumpShowsTheTableAsTheViewerBuildsIt) {
    TempFolder dir;
    const std::string guide = dir.writeGuide("t.kvl", GuideText({"h", "1 2 1 A.BMP One", "2 5 2 B.BMP Two", "3 8 2 C.BMP Three",
                                                                 "4 0 2 D.BMP Four", "5 0 3 E.BMP Five", "6 0 3 F.BMP Six",
                                                                 "8 0 3 G.BMP \"Eight\" \\ tab\there", "9999"}));
    const KvlRun text = Kvl({"dump", Q(guide)});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(Lines(text.out), 8);
    EXPECT_NE(text.out.find("     5      0     3      2  2 LightBlue      E.BMP        Five\n"), std::string::npos) << text.out;

    const KvlRun json = Kvl({"dump", Q(guide), "--json"});
    ASSERT_EQ(json.status, 0);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out;
    EXPECT_EQ(doc.object()["file"].toString(), Q(guide));
    const QJsonArray topics = doc.object()["topics"].toArray();
    ASSERT_EQ(topics.size(), 7);
    std::vector<int> parents, colours;
    for (const auto& t : topics) {
        parents.push_back(t.toObject()["TopicParent"].toInt());
        colours.push_back(t.toObject()["TopicColor"].toInt());
    }
    EXPECT_EQ(parents, (std::vector<int>{0, 0, 1, 1, 2, 2, 3}));
    EXPECT_EQ(colours, (std::vector<int>{1, 2, 3, 4, 2, 2, 3}));
    const QJsonObject eight = topics[6].toObject();
    EXPECT_EQ(eight["TopicTitle"].toString(), Q(Padded("\"Eight\" \\ tab\there")));
    EXPECT_EQ(eight["ColorName"].toString(), QStringLiteral("Yellow"));
    EXPECT_EQ(eight["ColorRGB"].toArray(), (QJsonArray{255, 255, 0}));
    EXPECT_EQ(eight["TopicFileName"].toString(), QStringLiteral("G.BMP"));
}

TEST(Kvl, CheckFlagsEachProblem) {
    TempFolder dir;
    ASSERT_TRUE(QFile(Q(dir.path("here.bmp"))).open(QIODevice::WriteOnly));
    std::vector<std::string> lines = {
        "header",                                     // 1
        "1 2 1 here.bmp Top",                         // 2
        "2 10 2 here.bmp Two",                        // 3
        "10 0 3 here.bmp Right after its parent",     // 4: no parent
        "5 0 3 here.bmp Under the top",               // 5: parent is level 1
        "4 0 2 here.bmp Four",                        // 6
        "6 0 2 missing.bmp " + std::string(55, 't'),  // 7: missing picture, long title
        "7 0 2 AVERYLONGNAME.BMP Seven",              // 8: long name (and missing)
        "9999",                                       // 9
        "- 1", "Top", "text", "",                     // 10-13
        "- 1", "Again", "text", "",                   // 14-17: second section
        "- 44", "Stray", "text", "",                  // 18-21: no such topic
        "-- a note", "",                              // 22: no marker
    };
    std::string para = "- 2\nTwo\n";
    for (int i = 0; i < 25; ++i) para += std::string(90, 'p') + "\n";  // 23-...: a paragraph over 1921 bytes
    para += "\n";
    std::string plain = GuideText(lines);
    plain.insert(plain.size() - 1, para);
    const std::string guide = dir.writeGuide("bad.kvl", plain);
    const KvlRun r = Kvl({"check", Q(guide)});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> expected = {
        ":4: warning: topic 10 (level 3) finds no parent",
        ":5: warning: topic 5 (level 3) falls in no second-level range",
        ":7: warning: picture missing.bmp not found",
        ":7: warning: title of 55 characters",
        ":8: warning: picture name AVERYLONGNAME.BMP is 17 characters",
        ":6: warning: topic 4 has no text section",
        ":14: warning: a second section for topic 1",
        ":18: error: section for topic 44, which is not in the topic table",
        ":22: warning: starts with \"-\" but is no section marker",
        ":24: warning: the text of topic 2 joins to 2276 bytes",
    };
    for (const auto& e : expected) EXPECT_NE(r.out.find(e), std::string::npos) << e << "\n" << r.out;

    // Many topics and high colour numbers.
    std::vector<std::string> many = {"h"};
    for (int i = 1; i <= 120; ++i) many.push_back(std::to_string(i) + " 0 2 here.bmp T");
    many.push_back("9999");
    const KvlRun big = Kvl({"check", Q(dir.writeGuide("many.kvl", GuideText(many)))});
    EXPECT_NE(big.out.find(":101: error: 120 topics; the viewer reads the first 99"), std::string::npos) << big.out;
    EXPECT_NE(big.out.find(":25: warning: topic 24 has colour number 24, drawn white"), std::string::npos);
}

TEST(Kvl, BadInputGivesAnErrorAndNoOutput) {
    TempFolder dir;
    std::string binary;
    for (int i = 0; i < 3000; ++i) binary += static_cast<char>((i * 131) & 0xFF);
    struct Case {
        std::string name, content, message;
    };
    const std::vector<Case> cases = {
        {"empty.txt", "", "the file is empty"},
        {"binary.txt", binary, "error:"},
        {"long.txt", "header\n1 0 1 A.BMP T\n" + std::string(120, 'x') + "\n9999\n", ":3: error: 120 bytes; a line holds at most 99"},
        {"ff.txt", "header\n\xFF" "1 0 1 A.BMP T\n9999\n", ":2: error: starts with the byte 0xFF"},
        {"noend.txt", "header\n1 0 1 A.BMP T\n", "no end-of-table line"},
        {"nolf.txt", "header\n1 0 1 A.BMP T\n9999", ":3: error: has no line end"},
        {"stray.txt", "header\n1 0 1 A.BMP T\n9999\n- 4\nH\nt\n\n", ":4: error: section for topic 4"},
    };
    for (const auto& c : cases) {
        const std::string out = dir.path(c.name + ".kvl");
        const KvlRun r = Kvl({"pack", Q(dir.writeRaw(c.name, c.content)), Q(out)});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_FALSE(QFile::exists(Q(out))) << c.name;
    }
    EXPECT_EQ(QDir(Q(dir.path(""))).entryList(QDir::Files).size(), static_cast<int>(cases.size()));  // no leftovers

    const KvlRun missing = Kvl({"pack", Q(dir.path("absent.txt")), Q(dir.path("x.kvl"))});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(Lines(missing.err), 1);
    for (const char* cmd : {"unpack", "dump", "check"}) {
        const KvlRun r = Kvl({cmd, Q(dir.path("absent.kvl"))});
        EXPECT_EQ(r.status, 2) << cmd;
        EXPECT_EQ(Lines(r.err), 1) << cmd << ": " << r.err;
    }
    EXPECT_EQ(Kvl({"frobnicate"}).status, 2);
    EXPECT_EQ(Kvl({"pack", "--help"}).status, 0);
}

TEST(Kvl, RenderShowsTheSelectedTopic) {
    TempFolder dir;
    const std::string png = dir.path("r.png");
    const KvlRun r = Kvl({"render", Q(SampleGuide("nightsky")), "-o", Q(png), "--size", "800x600", "--select", "21"});
    ASSERT_EQ(r.status, 0) << r.err;
    const QImage img(Q(png));
    ASSERT_EQ(img.size(), QSize(800, 600));
    // Mars is a level-3 topic: its level-2 parent was entered, its box pressed,
    // its picture and text shown.
    EXPECT_NE(img.pixel(520, 100) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_LT(qGray(img.pixel(150 + 3, 160)), 60);  // the highlighted level-3 box's thick border
    const KvlRun unknown = Kvl({"render", Q(SampleGuide("nightsky")), "-o", Q(dir.path("u.png")), "--select", "77"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("topic 77"), std::string::npos);
}
