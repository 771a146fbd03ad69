// kvl export and printing: the site's files as written, what is refused and
// what is left behind, the PDF book read back by poppler-utils and qpdf, the
// topic renderer against the viewer's own text pane, and printing the
// selected topic through QPrinter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontMetrics>
#include <QMenu>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <nlohmann/json.hpp>
#include <iterator>
#include <sstream>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "app/Desktop.h"
#include "app/Print.h"
#include "print/TopicPrint.h"
#include "topics/GuideFormat.h"
#include "tests/TestUtil.h"
#include "toolkit/Fonts.h"

namespace {

// std::string is read as UTF-8 here, so paths and expected texts in this file can be written as
// plain byte strings and still reach Qt intact, as with the accented picture name the
// received-guide test puts on disk.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A file that cannot be opened gives the same empty string as an empty file. A search on the
// result then finds nothing, so a missing page shows up as a failed search for the text it should
// hold.
std::string ReadAll(const std::string& path) {
    QFile f(Q(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// Whitespace runs as one blank.
std::string Squash(const std::string& s) {
    // simplified() also trims both ends and counts tabs, line ends and form feeds as whitespace.
    // Text that pdftotext spreads over wrapped lines and pages thus becomes one searchable run.
    return QString::fromStdString(s).simplified().toStdString();
}

// Every file under dir, by its relative path, with its bytes.
std::map<std::string, std::string> Files(const std::string& dir) {
    // The map sorts by relative path, so comparing two of these does not depend on the order in
    // which the folder is read.
    std::map<std::string, std::string> out;
    // Hidden is needed for the .kvl-export marker and for .git. System is not asked for, so FIFOs
    // and device files are passed over; opening a FIFO for reading would block the test. Links to
    // folders are not followed, while a link to a file is read through to its target.
    QDirIterator it(Q(dir), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out[QDir(Q(dir)).relativeFilePath(path).toStdString()] = ReadAll(path.toStdString());
    }
    return out;
}

// Lists one level only, names without contents, sorted by name. Hidden entries count, so a
// temporary folder whose name starts with a dot shows up as a difference. FIFOs and device files
// are not listed, as in Files.
QStringList Entries(const std::string& dir) {
    return QDir(Q(dir)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The suffix of the name picks the image format. A failed ASSERT in here leaves only this helper;
// the test that called it records the failure and runs on.
void Picture(const TempFolder& dir, const std::string& name, int w, int h, QColor fill) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    ASSERT_TRUE(img.save(Q(dir.path(name))));
}

// A guide of six topics in three levels, with "@@" rows and pictures: a
// green one for the second-level topic 2, a blue one for the rest.
const std::vector<std::pair<int, std::vector<std::string>>> kTexts = {
    {1, {"\tTop heading", "The guide's first text. @@Its second row."}},
    {2, {"Green heading", "Green things grow. @@Leaves are green."}},
    {3, {"Second heading", "Another part of the guide."}},
    {10, {"Leaf one heading", "The first leaf.", "It has two lines."}},
    {11, {"Leaf two heading", "The second leaf. @@ @@After an empty row."}},
    {20, {"Leaf three heading", "The third leaf."}},
};

// Writes both pictures next to the guide and returns the guide's path. Another leafTwoPicture
// changes only topic 11's picture name and creates no file for it, so a test can point that topic
// at a picture it makes itself or at none.
std::string SmallGuide(const TempFolder& dir, const std::string& name = "g.kvl",
                       const std::string& leafTwoPicture = "blue.png") {
    Picture(dir, "green.png", 300, 200, QColor(0, 200, 0));
    Picture(dir, "blue.png", 300, 200, QColor(0, 0, 200));
    std::vector<std::string> lines = {"header", "1 2 1 blue.png Top", "2 10 2 green.png Green@part",
                                      "3 20 2 blue.png Second", "10 0 3 blue.png Leaf one",
                                      "11 0 3 " + leafTwoPicture + " Leaf two", "20 0 3 blue.png Leaf three", "9999"};
    for (const auto& [id, text] : kTexts) {
        // A text section is the line "- " with the topic's number, then its heading, its lines and
        // one empty line that closes it.
        lines.push_back("- " + std::to_string(id));
        lines.insert(lines.end(), text.begin(), text.end());
        lines.push_back("");
    }
    return dir.writeGuide(name, GuideText(lines));
}

// Topic numbers and titles in tree order, with their depth.
struct Expected {
    int id;
    std::string title;
    // Counted from 0 for the first level, so it is one less than the level in the topic line:
    // "Leaf one" has level 3 in the guide and depth 2 here.
    int depth;
};
// Depth first, which is not the order of the numbers: topics 10 and 11 belong to topic 2 and so
// come before topic 3. The site's index, the print page, the bookmarks and the book's pages are
// all checked against this one list.
const std::vector<Expected> kTree = {{1, "Top", 0},      {2, "Green part", 1}, {10, "Leaf one", 2},
                                     {11, "Leaf two", 2}, {3, "Second", 1},     {20, "Leaf three", 2}};

// The rows a text holds as the guide breaks it at "@@", squashed.
std::vector<std::string> GuideRows(const std::vector<std::string>& text) {
    std::string joined;
    // Starts at 1 because text[0] is the heading. Lines are joined with a blank since a line end
    // in the guide is no row break: topic 10's two lines become the single row "The first leaf. It
    // has two lines."
    for (std::size_t i = 1; i < text.size(); ++i) joined += text[i] + " ";
    std::vector<std::string> rows;
    for (const QString& r : Q(joined).split(QStringLiteral("@@"))) {
        // Empty rows are dropped, as they leave no text to search for. "The second leaf. @@
        // @@After an empty row." therefore gives two rows, not three.
        if (!r.simplified().isEmpty()) rows.push_back(r.simplified().toStdString());
    }
    return rows;
}

}  // namespace

// ---- the web site ---------------------------------------------------------------

TEST(ExportSite, TheSameGuideGivesTheSameBytesAndEveryPage) {
    TempFolder dir;
    const std::string guide = SmallGuide(dir);
    // The two sites go to folders of different names, so equal bytes also show that the output
    // path does not find its way into a page.
    ASSERT_EQ(Kvl({"export", Q(guide), "-o", Q(dir.path("a"))}).status, 0);
    ASSERT_EQ(Kvl({"export", Q(guide), "-o", Q(dir.path("b"))}).status, 0);
    const auto a = Files(dir.path("a"));
    EXPECT_EQ(a, Files(dir.path("b")));
    std::vector<std::string> names;
    for (const auto& [name, bytes] : a) names.push_back(name);
    // This is the map's byte order: "topic-1.html" comes before "topic-10.html" because '.' sorts
    // before '0', and "topic-11.html" before "topic-2.html". A file added to the site has to be
    // put in at its sorted place.
    EXPECT_EQ(names, (std::vector<std::string>{".kvl-export", "index.html", "pictures/blue.png", "pictures/green.png", "print.html", "search-index.js",
                                               "search.js", "style.css", "topic-1.html", "topic-10.html",
                                               "topic-11.html", "topic-2.html", "topic-20.html", "topic-3.html"}));
    // Nothing but the two sites is left in the folder: no temporary folder.
    EXPECT_EQ(Entries(dir.path("")), (QStringList{"a", "b", "blue.png", "g.kvl", "green.png"}));

    // The index lists the topics in the column's order, each a link in its colour class.
    const std::string index = a.at("index.html");
    std::size_t at = 0;
    for (const Expected& e : kTree) {
        // Each search starts where the last link was found, so a topic listed too early is not
        // found and the test stops. The ".html" in the pattern keeps topic 1 from matching the
        // link of topic 10.
        const std::size_t found = index.find("href=\"topic-" + std::to_string(e.id) + ".html\"", at);
        ASSERT_NE(found, std::string::npos) << e.id;
        at = found;
    }
    EXPECT_NE(index.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(a.at("style.css").find(".f-ff0000 { background: #ff0000; color: #000; }"), std::string::npos);
    // Previous, next, parent and children of a second-level topic.
    const std::string page = a.at("topic-2.html");
    for (const char* link : {"Part of: <a href=\"topic-1.html\">Top</a>",
                             "<a class=\"prev\" href=\"topic-1.html\" rel=\"prev\">Previous: Top</a>",
                             "<a class=\"next\" href=\"topic-10.html\" rel=\"next\">Next: Leaf one</a>",
                             "<a href=\"topic-10.html\">Leaf one</a>, <a href=\"topic-11.html\">", "alt=\"Green part\""}) {
        EXPECT_NE(page.find(link), std::string::npos) << link;
    }
    // Every file written is in the marker with its SHA-256, the print page too.
    std::map<std::string, std::string> listed;
    for (const QString& line : Q(a.at(".kvl-export")).split(QLatin1Char('\n'))) {
        // A marker entry is the hash, two blanks and the path. Lines without two blanks in a row
        // are skipped, such as one that only names the tool.
        const qsizetype gap = line.indexOf(QStringLiteral("  "));
        if (gap > 0) listed[line.mid(gap + 2).toStdString()] = line.left(gap).toStdString();
    }
    for (const auto& [name, bytes] : a) {
        // The marker cannot hold its own hash, since writing the hash would change it.
        if (name == ".kvl-export") continue;
        const QByteArray sha = QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex();
        // A file the marker does not list gets an empty string from operator[], which fails the
        // comparison under that file's name.
        EXPECT_EQ(listed[name], sha.toStdString()) << name;
    }
}

TEST(ExportSite, TopicPagesLeadUpTheTreeAndAlongIt) {
    TempFolder dir;
    ASSERT_EQ(Kvl({"export", Q(SmallGuide(dir)), "-o", Q(dir.path("s"))}).status, 0);
    // The breadcrumbs: the guide, then each ancestor from the first level, then the topic.
    const struct {
        const char* page;
        // The steps in the order they must appear. The guide goes by its first topic's title, so
        // the trail of topic 1 holds "Top" twice: first as the link to the index, then as the
        // current page.
        std::vector<std::string> trail;
    } cases[] = {
        {"topic-1.html", {"<a href=\"index.html\">Top</a>", "<li aria-current=\"page\">Top</li>"}},
        {"topic-3.html", {"<a href=\"index.html\">Top</a>", "<a href=\"topic-1.html\">Top</a>", "<li aria-current=\"page\">Second</li>"}},
        {"topic-11.html", {"<a href=\"index.html\">Top</a>", "<a href=\"topic-1.html\">Top</a>",
                           "<a href=\"topic-2.html\">Green part</a>", "<li aria-current=\"page\">Leaf two</li>"}},
    };
    for (const auto& c : cases) {
        const std::string page = ReadAll(dir.path("s/") + c.page);
        const std::size_t from = page.find("<nav class=\"crumbs\""), to = page.find("</nav>", from);
        ASSERT_NE(from, std::string::npos) << c.page;
        const std::string crumbs = page.substr(from, to - from);
        std::size_t at = 0;
        for (const std::string& step : c.trail) {
            // The search goes on from the last step's place, so the right links in the wrong order
            // fail. An extra crumb would get past this loop; the count of list items below catches
            // it.
            at = crumbs.find(step, at);
            ASSERT_NE(at, std::string::npos) << c.page << ": " << step << " in " << crumbs;
        }
        EXPECT_EQ(Q(crumbs).count(QStringLiteral("<li")), static_cast<qsizetype>(c.trail.size())) << c.page;
        // Previous and next above the topic (with rel, for the arrow keys) and below it.
        EXPECT_LT(page.find("<nav class=\"pager\""), page.find("<article"));
        EXPECT_GT(page.find("<nav class=\"pager end\""), page.find("</article>"));
        // The tree folds into a disclosure that comes before the topic.
        EXPECT_LT(page.find("<details class=\"fold\">"), page.find("<main"));
    }
    // The first topic has no previous one, the last no next one.
    EXPECT_EQ(ReadAll(dir.path("s/topic-1.html")).find("rel=\"prev\""), std::string::npos);
    EXPECT_EQ(ReadAll(dir.path("s/topic-20.html")).find("rel=\"next\""), std::string::npos);

    // The print page: every topic's title, picture and rows, in tree order.
    const std::string print = ReadAll(dir.path("s/print.html"));
    std::size_t at = 0;
    for (const Expected& e : kTree) {
        // The heading has to follow the article's opening tag directly, so a title under another
        // topic's id does not match.
        at = print.find("<article class=\"topic\" id=\"topic-" + std::to_string(e.id) + "\">\n<h2>" + e.title + "</h2>", at);
        ASSERT_NE(at, std::string::npos) << e.id;
    }
    EXPECT_EQ(Q(print).count(QStringLiteral("<img ")), static_cast<qsizetype>(kTree.size()));
    // With six topics, five pictures load lazily: all but one have the attribute directly after
    // "<img ".
    EXPECT_EQ(Q(print).count(QStringLiteral("<img loading=\"lazy\" src=\"pictures/")), static_cast<qsizetype>(kTree.size() - 1));
    // The empty row between the two "@@" is kept as a line break of its own. The heading is an h3
    // here because the topic's title takes the h2; on a topic's own page the heading itself is the
    // h2.
    EXPECT_NE(print.find("<h3>Leaf two heading</h3>\n<p>The second leaf.<br>\n<br>\nAfter an empty row.</p>"), std::string::npos);
    EXPECT_NE(ReadAll(dir.path("s/index.html")).find("href=\"print.html\""), std::string::npos);
}

TEST(ExportSite, AStrangersTitlesCannotEndAScriptOrAnElement) {
    // Titles and texts made to break out of the page or the search index.
    TempFolder dir;
    Picture(dir, "p.png", 10, 10, Qt::red);
    const std::string guide = dir.writeGuide(
        "x.kvl", GuideText({"h", "1 2 1 p.png </script><script>alert(1)</script>", "2 0 3 p.png \"quoted\" & 'apos' \\",
                            "9999", "- 1", "<img src=x onerror=alert(2)>", "</script> text", "", "- 2", "h", "x \"y\"", ""}));
    ASSERT_EQ(Kvl({"export", Q(guide), "-o", Q(dir.path("s"))}).status, 0);
    const auto site = Files(dir.path("s"));
    for (const auto& [name, bytes] : site) {
        if (name.ends_with(".html")) {
            EXPECT_EQ(bytes.find("<script>alert"), std::string::npos) << name;
            EXPECT_EQ(bytes.find("<img src=x"), std::string::npos) << name;
            // Matches any script end with another tag right behind it, including the pages' own. A
            // template that puts a tag directly after its closing script tag would fail here too.
            EXPECT_EQ(bytes.find("</script><"), std::string::npos) << name;
        }
    }
    // The index is JSON that reads back to the very titles and texts.
    const std::string index = site.at("search-index.js");
    // The file is a script that assigns an array, so the JSON lies between the first "= " and the
    // last ';'. Searching for the semicolon from the end keeps one inside a title or text from
    // cutting the array short.
    const std::size_t eq = index.find("= ");
    ASSERT_NE(eq, std::string::npos);
    // With exceptions switched off, broken JSON gives a value that is no array, so the next check
    // fails and prints the file instead of throwing.
    const nlohmann::json rows = nlohmann::json::parse(index.substr(eq + 2, index.rfind(';') - eq - 2), nullptr, false);
    ASSERT_TRUE(rows.is_array()) << index;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["title"], "</script><script>alert(1)</script>");
    EXPECT_EQ(rows[0]["heads"], "<img src=x onerror=alert(2)>");
    EXPECT_EQ(rows[1]["title"], "\"quoted\" & 'apos' \\");
    EXPECT_EQ(rows[1]["text"], "x \"y\"");
}

TEST(ExportSite, TextIsUtf8EscapedAndBrokenIntoItsRows) {
    TempFolder dir;
    Picture(dir, "p.png", 10, 10, Qt::red);
    // The guide is in Windows-1252: byte E9 is é, 80 is the euro sign, 93 and 94 are the curly
    // quotes. In the UTF-8 page they become C3 A9, E2 82 AC, E2 80 9C and E2 80 9D. The control
    // byte 01 after "row" must vanish.
    const std::string guide = dir.writeGuide(
        "w.kvl", GuideText({"h", "1 2 1 p.png Caf\xE9 <1>", "9999", "- 1", "\tT\xEAte & co", "Prix \x80 <b>x</b> & \x93q\x94 @@next",
                            "row\x01 @@ @@last", ""}));
    ASSERT_EQ(Kvl({"export", Q(guide), "-o", Q(dir.path("s")), "--lang", "fr"}).status, 0);
    const std::string page = ReadAll(dir.path("s/topic-1.html"));
    EXPECT_NE(page.find("<html lang=\"fr\">"), std::string::npos);
    // The title is the topic's title, an en dash and the guide's title. For the first topic both
    // are the same text, so the escaped "<1>" appears twice.
    EXPECT_NE(page.find("<title>Caf\xC3\xA9 &lt;1&gt; \xE2\x80\x93 Caf\xC3\xA9 &lt;1&gt;</title>"), std::string::npos);
    EXPECT_NE(page.find("<h2>T\xC3\xAAte &amp; co</h2>"), std::string::npos);
    // "next" and "row" stand on two lines of the guide and make one row, while each "@@" breaks;
    // the two with only a blank between them give an empty row. Markup in the text comes out as
    // entities.
    EXPECT_NE(page.find("<p>Prix \xE2\x82\xAC &lt;b&gt;x&lt;/b&gt; &amp; \xE2\x80\x9Cq\xE2\x80\x9D<br>\nnext row<br>\n<br>\nlast</p>"),
              std::string::npos)
        << page;
}

TEST(ExportSite, ErrorsAreStatusTwoWithAMessageAndLeaveNothing) {
    TempFolder dir;
    const std::string guide = SmallGuide(dir);
    const std::string plain = dir.writeRaw("plain.txt", "not a guide\n");
    const std::string full = dir.path("full");
    QDir().mkpath(Q(full));
    // Makes the folder non-empty with a file that export did not write. Its survival is checked at
    // the end.
    dir.writeRaw("full/keep.txt", "mine");
    const std::string file = dir.writeRaw("file", "x");
    struct Case {
        const char* name;
        QStringList args;
        // Only a part of the message, looked up in the error output, so the wording around it may
        // change.
        const char* message;
    };
    // Several cases name the same target, "out". That works only because a refused run creates
    // nothing; a case that succeeded would change what the next ones meet.
    const std::vector<Case> cases = {
        {"no such guide", {"export", Q(dir.path("none.kvl")), "-o", Q(dir.path("out"))}, "No such file"},
        {"not a guide", {"export", Q(plain), "-o", Q(dir.path("out"))}, "not a packed guide"},
        {"a folder that is not empty", {"export", Q(guide), "-o", Q(full)}, "not empty; --force"},
        {"a file in the way", {"export", Q(guide), "-o", Q(file)}, "not a folder"},
        {"no parent folder", {"export", Q(guide), "-o", Q(dir.path("no/such/site"))}, "No such file"},
        {"no output", {"export", Q(guide)}, "-o"},
        {"a page size for a site", {"export", Q(guide), "-o", Q(dir.path("out")), "--page", "a4"}, "--page is for --pdf"},
        {"not a language tag", {"export", Q(guide), "-o", Q(dir.path("out")), "--lang", "en_GB!"}, "--lang"},
        {"an unknown option", {"export", Q(guide), "-o", Q(dir.path("out")), "--fast"}, "unexpected --fast"},
        {"a wrong paper", {"export", "--pdf", Q(guide), "-o", Q(dir.path("out.pdf")), "--page", "a3"}, "a4 or letter"},
        {"a folder for the book", {"export", "--pdf", Q(guide), "-o", Q(full)}, "is a folder"},
        {"no such guide for the book", {"export", "--pdf", Q(plain), "-o", Q(dir.path("out.pdf"))}, "not a packed guide"},
    };
    // Taken once everything is set up. Comparing after each run rather than at the end puts a
    // leftover down to the case that made it.
    const QStringList before = Entries(dir.path(""));
    for (const Case& c : cases) {
        const ProcessRun r = Kvl(c.args);
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_NE(r.err.find("kvl: "), std::string::npos) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(Entries(dir.path("")), before) << c.name;
    }
    // The comparison in the loop sees only the top level of the folder, so the inside of "full"
    // needs this check of its own.
    EXPECT_EQ(Entries(full), QStringList{"keep.txt"});
}

TEST(ExportSite, ForceReplacesOnlyASiteExportWroteAndNothingElseIsTouched) {
    TempFolder dir;
    const std::string guide = SmallGuide(dir);
    // A folder that exists but is empty is accepted without --force.
    QDir().mkpath(Q(dir.path("empty")));
    EXPECT_EQ(Kvl({"export", Q(guide), "-o", Q(dir.path("empty"))}).status, 0);
    EXPECT_TRUE(QFile::exists(Q(dir.path("empty/index.html"))));
    // The reference for the forced export further down, which has to end in exactly these files
    // and bytes.
    const auto site = Files(dir.path("empty"));
    // The marker lists every file with its hash.
    EXPECT_EQ(site.at(".kvl-export").find("kvl export: "), 0u);
    // The two blanks before and the line end after make this match a whole entry, not part of a
    // longer path.
    EXPECT_NE(site.at(".kvl-export").find("  pictures/green.png\n"), std::string::npos);
    // An unchanged site of its own is replaced, stale pages and all.
    ASSERT_EQ(Kvl({"export", Q(guide), "-o", Q(dir.path("old"))}).status, 0);
    // Topic 77 is what makes this site differ: its page exists in no export of the small guide, so
    // it shows whether --force clears old pages or only writes over those with the same name.
    const std::string stale = dir.writeGuide("stale.kvl", GuideText({"h", "1 0 1 blue.png Stale", "77 0 2 x Gone", "9999"}));
    ASSERT_EQ(Kvl({"export", Q(stale), "-o", Q(dir.path("old")), "--force"}).status, 0);
    ASSERT_TRUE(QFile::exists(Q(dir.path("old/topic-77.html"))));
    ASSERT_EQ(Kvl({"export", Q(guide), "-o", Q(dir.path("old")), "--force"}).status, 0);
    EXPECT_EQ(Files(dir.path("old")), site);

    // Output targets that must be refused, with the files that stay as they were.
    QDir().mkpath(Q(dir.path("git/.git")));
    dir.writeRaw("git/.git/HEAD", "ref");
    dir.writeRaw("git/CNAME", "example");
    // The next two targets start as real exports with a valid marker. One then has a listed file
    // whose contents no longer match its hash, the other a file the marker does not list. Either
    // one must make --force refuse.
    ASSERT_EQ(Kvl({"export", Q(guide), "-o", Q(dir.path("edited"))}).status, 0);
    dir.writeRaw("edited/index.html", "my own words");
    ASSERT_EQ(Kvl({"export", Q(guide), "-o", Q(dir.path("added"))}).status, 0);
    dir.writeRaw("added/notes.txt", "mine");
    const std::string target = dir.writeRaw("target.pdf", "someone else's");
    ASSERT_EQ(::symlink(target.c_str(), dir.path("link.pdf").c_str()), 0);
    ASSERT_EQ(::symlink(dir.path("git").c_str(), dir.path("linkdir").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.path("fifo.pdf").c_str(), 0644), 0);
    // Creating a device node takes root's rights, so this target and its case exist only when the
    // tests run as root.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::mknod(dir.path("null.pdf").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
    struct Case {
        const char* name;
        QStringList args;
        const char* message;
    };
    // Every folder case passes --force, so the refusal comes from what the target holds or is, not
    // from a missing option. The message has to name the files in the way, which tells the reader
    // what would have been lost.
    std::vector<Case> cases = {
        {"a git checkout", {"export", Q(guide), "-o", Q(dir.path("git")), "--force"}, "holds .git/, CNAME"},
        {"a page changed by hand", {"export", Q(guide), "-o", Q(dir.path("edited")), "--force"}, "holds index.html"},
        {"a file added", {"export", Q(guide), "-o", Q(dir.path("added")), "--force"}, "holds notes.txt"},
        {"the guide's folder", {"export", Q(guide), "-o", Q(dir.path("")), "--force"}, "holds the guide"},
        {"a folder holding the guide", {"export", Q(guide), "-o", Q(dir.path("..")), "--force"}, "holds the guide"},
        {"a symbolic link to a folder", {"export", Q(guide), "-o", Q(dir.path("linkdir")), "--force"}, "symbolic link"},
        {"the guide as the book", {"export", "--pdf", Q(guide), "-o", Q(guide)}, "is the guide itself"},
        {"a picture as the book", {"export", "--pdf", Q(guide), "-o", Q(dir.path("green.png"))}, "is the picture green.png"},
        {"a symbolic link as the book", {"export", "--pdf", Q(guide), "-o", Q(dir.path("link.pdf"))}, "symbolic link"},
        {"a FIFO as the book", {"export", "--pdf", Q(guide), "-o", Q(dir.path("fifo.pdf"))}, "not a regular file"},
    };
    if (root) cases.push_back({"a device as the book", {"export", "--pdf", Q(guide), "-o", Q(dir.path("null.pdf"))}, "not a regular file"});
    // The link to target.pdf is read through here, so this snapshot also covers the file behind
    // it. FIFOs and devices do not appear in either snapshot, which is why they are looked at
    // separately below.
    const auto before = Files(dir.path(""));
    const QStringList entries = Entries(dir.path(""));
    for (const Case& c : cases) {
        const ProcessRun r = Kvl(c.args);
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(Entries(dir.path("")), entries) << c.name;
    }
    EXPECT_EQ(Files(dir.path("")), before);
    struct stat st {};
    // lstat looks at the link itself. stat would follow it and report a regular file, whether or
    // not the link had been replaced by one.
    ASSERT_EQ(::lstat(dir.path("link.pdf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::lstat(dir.path("fifo.pdf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    if (root) {
        ASSERT_EQ(::lstat(dir.path("null.pdf").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

TEST(ExportSite, AKilledExportLeavesNothingAfterTheNextOne) {
    TempFolder dir;
    const std::string guide = SmallGuide(dir);
    // A temporary folder and a temporary book left by a run that was killed
    // (its process is gone), and one of a run still going (this process).
    QDir().mkpath(Q(dir.path(".site.kvl-tmp-999999999-AbC123/pictures")));
    dir.writeRaw(".site.kvl-tmp-999999999-AbC123/index.html", "half");
    dir.writeRaw(".book.pdf.kvl-tmp-999999999-xYz789", "half");
    // Carries the id of this test process, which is alive for the whole test, so the clean-up has
    // to take the folder for one still in use and leave it alone.
    const std::string running = ".site.kvl-tmp-" + std::to_string(::getpid()) + "-Run000";
    QDir().mkpath(Q(dir.path(running)));
    dir.writeRaw(".site.kvl-tmp-notapid", "not ours");
    // A real kill, in the middle of writing a large picture.
    Picture(dir, "big.png", 4000, 3000, QColor(10, 20, 30));
    const std::string big = dir.writeGuide("big.kvl", GuideText({"h", "1 0 1 big.png Big", "9999"}));
    QProcess killed;
    killed.start(QStringLiteral(KVL_BINARY), {"export", Q(big), "-o", Q(dir.path("site"))});
    ASSERT_TRUE(killed.waitForStarted());
    ASSERT_TRUE(ProcessUntil([&] {
        // Two folders made above already match the pattern; ".site.kvl-tmp-notapid" is a file and
        // is not counted. A third folder means that the run has begun to write. If the run ends
        // first the wait ends as well, and the checks below hold in either case.
        return QDir(Q(dir.path(""))).entryList({".site.kvl-tmp-*"}, QDir::Dirs | QDir::Hidden).size() > 2 ||
               killed.state() == QProcess::NotRunning;
    }, 20000));
    killed.kill();
    killed.waitForFinished();
    // --force because the run above may have finished before the kill, in which case "site"
    // already holds a complete export.
    ASSERT_EQ(Kvl({"export", Q(guide), "-o", Q(dir.path("site")), "--force"}).status, 0);
    ASSERT_EQ(Kvl({"export", "--pdf", Q(guide), "-o", Q(dir.path("book.pdf"))}).status, 0);
    // The site's export clears the leftovers named after "site", the killed run's included, and
    // the book's export the one named after "book.pdf". What stays is the folder of the live
    // process and the name with no process id in it.
    EXPECT_EQ(Entries(dir.path("")), (QStringList{Q(running), ".site.kvl-tmp-notapid", "big.kvl", "big.png", "blue.png",
                                                  "book.pdf", "g.kvl", "green.png", "site"}));
}

TEST(ExportSite, AReceivedGuideExportsNothingFromOutsideItsFolder) {
    // The guide in g/; the reader's own files beside g/ and in the working folder.
    TempFolder dir;
    QDir().mkpath(Q(dir.path("g/pics")));
    QDir().mkpath(Q(dir.path("work")));
    // Lies one level above the guide's folder, where the absolute path, both "../" spellings and
    // the shipped link lead.
    Picture(dir, "private.png", 40, 30, QColor(255, 0, 0));
    // Has the very name topic 5 asks for, but lies only in the folder kvl is started from. It
    // would turn up in the site if the working folder were searched.
    Picture(dir, "work/photo.png", 40, 30, QColor(255, 0, 255));
    Picture(dir, "g/pics/own.png", 40, 30, QColor(0, 0, 255));
    Picture(dir, "g/caf\xc3\xa9.png", 40, 30, QColor(0, 255, 0));
    Picture(dir, "g/wide.png", 1500, 100, QColor(0, 128, 0));
    // A picture of the guide's own whose name is also the one derived for wide.png, which at 1500
    // pixels is wider than the column and gets a second, denser file. Both have to end up in the
    // site under different names.
    Picture(dir, "g/wide-2x.png", 60, 30, QColor(0, 64, 0));
    ASSERT_EQ(::symlink(dir.path("private.png").c_str(), dir.path("g/shipped.png").c_str()), 0);
    ASSERT_EQ(::symlink(dir.path("g/pics/own.png").c_str(), dir.path("g/inside.png").c_str()), 0);
    // A FIFO with no writer blocks whoever opens it for reading, so the export has to look at the
    // kind of file before it opens one.
    ASSERT_EQ(::mkfifo(dir.path("g/fifo.png").c_str(), 0644), 0);
    // Terminal control sequences that set the window's title and erase a line if they are printed
    // as they are. They go into a title and into a picture's name, so both ways into kvl's
    // messages are covered.
    const std::string escape = "\x1b]0;owned\x07\x1b[2K";
    struct Picked {
        int id;
        std::string name;
        const char* file;  // the site's picture, or nullptr: none
    };
    const std::vector<Picked> picks = {
        {1, dir.path("private.png"), nullptr},  // an absolute path to the reader's file
        {2, "../private.png", nullptr},
        {3, "..\\private.png", nullptr},
        {4, "shipped.png", nullptr},            // a symbolic link shipped beside the guide
        {5, "photo.png", nullptr},              // only in the working folder
        {6, "fifo.png", nullptr},
        {7, "PICS\\OWN.PNG", "own.png"},
        {8, "inside.png", "inside.png"},        // a link that stays inside
        {9, "caf\xe9.png", "caf-.png"},         // Windows-1252 in the guide, UTF-8 on disk
        {10, "wide.png", "wide.png"},
        {11, "wide-2x.png", "wide-2x-2.png"},   // does not clash with wide.png's twice as dense one
        {12, "x" + escape + ".png", nullptr},
    };
    std::vector<std::string> lines = {"h", "1 2 1 " + picks[0].name + " Top" + escape};
    for (std::size_t i = 1; i < picks.size(); ++i) {
        lines.push_back(std::to_string(picks[i].id) + " 0 2 " + picks[i].name + " T" + std::to_string(picks[i].id));
    }
    lines.push_back("9999");
    const std::string guide = dir.writeGuide("g/g.kvl", GuideText(lines));

    // Runs kvl with "work" as its current folder. EXPECT rather than ASSERT, since ASSERT returns
    // without a value and cannot be used in a function that returns one.
    auto inWork = [&](const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(Q(dir.path("work")));
        p.start(QStringLiteral(KVL_BINARY), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return ProcessRun{p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
    };
    const ProcessRun site = inWork({"export", Q(guide), "-o", Q(dir.path("site"))});
    ASSERT_EQ(site.status, 0) << site.err;
    // Topics 1 to 4 in tree order, each named as the guide spells it. Topic 5 is not among them:
    // export looks for its picture only in the guide's folder and reports it as not found.
    const std::string outside = "4 pictures lie outside the guide's folder and are left out (--allow-outside-pictures takes them): " +
                                dir.path("private.png") + ", ../private.png, ..\\private.png, shipped.png\n";
    EXPECT_NE(site.err.find(outside), std::string::npos) << site.err;
    QStringList expected;
    for (const Picked& p : picks) {
        const std::string page = ReadAll(dir.path("site/topic-" + std::to_string(p.id) + ".html"));
        if (p.file == nullptr) {
            EXPECT_EQ(page.find("<img"), std::string::npos) << p.id;
        } else {
            EXPECT_NE(page.find(std::string("<img src=\"pictures/") + p.file + "\""), std::string::npos) << p.id;
            expected << p.file;
        }
    }
    // The denser version of wide.png, which no topic names as its main picture. With it the folder
    // holds six files for five topics with pictures.
    expected << "wide-2x.png";
    expected.sort();
    EXPECT_EQ(Entries(dir.path("site/pictures")), expected);
    // The é is replaced by '-' in the site's file name, so the colour is what shows that the right
    // picture was found under the accented name.
    EXPECT_EQ(QImage(Q(dir.path("site/pictures/caf-.png"))).pixel(5, 5), qRgb(0, 255, 0));
    EXPECT_EQ(QImage(Q(dir.path("site/pictures/wide-2x-2.png"))).size(), QSize(60, 30));
    // The working folder's photo.png is missing for the guide; the FIFO is no picture.
    EXPECT_NE(site.err.find("topic 5: picture photo.png not found"), std::string::npos) << site.err;
    EXPECT_NE(site.err.find("topic 6: picture fifo.png is not a regular file"), std::string::npos) << site.err;

    // The book embeds the same five pictures, the same way.
    ASSERT_EQ(inWork({"export", "--pdf", Q(guide), "-o", Q(dir.path("g.pdf"))}).status, 0);
    const ProcessRun images = RunCommand(QStringLiteral("pdfimages"), {"-list", Q(dir.path("g.pdf"))});
    const auto count = [](const std::string& list) {
        // pdfimages prints two heading lines and then one line an image, so seven line ends mean
        // five images.
        return static_cast<int>(std::count(list.begin(), list.end(), '\n')) - 2;
    };
    EXPECT_EQ(count(images.out), 5) << images.out;  // own.png (topics 7 and 8), café, wide, wide-2x
    // Allowed, the outside pictures come in; the working folder is still not looked in.
    const ProcessRun allowed = inWork({"export", "--allow-outside-pictures", Q(guide), "-o", Q(dir.path("all"))});
    ASSERT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_TRUE(QFile::exists(Q(dir.path("all/pictures/private.png"))));
    EXPECT_TRUE(QFile::exists(Q(dir.path("all/pictures/shipped.png"))));
    EXPECT_EQ(ReadAll(dir.path("all/topic-5.html")).find("<img"), std::string::npos);

    // check warns of each outside picture and each control character; nothing
    // kvl prints holds a control character.
    const ProcessRun check = inWork({"check", Q(guide)});
    EXPECT_NE(check.out.find(":5: warning: picture shipped.png lies outside the guide's folder"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(":3: warning: picture ../private.png lies outside"), std::string::npos) << check.out;
    // For topic 5 the two commands differ: check, run from the same folder, reports photo.png as
    // lying outside, while export reports it as not found.
    EXPECT_NE(check.out.find(":6: warning: picture photo.png lies outside"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(":13: warning: picture name x\\x1b]0;owned\\x07\\x1b[2K.png holds a control character"),
              std::string::npos) << check.out;
    EXPECT_NE(check.out.find(":2: warning: topic 1 has a control character in its title"), std::string::npos) << check.out;
    const ProcessRun dump = inWork({"dump", Q(guide)});
    EXPECT_NE(dump.out.find("Top\\x1b]0;owned\\x07\\x1b[2K"), std::string::npos) << dump.out;
    // Covers both output streams of export, check and both forms of dump. In the plain dump and in
    // check the bytes appear spelled out, as in \x1b.
    for (const ProcessRun& r : {site, allowed, check, dump, inWork({"dump", "--json", Q(guide)})}) {
        for (const std::string& text : {r.out, r.err}) {
            EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
            EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
        }
    }
}

TEST(ExportSite, AMissingOrUnreadablePictureGivesAPageWithoutItAndAWarning) {
    TempFolder dir;
    // The guide spells the name in capitals and the file on disk is in small letters. The warning
    // has to repeat the guide's spelling.
    const std::string guide = SmallGuide(dir, "g.kvl", "BROKEN.PNG");
    // Starts with the PNG signature, so the file is recognised as a PNG, but what follows is no
    // image data and decoding fails.
    dir.writeRaw("broken.png", "\x89PNG\r\n\x1a\n not really");
    // Topic 3's picture is renamed away after packing: missing.
    QFile::rename(Q(dir.path("blue.png")), Q(dir.path("gone.png")));
    const ProcessRun r = Kvl({"export", Q(guide), "-o", Q(dir.path("s"))});
    // A missing or broken picture is a warning, not an error, so the status stays 0 and the site
    // is written.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: " + guide + ": topic 11: picture BROKEN.PNG"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("topic 3: picture blue.png not found"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(dir.path("s/topic-11.html")).find("<img"), std::string::npos);
    EXPECT_EQ(ReadAll(dir.path("s/topic-3.html")).find("<img"), std::string::npos);
    EXPECT_NE(ReadAll(dir.path("s/topic-2.html")).find("<img src=\"pictures/green.png\""), std::string::npos);
}

TEST(ExportSite, PicturesFitTheColumnWithATwiceAsDenseOne) {
    TempFolder dir;
    Picture(dir, "WIDE.JPG", 3000, 1500, QColor(200, 100, 0));
    Picture(dir, "mid.bmp", 1500, 1000, QColor(0, 100, 200));
    Picture(dir, "small.png", 600, 400, QColor(0, 100, 0));
    const std::string guide = dir.writeGuide(
        "p.kvl", GuideText({"h", "1 2 1 WIDE.JPG Wide", "2 10 2 mid.bmp Mid", "3 20 2 small.png Small", "9999"}));
    ASSERT_EQ(Kvl({"export", Q(guide), "-o", Q(dir.path("s"))}).status, 0);
    struct Case {
        const char* file;
        QSize size;
    };
    // The column takes 1200 pixels and the dense version at most 2400. The picture of 3000 by 1500
    // gives 1200 by 600 and 2400 by 1200. The one of 1500 by 1000 gives 1200 by 800, and its dense
    // version stays at 1500 because pictures are not enlarged. The one of 600 is kept as it is.
    // Names come out in small letters, and the BMP becomes a PNG.
    for (const Case& c : {Case{"wide.jpg", {1200, 600}}, Case{"wide-2x.jpg", {2400, 1200}}, Case{"mid.png", {1200, 800}},
                          Case{"mid-2x.png", {1500, 1000}}, Case{"small.png", {600, 400}}}) {
        EXPECT_EQ(QImage(Q(dir.path("s/pictures/") + c.file)).size(), c.size) << c.file;
    }
    EXPECT_FALSE(QFile::exists(Q(dir.path("s/pictures/small-2x.png"))));
    EXPECT_NE(ReadAll(dir.path("s/topic-1.html"))
                  .find("<img src=\"pictures/wide.jpg\" srcset=\"pictures/wide.jpg 1200w, pictures/wide-2x.jpg 2400w\" "
                        "sizes=\"(min-width: 56rem) 36rem, calc(100vw - 2rem)\" width=\"1200\" height=\"600\" alt=\"Wide\">"),
              std::string::npos);
    // The width follows the source directly, so there is no srcset for a picture that has only one
    // size.
    EXPECT_NE(ReadAll(dir.path("s/topic-3.html")).find("<img src=\"pictures/small.png\" width=\"600\""), std::string::npos);
}

TEST(ExportSite, OddGuidesLoseNoTopic) {
    // A number twice, levels outside 1 to 3, an empty title, a negative number,
    // a topic with no section, a word wider than any row, a picture name with
    // folders: every topic gets its page, its box and its bookmark.
    TempFolder dir;
    Picture(dir, "a.png", 20, 20, Qt::red);
    std::string huge(3000, 'x');
    // Eight topics. The second topic numbered 2 is expected as topic-2-2.html, and the minus of -5
    // stays in the name, giving topic--5.html. Topic 11 has a picture name and no title.
    std::vector<std::string> lines = {"h", "1 2 1 a.png Top", "2 10 2 a.png Two", "2 20 2 a.png Two again",
                                      "3 30 0 a.png Level zero", "-5 0 3 a.png Negative", "10 0 5 PICS\\A.PNG Deep",
                                      "11 0 3 nothing.png", "12 0 3 a.png No text", "9999"};
    // Topic 12 is left out on purpose: it is the one without a section. Number 2 gets one section
    // although two topics carry it.
    for (int id : {1, 2, 3, -5, 10, 11}) {
        lines.push_back("- " + std::to_string(id));
        lines.push_back("Heading");
        // 3000 letters in pieces of 90 make 34 lines, the last of 30 letters, with no blank in any
        // of them to wrap at.
        for (std::size_t at = 0; at < huge.size(); at += 90) lines.push_back(huge.substr(at, 90));
        lines.push_back("");
    }
    const std::string guide = dir.writeGuide("odd.kvl", GuideText(lines));
    const ProcessRun site = Kvl({"export", Q(guide), "-o", Q(dir.path("s"))});
    ASSERT_EQ(site.status, 0) << site.err;
    for (const char* page : {"topic-1.html", "topic-2.html", "topic-2-2.html", "topic-3.html", "topic--5.html",
                             "topic-10.html", "topic-11.html", "topic-12.html"}) {
        EXPECT_TRUE(QFile::exists(Q(dir.path("s/") + page))) << page;
    }
    const std::string index = ReadAll(dir.path("s/index.html"));
    // The blank after "box" is part of the pattern, so only elements with a further class after it
    // count: one for each of the eight topics.
    EXPECT_EQ(Q(index).count(QStringLiteral("class=\"box ")), 8);
    EXPECT_NE(index.find(">Topic 11<"), std::string::npos);  // no title: named by its number
    const ProcessRun book = Kvl({"export", "--pdf", Q(guide), "-o", Q(dir.path("odd.pdf"))});
    ASSERT_EQ(book.status, 0) << book.err;
    const std::string outline = RunCommand(QStringLiteral("qpdf"), {"--json", "--json-key=outlines", Q(dir.path("odd.pdf"))}).out;
    EXPECT_EQ(Q(outline).count(QStringLiteral("\"title\":")), 8) << outline;
}

// ---- the PDF book -------------------------------------------------------------------

namespace {

struct Book {
    // Owns the folder that the guide and the PDF lie in, so the paths are good only as long as the
    // Book lives.
    TempFolder dir;
    std::string guide, pdf;
    nlohmann::json outline;
    // Exports the small guide and reads the bookmarks once, so each test starts from a finished
    // book; extra options go at the end of the command line. The checks are EXPECT because
    // googletest's fatal ASSERT cannot be used in a constructor.
    explicit Book(const QStringList& extra = {}) {
        guide = SmallGuide(dir);
        pdf = dir.path("book.pdf");
        const ProcessRun r = Kvl(QStringList{"export", "--pdf", Q(guide), "-o", Q(pdf)} + extra);
        EXPECT_EQ(r.status, 0) << r.err;
        const ProcessRun json = RunCommand(QStringLiteral("qpdf"), {"--json", "--json-key=outlines", Q(pdf)});
        EXPECT_EQ(json.status, 0) << json.err;
        outline = nlohmann::json::parse(json.out, nullptr, false)["outlines"];
    }
    // Without arguments the whole book; otherwise pages first to last, counted from 1 with both
    // included. last is ignored while first is 0.
    std::string text(int first = 0, int last = 0) const {
        QStringList args{"-enc", "UTF-8"};
        if (first > 0) args << "-f" << QString::number(first) << "-l" << QString::number(last);
        return RunCommand(QStringLiteral("pdftotext"), args << Q(pdf) << "-").out;
    }
    std::string info() const { return RunCommand(QStringLiteral("pdfinfo"), {Q(pdf)}).out; }
};

}  // namespace

TEST(ExportPdf, BookmarksFollowTheTreeAndLeadToEachTopicsPage) {
    Book book;
    ASSERT_TRUE(book.outline.is_array());
    // The outline flattened depth first, with each item's depth.
    std::vector<std::pair<std::string, int>> flat;
    std::vector<int> pages;
    // A std::function because the lambda has to call itself by name for the children. Titles and
    // page numbers are added in the same visit, so flat[i], pages[i] and kTree[i] all speak of the
    // same topic.
    std::function<void(const nlohmann::json&, int)> walk = [&](const nlohmann::json& items, int depth) {
        for (const auto& item : items) {
            flat.emplace_back(item["title"].get<std::string>(), depth);
            // The bookmark's target as qpdf resolves it, counted from 1, which is also how
            // pdftotext counts its pages.
            pages.push_back(item["destpageposfrom1"].get<int>());
            walk(item["kids"], depth + 1);
        }
    };
    walk(book.outline, 0);
    std::vector<std::pair<std::string, int>> expected;
    for (const Expected& e : kTree) expected.emplace_back(e.title, e.depth);
    EXPECT_EQ(flat, expected);
    // Cover, contents, then a page a topic; each bookmark's page starts with its title.
    EXPECT_EQ(pages, (std::vector<int>{3, 4, 5, 6, 7, 8}));
    EXPECT_NE(book.info().find("Pages:           8\n"), std::string::npos) << book.info();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // rfind with position 0 can match only at the start, so this asks whether the page's text
        // begins with the title.
        EXPECT_EQ(Squash(book.text(pages[i], pages[i])).rfind(kTree[i].title, 0), 0u) << kTree[i].title;
    }
    // The file stays valid PDF with the outline added.
    EXPECT_EQ(RunCommand(QStringLiteral("qpdf"), {"--check", Q(book.pdf)}).status, 0);
}

TEST(ExportPdf, EveryTitleAndTextRowInTreeOrderAsRealTextInEmbeddedFonts) {
    Book book;
    // Only the six topic pages. On the contents page every title appears as well, and a search
    // there would find titles away from their topics.
    const std::string topics = Squash(book.text(3, 8));
    std::size_t at = 0;
    for (const Expected& e : kTree) {
        std::vector<std::string> want = {e.title};
        for (const auto& [id, text] : kTexts) {
            if (id != e.id) continue;
            // Squashing removes the tab in front of "Top heading", which is layout and not text in
            // the PDF.
            want.push_back(Squash(text[0]));
            for (const std::string& row : GuideRows(text)) want.push_back(row);
        }
        for (const std::string& w : want) {
            const std::size_t found = topics.find(w, at);
            ASSERT_NE(found, std::string::npos) << "\"" << w << "\" after " << at << " in " << topics;
            // Moves past the whole match, so a heading that contains its topic's title, such as
            // "Top heading" after "Top", needs text of its own.
            at = found + w.size();
        }
    }
    // The contents: every title with its page number.
    const std::string contents = Squash(book.text(2, 2));
    EXPECT_EQ(contents.rfind("Contents", 0), 0u) << contents;
    for (const Expected& e : kTree) EXPECT_NE(contents.find(e.title), std::string::npos) << e.title;
    // Fonts embedded, every one (the emb column).
    const std::string fonts = RunCommand(QStringLiteral("pdffonts"), {Q(book.pdf)}).out;
    EXPECT_NE(fonts.find("DejaVuSans"), std::string::npos) << fonts;
    // The first two lines are pdffonts' column heads. The pattern is tied to the line's end:
    // embedded, subset, Unicode map, then the two numbers of the object. Only the first of these
    // has to be "yes".
    for (const QString& line : Q(fonts).split(QLatin1Char('\n')).mid(2)) {
        if (line.trimmed().isEmpty()) continue;
        EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral(" yes +(yes|no) +(yes|no) +\\d+ +\\d+$")))) << line.toStdString();
    }
    EXPECT_NE(book.info().find("595 x 842 pts (A4)"), std::string::npos);
    Book letter({"--page", "letter"});
    EXPECT_NE(letter.info().find("612 x 792 pts (letter)"), std::string::npos);
}

TEST(ExportPdf, PageImagesShowTheCoverColumnAndThePictureWhereItBelongs) {
    Book book;
    // Every topic's picture is on its page; the blue picture that five topics
    // show and the green one are each embedded once.
    {
        const std::string list = RunCommand(QStringLiteral("pdfimages"), {"-list", Q(book.pdf)}).out;
        std::set<std::string> objects;
        int uses = 0;
        std::istringstream rows(list);
        std::string row;
        for (int n = 0; std::getline(rows, row); ++n) {
            // Skips pdfimages' two heading lines. The eleventh field, f[10], is the number of the
            // image's object in the file, so uses counts how often images are shown and objects
            // how many are stored.
            if (n < 2) continue;
            std::istringstream fields(row);
            std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
            if (f.size() < 11) continue;
            objects.insert(f[10]);
            ++uses;
        }
        EXPECT_EQ(uses, 6) << list;
        EXPECT_EQ(objects.size(), 2u) << list;
    }
    // Renders one page at 40 dots an inch, which makes an A4 page about 468 pixels high.
    // -singlefile leaves the page number out of the name, so every call writes the same page.png;
    // the image is loaded before the next call overwrites it.
    auto pageImage = [&book](int page) {
        const QString stem = Q(book.dir.path("page"));
        RunCommand(QStringLiteral("pdftoppm"), {"-r", "40", "-png", "-singlefile", "-f", QString::number(page), "-l",
                                             QString::number(page), Q(book.pdf), stem});
        return QImage(stem + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    };
    // Rows of an image that hold pixels near a colour.
    auto rowsOf = [](const QImage& img, QColor c) {
        std::vector<int> rows;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QColor p = img.pixelColor(x, y);
                // The differences of the three channels together must stay below 30, which allows
                // for small shifts from rendering but keeps the pure colours of the pane and the
                // pictures apart.
                if (std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue()) < 30) {
                    // Each row is entered once, from the top down, so front() is the highest row
                    // with the colour and back() the lowest.
                    rows.push_back(y);
                    break;
                }
            }
        }
        return rows;
    };
    // Topic 2 (page 4): its green picture below the title, above the text.
    const QImage topic = pageImage(4);
    ASSERT_FALSE(topic.isNull());
    const std::vector<int> green = rowsOf(topic, QColor(0, 200, 0));
    ASSERT_FALSE(green.empty());
    // At about 468 pixels, the picture has to start below row 37, which leaves room for the title,
    // and end above row 257, which leaves room for the text.
    EXPECT_GT(green.front(), topic.height() * 0.08);
    EXPECT_LT(green.back(), topic.height() * 0.55);
    EXPECT_TRUE(rowsOf(topic, QColor(0, 0, 200)).empty());
    // The cover: the column's boxes in the pane's colours (red top, light blue
    // and yellow second level), drawn as vectors with their titles as text.
    const QImage cover = pageImage(1);
    for (const QColor c : {QColor(255, 0, 0), QColor(0, 255, 255), QColor(255, 255, 0)}) {
        // 20 rows at this resolution are half an inch of page height, more than a stray line or a
        // bit of coloured text would cover.
        EXPECT_GT(rowsOf(cover, c).size(), 20u) << c.name().toStdString();
    }
    const std::string coverText = book.text(1, 1);
    // "Green" and "part" are looked up separately because the title's "@" breaks it over two lines
    // in the box.
    for (const char* title : {"Green", "part", "Second", "Leaf one", "Leaf two"}) {
        EXPECT_NE(coverText.find(title), std::string::npos) << title;
    }
    const ProcessRun images = RunCommand(QStringLiteral("pdfimages"), {"-list", "-f", "1", "-l", "1", Q(book.pdf)});
    EXPECT_EQ(std::count(images.out.begin(), images.out.end(), '\n'), 2) << images.out;  // the header, no picture
}

TEST(ExportPdf, TheSameGuideGivesTheSameBytesDatedByItsLastChange) {
    TempFolder dir;
    const std::string guide = SmallGuide(dir);
    // The guide last changed on 3 February 2001, 04:05:06 UTC.
    const struct timespec when[2] = {{981173106, 0}, {981173106, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, guide.c_str(), when, 0), 0);
    // kvl inherits this process's environment, so a value set by the surrounding build would
    // replace the guide's own date.
    qunsetenv("SOURCE_DATE_EPOCH");
    std::vector<std::string> books;
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
        const std::string pdf = dir.path(name);
        ASSERT_EQ(Kvl({"export", "--pdf", Q(guide), "-o", Q(pdf)}).status, 0) << name;
        books.push_back(ReadAll(pdf));
    }
    EXPECT_FALSE(books[0].empty());
    // Compared inside EXPECT_TRUE, so a failure prints the short message and not the bytes of the
    // PDF files.
    EXPECT_TRUE(books[0] == books[1] && books[1] == books[2]) << "the three books differ";
    const auto created = [](const std::string& pdf) {
        const std::string info = RunCommand(QStringLiteral("pdfinfo"), {"-isodates", Q(pdf)}).out;
        const std::size_t at = info.find("CreationDate:");
        // Without a creation date the whole pdfinfo output is returned, so the failed comparison
        // shows what was there.
        return at == std::string::npos ? info : Squash(info.substr(at, info.find('\n', at) - at));
    };
    EXPECT_EQ(created(dir.path("a.pdf")), "CreationDate: 2001-02-03T04:05:06Z");
    // A reproducible build's date wins over the guide's.
    qputenv("SOURCE_DATE_EPOCH", "1700000000");
    ASSERT_EQ(Kvl({"export", "--pdf", Q(guide), "-o", Q(dir.path("d.pdf"))}).status, 0);
    // Taken away again at once, so that it does not date the books of tests that run later in this
    // process.
    qunsetenv("SOURCE_DATE_EPOCH");
    EXPECT_EQ(created(dir.path("d.pdf")), "CreationDate: 2023-11-14T22:13:20Z");
    // The file stays valid with the date replaced in place.
    EXPECT_EQ(RunCommand(QStringLiteral("qpdf"), {"--check", Q(dir.path("d.pdf"))}).status, 0);
}

// ---- the topic renderer and printing ------------------------------------------------------

TEST(TopicPrint, WrapsAsTheViewersTextPaneWraps) {
    TempFolder dir;
    std::string longText;
    // Puts "@@" after words 3, 10, 17, 24, 31 and 38: six breaks, so seven rows before any
    // wrapping for width.
    for (int i = 0; i < 40; ++i) longText += "word" + std::to_string(i) + (i % 7 == 3 ? " @@" : " ");
    const std::string guide = dir.writeGuide(
        "t.kvl", GuideText({"h", "1 2 1 a.png One", "9999", "- 1", "\tHead", longText, "second line of it", ""}));
    PaneFixture f(640, 480);
    f.open(guide);
    DrawPane& p = f.pane();
    p.canvas()->lock();
    p.FillTextBuffer(1);
    p.canvas()->unlock();
    const GuideContent content = ContentOfView(p.View());
    ASSERT_EQ(content.topics.size(), 1u);
    ASSERT_EQ(content.topics[0].sections.size(), 1u);
    const TopicSection& s = content.topics[0].sections[0];
    const QFontMetrics fm(SystemFixedFont());
    // The limit the wrapping is held to: the pane's text width less 30, with rows measured in the
    // fixed font. A change to the pane's margin or font has to be made here as well, or the rows
    // no longer agree.
    const float limit = p.View().TextW - 30.0f;
    const auto fits = [&](const std::string& text, std::size_t from, std::size_t to) {
        return static_cast<float>(fm.horizontalAdvance(ShownRow(text.substr(from, to - from)))) < limit;
    };
    std::vector<std::string> rows = {"         Head"};
    // The same wrapping function the printing side uses is given the pane's measure, so equal rows
    // show that pane and renderer break a paragraph alike. The heading is not wrapped and is put
    // in first by hand.
    guide::WrapParagraph(s.paragraph, fits, [&](const std::string& r, bool) { rows.push_back(r); });
    EXPECT_EQ(TextRows(p), rows);
    // The heading and the seven rows from "@@" alone would make 8. More than 8 proves that at
    // least one row was broken for its width, so the comparison above did test wrapping.
    EXPECT_GT(rows.size(), 8u);
}

TEST(TopicPrint, PagesHoldTheRowsInOrder) {
    TempFolder dir;
    PrintedTopic t;
    t.title = QStringLiteral("A long topic");
    std::string paragraph;
    // 700 words with a break after every 25th give 28 paragraph rows, which wrap further on the
    // small A6 page and run over more than two pages.
    for (int i = 0; i < 700; ++i) paragraph += Numbered("w", i, i % 25 == 24 ? " @@" : " ");
    t.sections.push_back({"Heading", paragraph});
    QImage pic(200, 100, QImage::Format_RGB32);
    pic.fill(Qt::green);
    t.picture = pic;
    const std::string path = dir.path("t.pdf");
    int pages = 0;
    std::vector<QString> rows;
    {
        // The block matters: the painter ends before the writer, being declared after it, and the
        // PDF is complete only when both are gone. pdfinfo and pdftotext read the file after that.
        QPdfWriter writer(Q(path));
        writer.setPageSize(QPageSize(QPageSize::A6));
        const TopicPrinter printer(writer, QRectF(0, 0, writer.width(), writer.height()));
        rows = printer.rows(t);
        QPainter painter(&writer);
        // The printer calls back for every further page, so it needs to know nothing of the
        // device. The pages it reports must match pageCount, which is asked without painting, and
        // the pages pdfinfo finds in the file.
        pages = printer.paint(painter, t, [&writer] { writer.newPage(); });
        EXPECT_EQ(pages, printer.pageCount(t));
    }
    EXPECT_GT(pages, 2);
    EXPECT_NE(RunCommand(QStringLiteral("pdfinfo"), {Q(path)}).out.find("Pages:           " + std::to_string(pages) + "\n"),
              std::string::npos);
    // pdftotext's lines: the title, then exactly the rows that hold text.
    std::vector<std::string> want = {"A long topic"};
    for (const QString& r : rows) {
        if (!r.trimmed().isEmpty()) want.push_back(r.trimmed().toStdString());
    }
    std::vector<std::string> got;
    for (const QString& l : Q(RunCommand(QStringLiteral("pdftotext"), {"-enc", "UTF-8", Q(path), "-"}).out).split(QLatin1Char('\n'))) {
        if (!l.trimmed().isEmpty() && !l.startsWith(QLatin1Char('\f'))) got.push_back(l.trimmed().toStdString());
        // pdftotext puts a form feed before each page after the first, on the same line as that
        // page's first row. It is cut off so the row counts like any other; the lone one at the
        // end of the file is dropped.
        if (l.startsWith(QLatin1Char('\f')) && !l.mid(1).trimmed().isEmpty()) got.push_back(l.mid(1).trimmed().toStdString());
    }
    EXPECT_EQ(got, want);
}

TEST(Print, TheSelectedTopicPrintsToAPdfFileAndNothingWithoutOne) {
    TempFolder dir;
    const std::string guide = SmallGuide(dir);
    PaneFixture f(900, 600);
    f.open(guide);
    DrawPane& p = f.pane();
    const std::string pdf = dir.path("topic.pdf");
    // A fresh QPrinter for each call, always to the same file, so every printout replaces the one
    // before. The result tells whether anything was printed.
    auto print = [&] {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(Q(pdf));
        return PrintSelectedTopicTo(printer, p.View());
    };
    EXPECT_FALSE(HasSelectedTopic(p.View()));
    EXPECT_FALSE(print());
    // With no topic selected, printing has to stop before a print job starts, as starting one
    // would already create the file.
    EXPECT_FALSE(QFile::exists(Q(pdf)));
    // A press on the second-level box of topic 2 selects it.
    const Box* box = nullptr;
    // The boxes are counted from 1, with NumBoxesTop itself included.
    for (int i = 1; i <= p.View().NumBoxesTop; ++i) {
        if (p.View().BoxesTop[i].BoxId == 2) box = &p.View().BoxesTop[i];
    }
    ASSERT_NE(box, nullptr);
    f.click((box->BoxXl + box->BoxXr) / 2, (box->BoxYt + box->BoxYb) / 2);
    ASSERT_TRUE(HasSelectedTopic(p.View()));
    ASSERT_TRUE(print());
    const std::string text = Squash(RunCommand(QStringLiteral("pdftotext"), {"-enc", "UTF-8", Q(pdf), "-"}).out);
    // Starts with the topic's title, then its heading and its text; the "@@" between the two
    // sentences is a row break in print and a single blank after squashing.
    EXPECT_EQ(text.rfind("Green part Green heading Green things grow. Leaves are green.", 0), 0u) << text;
    // The pane was only read: the same topic shown, its text pane still there.
    EXPECT_EQ(p.View().LastTextId, 2);
    EXPECT_EQ(p.View().HaveTextPane, 1);

    // The first-level topic's box shows its title in capitals; the printout
    // titles it as the guide and the book do.
    for (int i = 1; i <= p.View().NumBoxesTop; ++i) {
        // Looked up again instead of kept from before, since the click changes what the pane
        // shows. If no box were found, the pointer would still name topic 2 and the check of
        // LastTextId below would stop the test.
        if (p.View().BoxesTop[i].BoxId == 1) box = &p.View().BoxesTop[i];
    }
    f.click((box->BoxXl + box->BoxXr) / 2, (box->BoxYt + box->BoxYb) / 2);
    ASSERT_EQ(p.View().LastTextId, 1);
    ASSERT_TRUE(print());
    const std::string top = Squash(RunCommand(QStringLiteral("pdftotext"), {"-enc", "UTF-8", Q(pdf), "-"}).out);
    EXPECT_EQ(top.rfind("Top Top heading", 0), 0u) << top;
    ASSERT_EQ(Kvl({"export", "--pdf", Q(guide), "-o", Q(dir.path("book.pdf"))}).status, 0);
    const std::string book = RunCommand(QStringLiteral("pdftotext"), {"-enc", "UTF-8", Q(dir.path("book.pdf")), "-"}).out;
    EXPECT_NE(Squash(book).find("Top Top heading"), std::string::npos) << book;
}

TEST(Print, CtrlPAndTheContextMenuOpenThePrintDialogForTheSelectedTopic) {
    TempFolder dir;
    const std::string guide = SmallGuide(dir);
    DrawApp app(nullptr, new zSizer, WS_OVERLAPPEDWINDOW, "KORVAL (R)");
    auto* desktop = new Desktop(&app);
    AnswerNextModal();
    app.show(3);
    // Waits until the first paint has been done before the guide is opened and keys are sent.
    ASSERT_TRUE(ProcessUntil([&app] { return app.image->View().FirstPaint == 0; }));
    QApplication::setActiveWindow(app.widget());
    ASSERT_TRUE(desktop->openGuide(Q(guide)));
    ProcessPending();
    QWidget* pane = app.image->widget();

    // Counts the print dialogs that open, closing each.
    int dialogs = 0;
    auto watchOnce = [&dialogs] {
        // The timer has to be set before the dialog opens: the dialog runs an event loop of its
        // own and holds up the caller until it is closed. The timer fires inside that loop, counts
        // the dialog and rejects it. If none is open, nothing is counted.
        QTimer::singleShot(200, [&dialogs] {
            if (auto* d = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget())) {
                ++dialogs;
                EXPECT_EQ(d->windowTitle(), QStringLiteral("Print Topic"));
                d->reject();
            }
        });
    };
    auto ctrlP = [&] {
        watchOnce();
        QTest::keyClick(pane, Qt::Key_P, Qt::ControlModifier);
        // The condition is never true, so this just runs events for 400 ms, long enough for the
        // 200 ms timer to have fired before the count is read.
        ProcessUntil([] { return false; }, 400);
    };
    ctrlP();
    EXPECT_EQ(dialogs, 0);  // no topic selected: nothing
    ASSERT_TRUE(desktop->selectTopic(20));
    ctrlP();
    EXPECT_EQ(dialogs, 1);

    // The context menu's entry does the same.
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* item : menu->actions()) {
            if (item->text() != QStringLiteral("Print Topic…")) continue;
            EXPECT_TRUE(item->isEnabled());
            // The menu is closed first so that the print dialog does not open on top of a popup,
            // and the watch is set before the trigger, which does not return until the dialog is
            // closed.
            menu->close();
            watchOnce();
            item->trigger();
            return;
        }
        ADD_FAILURE() << "no Print Topic… in the context menu";
        menu->close();
    });
    RightClick(pane, QPoint(500, 300));
    ProcessUntil([] { return false; }, 500);
    // Counted over the whole test: one dialog from the second Ctrl+P and one from the menu's
    // entry.
    EXPECT_EQ(dialogs, 2);
}
