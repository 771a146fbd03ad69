// The authoring tool, run as an author runs it.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImageWriter>
#include <QProcess>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/TestUtil.h"
#include "tools/kvl/Guide.h"

namespace {

// The bytes are decoded as UTF-8, so a path holding other bytes does not survive this conversion;
// such a name has to go through KvlPeak, which passes plain byte strings.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The file is opened without text mode, so line ends come back exactly as stored and comparisons
// are byte for byte. The open is checked with EXPECT because a function returning a value cannot
// use ASSERT; a file that does not open records a failure and yields an empty string.
std::string ReadAll(const std::string& path) {
    QFile f(Q(path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path;
    return f.readAll().toStdString();
}

// Each name stands for two files, a plain text in the source tree and a packed guide in the
// samples folder. A new entry needs both.
const std::vector<std::string> kSamples = {"bicycle", "nightsky"};
std::string SampleText(const std::string& s) { return std::string(KORVAL_SOURCE_DIR) + "/samples/" + s + ".txt"; }
std::string SampleGuide(const std::string& s) { return std::string(KORVAL_SAMPLES_DIR) + "/" + s + ".kvl"; }

// Counts line feeds, not lines of text: "a\nb" gives 1. A test that expects 1 therefore also
// requires the message to end its line.
int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

}  // namespace

// Runs unpack both ways, to standard output and to a named file, and compares each with the source
// text, so a difference between the two output paths shows up. The check step uses the sample
// guide in the samples folder, not the copy packed here.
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
        EXPECT_EQ(Lines(check.out), 1) << check.out;  // the summary alone
        EXPECT_NE(check.out.find(" pictures found"), std::string::npos);
    }
}

// Topic lines hold a number, a second number, a level, a picture and a title. The table is built
// so that both ways of giving a topic its parent and its colour occur, and the last title holds
// quotes, a backslash and a TAB, which JSON has to escape.
TEST(Kvl, DumpShowsTheTableAsTheViewerBuildsIt) {
    TempFolder dir;
    const std::string guide = dir.writeGuide("t.kvl", GuideText({"h", "1 2 1 A.BMP One", "2 5 2 B.BMP Two", "3 8 2 C.BMP Three",
                                                                 "4 0 2 D.BMP Four", "5 0 3 E.BMP Five", "6 0 3 F.BMP Six",
                                                                 "8 0 3 G.BMP \"Eight\" \\ tab\there", "9999"}));
    const KvlRun text = Kvl({"dump", Q(guide)});
    ASSERT_EQ(text.status, 0) << text.err;
    // Seven topics and one more line; the 9999 line that ends the table gets no row.
    EXPECT_EQ(Lines(text.out), 8);
    // The whole row is compared, spaces included, so a change of column width in the text form
    // fails here. Topic 5 shows parent 2 and colour 2, both taken from topic 2.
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
    // Topic 2 stands directly after topic 1 and gets parent 0, while 3 and 4 get 1. Topics 5 and 6
    // lie from topic 2's second number, 5, up to below topic 3's, 8, so they get 2; topic 8 gets
    // 3.
    EXPECT_EQ(parents, (std::vector<int>{0, 0, 1, 1, 2, 2, 3}));
    // The second-level topics 2, 3 and 4 carry their own number as colour; the third-level topics
    // 5, 6 and 8 carry their parent's, which gives 2, 2 and 3.
    EXPECT_EQ(colours, (std::vector<int>{1, 2, 3, 4, 2, 2, 3}));
    const QJsonObject eight = topics[6].toObject();
    // The title is compared in its padded form, so dump must hand over the padding too;
    // CharacterSet trims it before comparing.
    EXPECT_EQ(eight["TopicTitle"].toString(), Q(Padded("\"Eight\" \\ tab\there")));
    EXPECT_EQ(eight["ColorName"].toString(), QStringLiteral("Yellow"));
    EXPECT_EQ(eight["ColorRGB"].toArray(), (QJsonArray{255, 255, 0}));
    EXPECT_EQ(eight["TopicFileName"].toString(), QStringLiteral("G.BMP"));
}

// Each expected message is searched for by itself, so neither the order of the messages nor
// further ones matter. The line numbers do: a line added to the guide moves the numbers of all
// that follow.
TEST(Kvl, CheckFlagsEachProblem) {
    TempFolder dir;
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement. The file only has to exist, so that "not found" is reported for the other
    // names and not for this one.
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
    // Inserts before the last byte, so the byte that GuideText put at the end of the guide stays
    // at the end, after the added section.
    plain.insert(plain.size() - 1, para);
    const std::string guide = dir.writeGuide("bad.kvl", plain);
    const KvlRun r = Kvl({"check", Q(guide)});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> expected = {
        ":4: warning: topic 10 (level 3) finds no parent",
        ":5: warning: topic 5 (level 3) falls in no second-level range",
        ":7: warning: picture missing.bmp not found",
        ":7: warning: title of 55 characters; its box shows the first 53",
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
    // 131 is odd, so i * 131 runs through all 256 byte values before it repeats, zero and 0xFF
    // included. The content is the same on every run.
    for (int i = 0; i < 3000; ++i) binary += static_cast<char>((i * 131) & 0xFF);
    struct Case {
        std::string name, content, message;
    };
    // In the 0xFF case the literal is split after "\xFF", because a hex escape takes every hex
    // digit that follows and would swallow the "1". The long line has 120 bytes against a limit of
    // 99. The binary case asks only for some error, as what is met first depends on the bytes.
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
        // The output goes into the same folder as the input, so the count after the loop covers
        // both.
        const KvlRun r = Kvl({"pack", Q(dir.writeRaw(c.name, c.content)), Q(out)});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_FALSE(QFile::exists(Q(out))) << c.name;
    }
    // Seven cases write seven inputs; an eighth file would be an output or a part of one.
    EXPECT_EQ(QDir(Q(dir.path(""))).entryList(QDir::Files).size(), static_cast<int>(cases.size()));  // no leftovers

    const KvlRun missing = Kvl({"pack", Q(dir.path("absent.txt")), Q(dir.path("x.kvl"))});
    // Status 2 stands for a file that cannot be opened or a wrong command line, status 1 for a
    // file that was read but whose content is at fault. Scripts can tell the two apart, so the
    // tests hold them separate.
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(Lines(missing.err), 1);
    for (const char* cmd : {"unpack", "dump", "check"}) {
        const KvlRun r = Kvl({cmd, Q(dir.path("absent.kvl"))});
        EXPECT_EQ(r.status, 2) << cmd;
        EXPECT_EQ(Lines(r.err), 1) << cmd << ": " << r.err;
    }
    EXPECT_EQ(Kvl({"frobnicate"}).status, 2);
    // Help is answered before the missing file arguments are looked at, hence status 0.
    EXPECT_EQ(Kvl({"pack", "--help"}).status, 0);
}

TEST(Kvl, RenderShowsTheSelectedTopic) {
    TempFolder dir;
    const std::string png = dir.path("r.png");
    const KvlRun r = Kvl({"render", Q(SampleGuide("nightsky")), "-o", Q(png), "--size", "800x600", "--select", "21"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The image is read back from disk, so the size and the pixels checked are those of the
    // written PNG.
    const QImage img(Q(png));
    ASSERT_EQ(img.size(), QSize(800, 600));
    // Mars is a level-3 topic: its level-2 parent was entered, its box pressed,
    // its picture and text shown.
    EXPECT_NE(img.pixel(520, 100) & 0xFFFFFF, 0xFFFFFFu);
    // The point lies 3 pixels inside x = 150. Reading it as a grey value below 60 tests for a dark
    // border without fixing its exact colour.
    EXPECT_LT(qGray(img.pixel(150 + 3, 160)), 60);  // the highlighted level-3 box's thick border
    const KvlRun unknown = Kvl({"render", Q(SampleGuide("nightsky")), "-o", Q(dir.path("u.png")), "--select", "77"});
    // The guide itself is readable, so an unknown topic number gives status 1 and not 2.
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("topic 77"), std::string::npos);
}

// A selected topic's picture that cannot be shown is named on standard error
// with the reason (the pane is still written, its picture area white); and
// --select presses its topic at every size --size accepts, down to boxes a
// pixel wide.
TEST(Kvl, RenderSaysWhyAPictureIsNotShownAndSelectsAtEverySize) {
    TempFolder dir;
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    red.save(Q(dir.path("red.png")));
    // The eight bytes of the PNG signature are right and what follows is no chunk, so the file is
    // recognised by its start but cannot be decoded.
    dir.writeRaw("broken.png", "\x89PNG\r\n\x1A\nnothing a decoder can use");
    // A PNG header declaring 20000 x 20000 pixels.
    QByteArray huge;
    {
        QBuffer b(&huge);
        b.open(QIODevice::WriteOnly);
        red.save(&b, "PNG");
    }
    // In a PNG the width and the height are four big-endian bytes each, at offset 16, after the
    // 8-byte signature and the chunk's length and type. 0x4E20 is 20000. The length 8 is passed
    // because the zero bytes would otherwise end the string at once.
    huge.replace(16, 8, QByteArray("\x00\x00\x4E\x20\x00\x00\x4E\x20", 8));
    // The checksum covers the chunk's type and data, 4 + 13 = 17 bytes from offset 12. Left as it
    // was, it would no longer match the changed size, and a decoder could reject the header as
    // damaged, which is not the refusal tested here.
    std::uint32_t crc = 0xFFFFFFFFu;  // the header chunk's checksum, again
    for (char ch : huge.mid(12, 17)) {
        crc ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    crc ^= 0xFFFFFFFFu;
    // The checksum is stored with its highest byte first, directly after the 17 bytes it covers:
    // 12 + 17 = 29. The shifts are 24, 16, 8 and 0.
    for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    dir.writeRaw("huge.png", huge.toStdString());
    // Topics 1 and 5 use the good picture at levels 1 and 2, and topics 2 to 4 each have a
    // different reason for not being shown.
    const std::string guide = dir.writeGuide(
        "p.kvl", GuideText({"Pictures", "1 2 1 red.png Top", "2 0 2 missing.png Missing", "3 0 2 broken.png Broken",
                            "4 0 2 huge.png Huge", "5 0 2 red.png Red", "9999"}));
    struct Case {
        int topic;
        std::string said;  // in the message; empty: no message
    };
    for (const Case& c : {Case{1, ""}, Case{2, "missing.png: no such file"}, Case{3, "broken.png: not a picture"},
                          Case{4, "huge.png: refused: too large"}, Case{5, ""}}) {
        SCOPED_TRACE(c.topic);
        const KvlRun r = Kvl({"render", Q(guide), "-o", Q(dir.path("out.png")), "--select", QString::number(c.topic)});
        // A picture that cannot be shown does not make render fail: the status is 0 in all five
        // cases, and only standard error differs.
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.said.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find("topic " + std::to_string(c.topic) + ": picture " + c.said), std::string::npos) << r.err;
            // One line only, so nothing a decoder library prints gets in beside the tool's
            // message.
            EXPECT_EQ(Lines(r.err), 1) << r.err;
        }
    }
    // The red picture shows in the picture area once its topic is pressed,
    // whatever the size (30 is the least --size takes).
    for (const char* size : {"30x30", "45x120", "59x200", "60x200", "300x30", "1024x768"}) {
        for (const char* topic : {"1", "5"}) {
            SCOPED_TRACE(std::string(size) + ", topic " + topic);
            const std::string out = dir.path("s.png");
            const KvlRun r = Kvl({"render", Q(guide), "-o", Q(out), "--size", size, "--select", topic});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            const QImage img(Q(out));
            int reds = 0;
            for (int y = 0; y < img.height(); ++y) {
                // The mask drops the alpha byte, and the comparison adds 1 or 0. Only pure red
                // counts, and one such pixel is enough, since the picture area is tiny at the
                // small sizes.
                for (int x = 0; x < img.width(); ++x) reds += (img.pixel(x, y) & 0xFFFFFF) == 0xFF0000u;
            }
            EXPECT_GT(reds, 0);
        }
    }
}

// Guides are Windows-1252: UTF-8 input is converted, unpack gives UTF-8 back,
// other input is stored byte for byte.
TEST(Kvl, CharacterSet) {
    TempFolder dir;
    auto guide = [](const std::string& title, const std::string& text) {
        return "h\n1 2 1 A.BMP " + title + "\n2 0 2 B.BMP Two\n9999\n- 1\nHeading\n" + text + "\n\n- 2\nTwo\nTwo.\n\n";
    };
    struct Case {
        const char* name;
        std::string input;
        bool raw;            // compare with unpack --raw
        std::string title;   // the title in dump --json
    };
    // The literals break off before the "5" because a hex digit straight after "\xAC" would be
    // read as part of the escape. In the third case the input is already Windows-1252, so the
    // title in JSON, which is UTF-8, differs from the bytes put in.
    const std::vector<Case> cases = {
        {"utf8", guide("Caf\xC3\xA9 \xE2\x80\x94 it\xE2\x80\x99s \xE2\x82\xAC" "5", "\xE2\x80\x9CQuoted\xE2\x80\x9D na\xC3\xAFve"), false,
         "Caf\xC3\xA9 \xE2\x80\x94 it\xE2\x80\x99s \xE2\x82\xAC" "5"},
        {"ascii", guide("Plain", "Plain text."), false, "Plain"},
        {"cp1252", guide("Caf\xE9 \x97 it\x92s", "\x93Quoted\x94"), true, "Caf\xC3\xA9 \xE2\x80\x94 it\xE2\x80\x99s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string packed = dir.path(std::string(c.name) + ".kvl");
        const KvlRun pack = Kvl({"pack", Q(dir.writeRaw(std::string(c.name) + ".txt", c.input)), Q(packed)});
        ASSERT_EQ(pack.status, 0) << pack.err;
        // Neither A.BMP nor B.BMP is in the folder, yet pack succeeds: absent pictures are only
        // counted.
        EXPECT_NE(pack.err.find(": 2 topics, 2 sections, 0 of 2 pictures found"), std::string::npos) << pack.err;
        QStringList unpack = {"unpack", Q(packed)};
        // Without this, unpack would turn the cp1252 text into UTF-8, and the result would not
        // equal the input.
        if (c.raw) unpack << "--raw";
        EXPECT_EQ(Kvl(unpack).out, c.input);
        const KvlRun json = Kvl({"dump", Q(packed), "--json"});
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out));
        // Trimmed because the dumped title is padded.
        EXPECT_EQ(doc.object()["topics"].toArray()[0].toObject()["TopicTitle"].toString().trimmed(),
                  QString::fromUtf8(c.title.c_str()));
    }
    // The UTF-8 guide is stored in single bytes: the title's em dash is 0x97.
    const KvlRun raw = Kvl({"unpack", Q(dir.path("utf8.kvl")), "--raw"});
    // One byte for each character: é is 0xE9, the dash 0x97, the apostrophe 0x92 and the euro sign
    // 0x80, where the UTF-8 input used two or three.
    EXPECT_NE(raw.out.find("Caf\xE9 \x97 it\x92s \x80" "5"), std::string::npos);

    // A character Windows-1252 cannot hold: its line and column, nothing written.
    const std::string out = dir.path("greek.kvl");
    const KvlRun greek = Kvl({"pack", Q(dir.writeRaw("greek.txt", guide("Ohm", "1 k\xCE\xA9 resistor"))), Q(out)});
    EXPECT_EQ(greek.status, 1);
    // Columns count characters from 1: "1 k" takes three, so the omega is at column 4. The message
    // repeats the character in UTF-8.
    EXPECT_NE(greek.err.find(":7: error: column 4: \"\xCE\xA9\" (U+03A9) is not in Windows-1252"), std::string::npos)
        << greek.err;
    EXPECT_FALSE(QFile::exists(Q(out)));
    // "\xC3\xBF" is the byte 0xFF, which ends a line for the viewer.
    const KvlRun ff = Kvl({"pack", Q(dir.writeRaw("ff.txt", guide("L'Ha\xC3\xBF", "t"))), Q(out)});
    EXPECT_EQ(ff.status, 1);
    // "1 2 1 A.BMP " is 12 characters and "L'Ha" four more, so the letter is at column 17.
    // Windows-1252 can hold it, so the conversion alone would not stop it.
    EXPECT_NE(ff.err.find(":2: error: column 17: the byte 0xFF"), std::string::npos) << ff.err;
    EXPECT_FALSE(QFile::exists(Q(out)));
}

// CR LF line ends are stored as LF and counted in the summary; a lone CR and
// --raw keep their bytes. The viewer shows a stored CR as a blank cell.
TEST(Kvl, PackStoresLineEndsAsLf) {
    TempFolder dir;
    const std::string lf = "h\n1 2 1 A.BMP One\n9999\n- 1\nHeading\nthousands of\nmiles a\rday.\n\n";
    std::string crlf;
    // Only line feeds are widened; the lone CR in "a\rday" is copied as it is, so both inputs hold
    // it.
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    struct Case {
        const char* name;
        std::string input;
        bool raw;
        std::string stored;   // unpack --raw
        const char* summary;  // the end of pack's summary line
    };
    // The text has 8 line feeds, which gives the 8 in the first summary. Each summary is matched
    // at the end of the output, so the other two cases also prove that no line-end count follows
    // when nothing was converted.
    const std::vector<Case> cases = {
        {"crlf", crlf, false, lf, "1 topics, 1 sections, 0 of 1 pictures found, 8 CR LF line ends stored as LF\n"},
        {"lf", lf, false, lf, "0 of 1 pictures found\n"},
        {"raw", crlf, true, crlf, "0 of 1 pictures found\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string packed = dir.path(std::string(c.name) + ".kvl");
        QStringList pack = {"pack", Q(dir.writeRaw(std::string(c.name) + ".txt", c.input)), Q(packed)};
        if (c.raw) pack << "--raw";
        const KvlRun r = Kvl(pack);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.size() >= std::strlen(c.summary) && r.err.ends_with(c.summary)) << r.err;
        // Read with --raw to see the stored bytes without any conversion on the way out.
        EXPECT_EQ(Kvl({"unpack", Q(packed), "--raw"}).out, c.stored);
    }
}

// What check and pack tell an author, one guide per case.
TEST(Kvl, CheckReportsWhatTheViewerWouldMisread) {
    TempFolder dir;
    const std::string table = "h\n1 2 1 A.BMP Top\n2 10 2 B.BMP Two\n3 20 2 C.BMP Three\n10 0 3 D.BMP Ten\n20 0 3 E.BMP Twenty\n";
    const std::string sections = "- 1\nTop\nt\n\n- 2\nTwo\nt\n\n- 3\nThree\nt\n\n- 10\nTen\nt\n\n- 20\nTwenty\nt\n\n";
    struct Case {
        const char* name;
        std::string plain;
        std::vector<std::string> expected;  // each found in check's output
        bool packRefuses;
    };
    const std::vector<Case> cases = {
        {"a text line read as a marker",
         table + "9999\n" + "- 1\nTop\nBake it:\n- 20 minutes at 200 degrees\n\n- 2\nTwo\nt\n\n- 3\nThree\nt\n\n- 10\nTen\nt\n\n- 20\nTwenty\nt\n\n",
         {":11: error: the viewer takes this line for a section marker"}, true},
        {"titles the box does not show whole",
         "h\n1 2 1 A.BMP " + std::string(51, 'T') + "\n2 0 2 B.BMP " + std::string(50, 'x') + "\n3 0 2 C.BMP " +
             std::string(51, 'y') + "\n4 0 2 D.BMP " + std::string(50, 'z') + "\r\n5 0 2 E.BMP " + std::string(52, 'w') + "\n9999\n",
         {":4: warning: title of 51 characters; its box shows the first 50",
          ":6: warning: title of 52 characters; its box shows the first 50"}, false},
        {"levels, empty titles and a number twice",
         "h\n1 2 1 A.BMP Top\n2 0 0 B.BMP Zero\n3 0 4 C.BMP Four\n4 0 2 D.BMP\n2 0 3 E.BMP Again\n9999\n- 2\nZero\nt\n\n",
         {":3: error: topic 2 has level 0", ":4: error: topic 3 has level 4", ":5: warning: topic 4 has an empty title",
          ":6: error: topic 2 is in the table already (line 3)"}, false},
        {"a topic line that does not read",
         "h\n1 2 1 A.BMP Top\n2O 0 3 tap.jpg Tap\n9999\n- 1\nTop\nt\n\n",
         {":3: error: the topic line does not read"}, false},
        {"what the wrap shows other than meant",
         table + "9999\n- 1\nTop\nA tab\there, a word@@and a soft\xADhyphen.\n\n" + sections.substr(11),
         {":10: warning: column 6: a TAB", ":10: warning: column 19: a word directly before \"@@\"",
          ":10: warning: column 31: a soft hyphen"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string plain = dir.writeRaw("in.txt", c.plain);
        // The guide for check gets the byte 0xFF at its end, while pack is given the same text
        // without it.
        const KvlRun r = Kvl({"check", Q(dir.writeGuide("g.kvl", c.plain + "\xFF"))});
        EXPECT_EQ(r.status, 1);
        for (const auto& e : c.expected) EXPECT_NE(r.out.find(e), std::string::npos) << e << "\n" << r.out;
        const std::string out = dir.path("out.kvl");
        // An output left by the case before would satisfy or break the existence test below, so
        // each case starts without one.
        QFile::remove(Q(out));
        const KvlRun pack = Kvl({"pack", Q(plain), Q(out)});
        EXPECT_EQ(pack.status != 0, c.packRefuses) << pack.err;
        EXPECT_EQ(QFile::exists(Q(out)), !c.packRefuses);
    }

    // Files that are not packed guides: plain text, a picture, random bytes.
    std::string random;
    // 7919 is odd, so the sequence goes through every byte value and is the same on each run.
    for (int i = 0; i < 5000; ++i) random += static_cast<char>((i * 7919 + 13) & 0xFF);
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"plain.kvl", table + "9999\n" + sections}, {"picture.kvl", ReadAll(std::string(KORVAL_SAMPLES_DIR) + "/spokes.png")},
             {"random.kvl", random}}) {
        for (const char* cmd : {"check", "dump", "unpack"}) {
            // Nothing may reach standard output, so a script that redirects it does not take half
            // a result for a guide. Status 1 applies because the file can be read and its content
            // is wrong.
            const KvlRun r = Kvl({cmd, Q(dir.writeRaw(name, bytes))});
            EXPECT_EQ(r.status, 1) << cmd << " " << name;
            EXPECT_EQ(r.out, "") << cmd << " " << name;
            EXPECT_NE(r.err.find("not a packed guide"), std::string::npos) << cmd << " " << name << ": " << r.err;
        }
    }
}

// The authoring manual's example guide, saved beside the sample pictures, checks clean.
TEST(Kvl, TheReadmeExampleChecksClean) {
    const std::string readme = ReadAll(std::string(KORVAL_SOURCE_DIR) + "/docs/writing-guides.md");
    const std::size_t section = readme.find("# Writing guides");
    ASSERT_NE(section, std::string::npos);
    // The 4 skips the fence and its line feed, so the example starts at its first character and
    // runs up to the closing fence. The example must be the first block after the heading that is
    // fenced without a language name.
    const std::size_t start = readme.find("```\n", section) + 4;
    const std::size_t end = readme.find("```\n", start);
    const std::string example = readme.substr(start, end - start);
    TempFolder dir;
    const PlainGuide g = SplitGuide(example);
    for (int line = 2; line < g.endOfTable; ++line) {
        const std::string name = ReadTopicLine(g.lines[static_cast<std::size_t>(line - 1)]).picture;
        std::string lower = name;
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char above 0x7F can have. The names are lowered to match the files in the
        // samples folder.
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // QFile::copy does not overwrite, so this also fails if two topics of the example name the
        // same picture.
        ASSERT_TRUE(QFile::copy(Q(std::string(KORVAL_SAMPLES_DIR) + "/" + lower), Q(dir.path(lower)))) << name;
    }
    // Packed into the folder that holds the copied pictures, because check looks for them beside
    // the guide.
    const std::string packed = dir.path("example.kvl");
    ASSERT_EQ(Kvl({"pack", Q(dir.writeRaw("example.txt", example)), Q(packed)}).status, 0);
    const KvlRun r = Kvl({"check", Q(packed)});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Lines(r.out), 1) << r.out;
}


namespace {

// Runs kvl and gives its status and its peak memory in KiB.
std::pair<int, long> KvlPeak(const std::vector<std::string>& args) {
    // execv takes pointers to writable characters and a null pointer at the end. They point into
    // binary and copy, which must stay alive and unchanged until the call.
    std::vector<char*> argv;
    std::string binary = KVL_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    // The child sends both outputs to /dev/null and becomes the tool. If execv returns, it leaves
    // through _exit with 127, so it neither goes on running the tests nor flushes the test
    // program's buffered output a second time.
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // wait4 reports the usage of this one child; getrusage for children would give the largest of
    // all that have ended so far.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    // A child ended by a signal has no exit status and is reported as 128, which no test here
    // accepts. ru_maxrss is in KiB on Linux.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128, usage.ru_maxrss};
}

}  // namespace

// Output that cannot be written is an error, and what was there stays.
TEST(Kvl, WritesWholeOrFailsLoudly) {
    TempFolder dir;
    const std::string guide = SampleGuide("bicycle");
    // Standard output to a full device.
    for (const QStringList& args : {QStringList{"unpack", Q(guide)}, QStringList{"dump", Q(guide)},
                                    QStringList{"dump", Q(guide), "--json"}, QStringList{"check", Q(guide)}}) {
        QProcess p;
        // Opening /dev/full works and writing to it fails as on a full disk. Buffered output may
        // meet the error only when it is flushed, so the tool has to look at the result of that as
        // well.
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(QStringLiteral(KVL_BINARY), args);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_NE(p.readAllStandardError().indexOf("standard output"), -1);
    }

    // The input named as the output: refused, the plain text kept.
    const std::string plain = dir.writeRaw("same.txt", ReadAll(SampleText("bicycle")));
    // Opening the output for writing first would empty the input before it was read; the next
    // check shows that the text is still whole.
    EXPECT_EQ(Kvl({"pack", Q(plain), Q(plain)}).status, 2);
    EXPECT_EQ(ReadAll(plain), ReadAll(SampleText("bicycle")));

    // A FIFO named as the guide: refused at once by every command.
    const std::string fifo = dir.path("fifo.kvl");
    // Opening a FIFO for reading waits until someone opens it for writing. Nobody does here, so a
    // command that did not look at the file type first would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const QStringList& args : {QStringList{"unpack", Q(fifo)}, QStringList{"dump", Q(fifo)},
                                    QStringList{"check", Q(fifo)},
                                    QStringList{"render", Q(fifo), "-o", Q(dir.path("f.png"))}}) {
        const KvlRun r = Kvl(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(QFile::exists(Q(dir.path("f.png"))));

    // An output name that is not UTF-8 is written as the bytes it is.
    const std::string latin1 = dir.path("caf\xE9.png");
    // Goes through KvlPeak for its byte arguments: a QString cannot carry the lone byte 0xE9. The
    // stat call below uses the same bytes to find the file.
    EXPECT_EQ(KvlPeak({"render", guide, "-o", latin1}).first, 0);
    struct stat named {};
    EXPECT_EQ(::stat(latin1.c_str(), &named), 0);
    ::unlink(latin1.c_str());  // a name the temporary folder cannot spell

    // A new file gets 0666 less the umask; a replaced one keeps its mode.
    const mode_t mask = ::umask(022);
    const std::string out = dir.path("m.kvl");
    ASSERT_EQ(Kvl({"pack", Q(SampleText("bicycle")), Q(out)}).status, 0);
    struct stat st {};
    ::stat(out.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ::chmod(out.c_str(), 0600);
    // The second pack replaces a file whose mode is now 0600. A tool that writes a new file and
    // renames it must carry the mode over, or it would return to 0644.
    ASSERT_EQ(Kvl({"pack", Q(SampleText("bicycle")), Q(out)}).status, 0);
    ::stat(out.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::umask(mask);

    // A full small file system, where the test may make one: nothing half-written.
    const std::string small = dir.path("small");
    QDir().mkpath(Q(small));
    // Mounting needs root, so for other users the first half decides and mount is not run. The
    // skip leaves the test here; the checks above have been made by then.
    if (::geteuid() != 0 || QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=64k", "tmpfs", Q(small)}) != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    const std::string keep = small + "/keep.png";
    const std::string kept = dir.writeRaw("small/keep.png", "the old picture");
    // The picture does not fit into 64 KB. The status must be 2, and the next line shows that the
    // file already there was not touched.
    EXPECT_EQ(Kvl({"render", Q(guide), "-o", Q(keep), "--size", "2000x2000", "--select", "21"}).status, 2);
    EXPECT_EQ(ReadAll(keep), "the old picture");
    EXPECT_EQ(Kvl({"unpack", Q(guide), Q(small + "/big.txt")}).status, 0);  // 9 KB fits
    const std::string packed = dir.path("big.kvl");
    std::string text = "h\n1 0 1 A.BMP T\n9999\n- 1\nH\n";
    // 2000 lines of 81 bytes are 162000 bytes, well over the 65536 of the file system.
    for (int i = 0; i < 2000; ++i) text += std::string(80, 'x') + "\n";
    ASSERT_EQ(Kvl({"pack", Q(dir.writeRaw("big.txt", text + "\n")), Q(packed)}).status, 0);
    EXPECT_EQ(Kvl({"unpack", Q(packed), Q(small + "/big.txt")}).status, 2);  // 160 KB does not
    // The 9 KB written before must still be there; the failed unpack may not empty it.
    EXPECT_NE(ReadAll(small + "/big.txt").size(), 0u);
    EXPECT_EQ(QDir(Q(small)).entryList(QDir::Files).size(), 2);  // no temporary files left
    // Unmounted before the temporary folder is destroyed, since a mount point cannot be removed.
    QProcess::execute(QStringLiteral("umount"), {Q(small)});
}

// Hostile pictures, each selected in a rendered pane: the process stays small.
TEST(Kvl, PeakMemoryWithPicturesStaysBounded) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's own memory would be counted";
#endif
    TempFolder dir;
    // A 7000 x 7000 PCX (run-length, 1.5 MB on disk) and a 48-megapixel progressive JPEG.
    std::string pcx = std::string("\x0A\x05\x01\x08\0\0\0\0\x57\x1B\x57\x1B", 12);
    // Fills the header up to offset 65, where PCX keeps the number of planes, followed by the
    // bytes in a line: 0x1B58 is 7000, low byte first. The size fields above hold the last column
    // and row, 0x1B57 or 6999.
    pcx.resize(65, '\0');
    pcx += std::string("\x01\x58\x1B", 3);
    pcx.resize(128, '\0');
    // 0xFF stands for a run of 63 pixels and 0x80 is their value. 49000000 / 63 is 777777 and a
    // rest, hence the + 1: 777778 pairs of two bytes.
    for (int i = 0; i < 7000 * 7000 / 63 + 1; ++i) pcx += "\xFF\x80";
    dir.writeRaw("big.pcx", pcx);
    QImage photo(8000, 6000, QImage::Format_RGB32);
    photo.fill(QColor(90, 140, 200));
    QImageWriter w(Q(dir.path("big.jpg")), "JPEG");
    // A progressive JPEG sends the whole picture in several passes, so a decoder has to keep data
    // for all of it until the last one.
    w.setProgressiveScanWrite(true);
    ASSERT_TRUE(w.write(photo));
    // Releases about 192 MB. KvlPeak forks, and what this process holds at that moment can count
    // towards the child's peak.
    photo = QImage();
    for (const char* picture : {"big.pcx", "big.jpg"}) {
        const std::string guide = dir.writeGuide("g.kvl", GuideText({"h", std::string("1 2 1 ") + picture + " Top",
                                                                     std::string("2 0 2 ") + picture + " Two", "9999"}));
        const auto [status, peakKb] = KvlPeak({"render", guide, "-o", dir.path("out.png"), "--select", "2"});
        EXPECT_EQ(status, 0) << picture;
        std::printf("%s: peak %ld MiB\n", picture, peakKb / 1024);
        // The limit is 600 MiB in KiB. One full copy of the JPEG at four bytes a pixel already
        // takes about 183 MiB, so there is room for only a few of them.
        EXPECT_LT(peakKb, 600L * 1024) << picture;
    }
    // The largest pane: a 1 x 1 picture expanded over 8192 x 8192.
    QImage(1, 1, QImage::Format_RGB32).save(Q(dir.path("dot.png")));
    const std::string guide = dir.writeGuide("d.kvl", GuideText({"h", "1 2 1 dot.png Top", "2 0 2 dot.png Two", "9999"}));
    // The pane alone takes 8192 x 8192 x 4 bytes, or 256 MiB, so a third full copy would break the
    // limit.
    const auto [status, peakKb] = KvlPeak({"render", guide, "-o", dir.path("out.png"), "--size", "8192x8192", "--select", "2"});
    EXPECT_EQ(status, 0);
    std::printf("8192 x 8192: peak %ld MiB\n", peakKb / 1024);
    EXPECT_LT(peakKb, 600L * 1024);
    // One pixel over the largest side is refused as a wrong command line, with status 2.
    EXPECT_EQ(Kvl({"render", Q(guide), "-o", Q(dir.path("x.png")), "--size", "8193x100"}).status, 2);
}

// Pictures the viewer cannot show are reported in the tool's own words; the
// decoder libraries' own complaints stay off the terminal.
TEST(Kvl, CheckReadsEachPicture) {
    TempFolder dir;
    QByteArray tif, png;
    for (auto [bytes, format] : {std::pair{&tif, "TIFF"}, std::pair{&png, "PNG"}}) {
        QBuffer b(bytes);
        b.open(QIODevice::WriteOnly);
        QImage img(64, 64, QImage::Format_RGB32);
        img.fill(Qt::red);
        img.save(&b, format);
    }
    dir.writeRaw("bad.tif", tif.left(300).toStdString());
    dir.writeRaw("good.tif", tif.toStdString());  // read through Qt's TIFF plugin, found without an application
    // Cut before its pixels (a PNG cut within them shows the rows that arrived).
    dir.writeRaw("bad.png", png.left(png.indexOf("IDAT") + 6).toStdString());
    std::string huge = "\x59\xA6\x6A\x95";
    // The header of a Sun raster picture as big-endian 32-bit numbers: width, height, 8 bits a
    // pixel, and the data length, 20000 x 20000 = 400000000. No pixels follow, so the size has to
    // be judged from the header alone.
    for (std::uint32_t v : {20000u, 20000u, 8u, 400000000u, 1u, 0u, 0u}) {
        for (int k = 3; k >= 0; --k) huge += static_cast<char>((v >> (8 * k)) & 0xFF);
    }
    dir.writeRaw("huge.ras", huge);
    // Every topic has its section, so that the pictures are what remains to report.
    const std::string guide = dir.writeGuide("g.kvl", GuideText({"h", "1 2 1 bad.tif Top", "2 0 2 bad.png Two",
                                                                 "3 0 2 huge.ras Three", "4 0 2 good.tif Four", "9999",
                                                                 "- 1", "Top", "t", "", "- 2", "Two", "t", "", "- 3",
                                                                 "Three", "t", "", "- 4", "Four", "t", ""}));
    const KvlRun r = Kvl({"check", Q(guide)});
    EXPECT_EQ(r.status, 1);
    // Findings belong on standard output; anything here would come from a decoder library.
    EXPECT_EQ(r.err, "");
    for (const char* e : {":2: warning: picture bad.tif cannot be shown: it is damaged",
                          ":3: warning: picture bad.png cannot be shown: it is damaged",
                          ":4: warning: picture huge.ras cannot be shown: it is larger than the viewer shows"}) {
        EXPECT_NE(r.out.find(e), std::string::npos) << e << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find(":5:"), std::string::npos) << r.out;
}

// Reading and checking guides needs no window system: with no display and a
// platform that does not exist (which would stop any Qt GUI application at
// start), dump, check, unpack and pack work as before.
TEST(Kvl, ReadsGuidesWithoutAWindowSystem) {
    TempFolder dir;
    const std::string guide = SampleGuide("bicycle");
    const KvlRun withDisplay = Kvl({"dump", Q(guide)});
    ASSERT_EQ(withDisplay.status, 0);
    const KvlRun checked = Kvl({"check", Q(guide)});
    for (const QString& platform : {QString(), QStringLiteral("nonexistent")}) {
        SCOPED_TRACE(platform.toStdString());
        // Built empty, not copied from this process, so DISPLAY and the like do not reach the
        // tool.
        QProcessEnvironment env;  // nothing but PATH and the platform
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        if (!platform.isEmpty()) env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        // Does the work of Kvl with a chosen environment. The wait is checked with EXPECT since
        // the lambda returns a value, which ASSERT does not allow.
        auto run = [&env](const QStringList& args) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(KVL_BINARY), args);
            EXPECT_TRUE(p.waitForFinished(30000));
            return KvlRun{p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
        };
        const KvlRun dump = run({"dump", Q(guide)});
        EXPECT_EQ(dump.status, 0) << dump.err;
        // Compared with the run made in the normal environment, so the output may not depend on
        // the platform either.
        EXPECT_EQ(dump.out, withDisplay.out);
        EXPECT_EQ(dump.err, "");
        const KvlRun check = run({"check", Q(guide)});
        EXPECT_EQ(check.status, 0) << check.err;
        EXPECT_EQ(check.out, checked.out);
        EXPECT_EQ(run({"dump", Q(guide), "--json"}).status, 0);
        EXPECT_EQ(run({"unpack", Q(guide)}).out, ReadAll(SampleText("bicycle")));
        EXPECT_EQ(run({"pack", Q(SampleText("nightsky")), Q(dir.path("n.kvl"))}).status, 0);
        // Packing the sample text must give the stored sample guide byte for byte. A change to the
        // text or to the packed form therefore calls for a new sample guide.
        EXPECT_EQ(ReadAll(dir.path("n.kvl")), ReadAll(SampleGuide("nightsky")));
    }
}

// dump gives the colours the pane fills its boxes with, without a pane.
TEST(Kvl, DumpColoursAreThePanes) {
    PaneFixture f(200, 100);
    // The range starts below the first number and goes on to 24, which check reports as drawn
    // white, so numbers without a colour of their own are compared too.
    for (int n = -1; n <= 24; ++n) {
        const BoxFill fill = BoxFillFor(static_cast<std::int16_t>(n));
        const BoxColour& pane = BoxColourFor(static_cast<std::int16_t>(n));
        EXPECT_STREQ(fill.name, pane.name) << n;
        // The pane's table holds a pointer to a member, which is applied to a live pane to get the
        // colour it really uses.
        EXPECT_EQ(zColor(fill.red, fill.green, fill.blue), f.pane().*pane.field) << n;
    }
}
