// kvl export: the static web site. Plain HTML pages (the index, a page per
// topic, the whole guide on one page for printing), one stylesheet with its
// dark and print rules, a search index as a script (browsers do not fetch
// files over file://) and a few lines of script that search it and add the
// keys; every page reads without script, and the same guide gives the same
// bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "tools/kvl/Export.h"

namespace {

// The widest column a page gives a picture, in CSS pixels; pictures are
// written no wider, and at twice that for screens of twice the density.
constexpr int kColumn = 1200;

// Turns the markup characters and the double quote into entities, so the result fits both element
// text and the double-quoted attributes written here. Callers pass plain text; text escaped twice
// would show its entities to the reader.
QString Esc(const QString& s) { return s.toHtmlEscaped(); }

// Six lower-case digits without the leading "#", two per channel, so red 255, green 204, blue 0
// gives "ffcc00". Alpha is left out. The form serves both as a colour value and as part of a class
// name.
QString Hex(QRgb c) { return QString::asprintf("%02x%02x%02x", qRed(c), qGreen(c), qBlue(c)); }

// Relative luminance and contrast as the web's accessibility rules define them.
double Luminance(QRgb c) {
    // Undoes the sRGB curve for one channel, 0 to 255 in and 0 to 1 out: a straight line near
    // black, a power curve above it.
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white gives 1, the range the contrast formula
    // in Ink expects.
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// The title's ink on a box: black as the viewer writes it, or white where black
// would be hard to read on the fill.
QString Ink(QRgb fill) {
    // Each contrast is the lighter luminance plus 0.05 over the darker one plus 0.05, with black
    // at 0 and white at 1. Pure red has l = 0.2126, so black scores about 5.3 and white about 4.0,
    // and black is chosen. Pure blue has l = 0.0722, so black scores about 2.4 and white about
    // 8.6, and white is chosen.
    const double l = Luminance(fill);
    const double black = (l + 0.05) / 0.05;
    const double white = 1.05 / (l + 0.05);
    // A tie goes to black. The two contrasts meet near l = 0.18, so darker fills than that get
    // white ink.
    return black >= white ? QStringLiteral("#000") : QStringLiteral("#fff");
}

// The class that ties a box to its colour rule: box() writes it and styleSheet() defines it, both
// through this function so that the names agree. The "f-" prefix is needed because a plain CSS
// class selector cannot start with a digit, and a hex colour often does.
QString FillClass(QRgb fill) { return QStringLiteral("f-") + Hex(fill); }

// Writes a new file name in dir; errors name it as shown/name, the place
// the user asked for, not the temporary folder it is written in.
bool Put(const std::string& dir, const std::string& shown, const std::string& name, const QByteArray& bytes,
         std::string& error) {
    // Asked once per file, before it is created, so an interrupted export stops between two files
    // and not inside one.
    if (ExportInterrupted()) {
        error = "interrupted";
        return false;
    }
    const std::string path = dir + "/" + name;
    const std::string shownPath = shown + "/" + name;
    // O_EXCL makes an existing file an error instead of overwriting it, and O_NOFOLLOW refuses a
    // symbolic link as the last part of the path. Two files given the same name in one export
    // therefore fail here. The process's umask narrows the mode 0666.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        error = shownPath + ": " + std::strerror(errno);
        return false;
    }
    qsizetype done = 0;
    // write may take fewer bytes than it was offered, so the loop goes on from the first byte not
    // yet written. Empty content skips the loop and leaves an empty file.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (n < 0) {
            // A signal came before a byte was written; the same range is tried again.
            if (errno == EINTR) continue;
            // The message is built before close, which may set errno itself and hide the reason
            // the write failed.
            error = shownPath + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        done += n;
    }
    // Some file systems report a failed write only on close, so the file counts as written only
    // once close succeeds.
    if (::close(fd) != 0) {
        error = shownPath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// The pictures of the site: one or two files per picture a guide names.
struct SitePicture {
    // Paths relative to the site's folder, such as pictures/boat.png. An empty file means the
    // picture could not be loaded and why says so; an empty file2x means the image was no wider
    // than kColumn and one file serves all screens.
    QString file, file2x;
    std::string why;  // why there is none
    // The size of file, not of file2x: the page states it on the image so that the browser can
    // reserve the room before the picture arrives.
    int width = 0, height = 0;
    int width2x = 0;  // the wider file's width
};

// A file name for a picture: its stored name's last part, in lower case,
// letters, digits, "-" and "_" only.
QString PictureStem(const std::string& stored) {
    // Both slash kinds separate folders, since the stored name may come from another system. For
    // example "Pics\My Boat.v2.JPG" loses its folder, then its last extension, and the remaining
    // "My Boat.v2" becomes "my-boat-v2".
    std::string name = stored;
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // A dot in first place is not taken for the start of an extension, so ".png" keeps its letters
    // and becomes "-png" rather than an empty name.
    if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    QString stem;
    // Goes byte by byte, so a character stored in two bytes becomes two dashes. The bytes are
    // unsigned because isalnum is undefined for negative values other than EOF.
    for (unsigned char c : name) {
        const bool keep = std::isalnum(c) != 0 || c == '-' || c == '_';
        // The test against 0x80 keeps the result plain ASCII even where the locale counts higher
        // bytes as letters. Different names can end up as the same stem here; pictureHtml tells
        // them apart with a number.
        stem += keep && c < 0x80 ? QChar::fromLatin1(static_cast<char>(std::tolower(c))) : QLatin1Char('-');
    }
    // Reached when nothing is left to name the file by, as with a stored name that ends in a
    // slash.
    return stem.isEmpty() ? QStringLiteral("picture") : stem;
}

// Chooses the format the site writes by the extension of the stored name alone, without looking at
// the content. Names without an extension, and other extensions, lead to PNG.
bool IsJpegName(const std::string& stored) {
    const std::size_t dot = stored.find_last_of('.');
    if (dot == std::string::npos) return false;
    QString ext = QString::fromLatin1(stored.substr(dot + 1).c_str()).toLower();
    return ext == QLatin1String("jpg") || ext == QLatin1String("jpeg") || ext == QLatin1String("jpe") ||
           ext == QLatin1String("jfif");
}

// The image's pixels alone: no text chunks or other metadata that the
// picture file carried, so the bytes written depend on the pixels only.
QImage PixelsOnly(const QImage& img) {
    // Format_RGB32 has no alpha channel and takes four bytes per pixel, which the row copy below
    // relies on.
    const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
    // A new image starts without the text entries a converted copy would bring along from its
    // source.
    QImage out(rgb.size(), QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        // Copied row by row through scanLine, so the code does not depend on how the rows of
        // either image are laid out one after the other.
        std::memcpy(out.scanLine(y), rgb.constScanLine(y), static_cast<std::size_t>(rgb.width()) * 4);
    }
    // 3780 dots per metre is 96 dots per inch. Both formats can store the density, so a fixed
    // value keeps the source file's, or the machine's default, out of the bytes.
    out.setDotsPerMeterX(3780);
    out.setDotsPerMeterY(3780);
    return out;
}

// Writes the encoded picture into bytes, which the caller hands over empty. Returns false when the
// format's writer fails.
bool Encode(const QImage& img, bool jpeg, QByteArray& bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality is fixed at 88 for JPEG, since another value would change the bytes of the same
    // guide; -1 leaves PNG at the library's default.
    return PixelsOnly(img).save(&buffer, jpeg ? "JPEG" : "PNG", jpeg ? 88 : -1);
}

// What links to a topic need: its file name inside the site and its heading as plain text. The
// title is escaped where it is written into HTML, not here.
struct Page {
    QString file;
    QString title;
};

// Builds the site of one guide. The constructor settles the page names and the tree, so that a
// page can link to others not yet written; write() then produces the files in order, collecting
// figures_ for the print page and written_ for the marker. Two kinds of index run through the
// methods: a topic index into guide_.topics and pages_, and an entry index into tree_.entries.
// TreeEntry::topic leads from entry to topic, entryOf_ leads back.
class SiteWriter {
public:
    // Keeps references to guide and warnings, so both must outlive the writer.
    SiteWriter(const GuideContent& guide, const std::string& dir, const std::string& shown, const std::string& lang,
               std::vector<std::string>& warnings)
        : guide_(guide), tree_(BuildTree(guide)), dir_(dir), shown_(shown), lang_(QString::fromStdString(lang)),
          name_(GuideName(guide)), warnings_(warnings) {
        // Page names: topic-N.html by topic number; a number that stands twice
        // gives its later topics topic-N-2.html and on.
        std::map<int, int> seen;
        // One page per topic, at the same index as in guide.topics.
        pages_.resize(guide.topics.size());
        for (std::size_t i = 0; i < guide.topics.size(); ++i) {
            const int id = guide.topics[i].id;
            // seen starts each id at 0, so the first topic with it gets n = 1 and the plain name.
            // Topics numbered 5, 7, 5 become topic-5.html, topic-7.html and topic-5-2.html.
            const int n = ++seen[id];
            pages_[i].file = n == 1 ? QStringLiteral("topic-%1.html").arg(id) : QStringLiteral("topic-%1-%2.html").arg(id).arg(n);
            pages_[i].title = TopicHeading(guide.topics[i]);
        }
        // The way back from topic to tree entry; -1 stays for a topic that no entry names.
        entryOf_.assign(guide.topics.size(), -1);
        for (std::size_t e = 0; e < tree_.entries.size(); ++e) entryOf_[tree_.entries[e].topic] = static_cast<int>(e);
    }

    // Writes the whole site and stops at the first failure with error set, leaving in the folder
    // what was written so far. It runs once per folder, since neither the folder for pictures nor
    // a file may exist beforehand.
    bool write(std::string& error) {
        // Made first, because pictureHtml writes into it and Put creates no folders. A folder
        // already there is a failure too.
        if (::mkdir((dir_ + "/pictures").c_str(), 0777) != 0) {
            error = shown_ + "/pictures: " + std::strerror(errno);
            return false;
        }
        // The folder goes on the list as well, with a slash at the end of its name and no bytes.
        written_.emplace_back("pictures/", QByteArray());
        if (!put("style.css", styleSheet().toUtf8(), error)) return false;
        if (!put("search.js", searchScript(), error)) return false;
        if (!put("search-index.js", searchIndex(), error)) return false;
        if (!put("index.html", indexPage().toUtf8(), error)) return false;
        // Sized for all topics before the loop, so that a figure can be stored by topic index. A
        // topic without a picture keeps an empty string.
        figures_.assign(guide_.topics.size(), QString());
        for (const TreeEntry& e : tree_.entries) {
            // The figure comes before the page that embeds it, and stays in figures_ for
            // printPage, which reuses it after the loop without loading the picture again.
            if (!pictureHtml(e.topic, figures_[e.topic], error)) return false;
            if (!put(pages_[e.topic].file.toStdString(), topicPage(e, figures_[e.topic]).toUtf8(), error)) return false;
        }
        // Must follow the loop, which fills figures_. A guide without topics gets no print page,
        // and indexPage leaves out the link to it under the same condition.
        if (!tree_.entries.empty() && !put("print.html", printPage().toUtf8(), error)) return false;
        // Last, the list of what was written: the next export --force
        // replaces the folder only while it holds these files unchanged.
        return Put(dir_, shown_, kSiteMarker, SiteMarker(written_), error);
    }

private:
    // Fixed rules followed by one generated class for each fill colour the guide uses.
    QString styleSheet() const {
        // Page colours are variables that the dark block redefines, while box borders and shadows
        // stay black because the fills do not change with the scheme. From 56rem the tree stands
        // beside the topic; browsers that know ::details-content show the folded content without
        // its summary, and others keep the summary and have search.js open it. That width also
        // stands in search.js and in the sizes attribute from pictureHtml, so all three change
        // together, as do the 36em of the topic and the 36rem in sizes.
        QString css = QStringLiteral(R"css(/* The look of the viewer's box column: coloured boxes with black borders. On
   a wide screen the column is a sidebar beside the topic; on a narrow one the
   topic comes first and the column folds into a disclosure above it. */
:root { color-scheme: light dark; --ink: #111; --ground: #fff; --link: #0645ad; --muted: #444; --line: #000;
        --raised: #fff; --shade: #eee; --mark: #ffe066; --mark-ink: #000; }
@media (prefers-color-scheme: dark) {
  :root { --ink: #e8e8e8; --ground: #121212; --link: #8cb4ff; --muted: #bbb; --line: #8a8a8a;
          --raised: #1e1e1e; --shade: #2a2a2a; --mark: #806600; --mark-ink: #fff; }
}
*, *::before, *::after { box-sizing: border-box; }
html { -webkit-text-size-adjust: 100%; text-size-adjust: 100%; }
body { margin: 0; font: 1rem/1.5 "DejaVu Sans", "Verdana", system-ui, sans-serif; color: var(--ink); background: var(--ground); }
a { color: var(--link); }
a:focus-visible, input:focus-visible, summary:focus-visible { outline: 3px solid var(--ink); outline-offset: 2px; }
mark { background: var(--mark); color: var(--mark-ink); }
.skip { position: absolute; left: -10000px; top: 0; background: var(--ground); padding: .5rem; }
.skip:focus { left: .5rem; z-index: 3; }
.top { display: flex; flex-wrap: wrap; align-items: center; gap: .5rem 1.5rem; padding: .5rem 1rem; border-bottom: 1px solid var(--line); }
.top h1, .top .guide { margin: 0; font-size: 1.25rem; font-weight: bold; }
.layout { padding: 1rem; }
.layout.index { max-width: 60rem; }
main, nav { min-width: 0; }
.fold { margin: 0 0 1rem; border: 1px solid var(--line); }
.fold > summary { cursor: pointer; padding: .6rem 1rem; font-weight: bold; min-height: 2.75rem; }
.fold[open] > summary { border-bottom: 1px solid var(--line); }
@media (min-width: 56rem) {
  .layout.topics { display: grid; grid-template-columns: minmax(16rem, 24rem) minmax(0, 1fr); gap: 2rem; align-items: start; }
  .layout.topics > nav.column { position: sticky; top: 0; max-height: 100vh; overflow: auto; }
  .fold { margin: 0; border: 0; }
  @supports selector(::details-content) {
    .fold > summary { display: none; }
    .fold::details-content { content-visibility: visible; display: contents; }
  }
}
.topic, .crumbs, .pager, .related { max-width: 36em; }
.tree, .tree ul, .others { list-style: none; margin: 0; padding: 0; }
.tree li { min-width: 0; }
li.l1 { display: flex; align-items: stretch; }
li.l1 > ul { flex: 1 1 auto; display: flex; flex-direction: column; min-width: 0; }
li.l2 { display: flex; flex: 1 1 auto; min-width: 0; }
li.l2 > .box { flex: 0 0 50%; }
li.l2 > ul { flex: 0 0 50%; display: flex; flex-direction: column; min-width: 0; }
li.l3 { display: flex; flex: 1 1 auto; min-width: 0; }
li.l3 > .box, .others .box { flex: 1 1 auto; }
.box { display: block; position: relative; min-width: 0; min-height: 2.75rem; padding: .35rem .5rem; border: 1px solid #000;
       text-decoration: none; line-height: 1.25; overflow-wrap: anywhere; }
.box span { display: block; }
li.l1 > .box { flex: 0 0 2.25rem; padding: .6rem 0; writing-mode: vertical-lr; text-orientation: upright; text-transform: uppercase; }
.box:hover, .box[aria-current] { box-shadow: inset 0 0 0 3px #000; }
.box[aria-current] { font-weight: bold; }
.box:focus-visible { z-index: 1; outline: 3px solid var(--ink); outline-offset: 0; box-shadow: inset 0 0 0 3px #fff, inset 0 0 0 5px #000; }
.others { margin-top: .5rem; }
h2.others-title { font-size: 1rem; margin: 1rem 0 .25rem; }
.crumbs ol { list-style: none; margin: 0 0 .5rem; padding: 0; display: flex; flex-wrap: wrap; font-size: .9rem; }
.crumbs li { overflow-wrap: anywhere; }
.crumbs li + li::before { content: "\203A"; padding: 0 .5em; color: var(--muted); }
.pager { display: flex; flex-wrap: wrap; justify-content: space-between; gap: .5rem 1rem; margin: 0 0 1rem; font-size: .9rem; }
.pager a { display: inline-block; padding: .6rem 0; overflow-wrap: anywhere; }
.pager .next { margin-left: auto; text-align: right; }
.pager.end { margin-top: 1.5rem; padding-top: .5rem; border-top: 1px solid var(--line); }
.topic h1 { margin: 0 0 .75rem; font-size: 1.6rem; line-height: 1.25; overflow-wrap: anywhere; }
.topic h2 { margin: 1rem 0 .25rem; font-size: 1.1rem; }
.topic p { margin: 0 0 1rem; overflow-wrap: anywhere; }
figure { margin: 0 0 1rem; }
img { display: block; max-width: 100%; height: auto; }
.related ul { list-style: none; padding: 0; margin: 0; }
.related li { margin: .25rem 0; }
.related a { display: inline-block; padding: .35rem 0; }
.print-link { margin: 1rem 0; }
.whole .topic { margin: 0 0 2rem; }
.whole .topic h2 { font-size: 1.4rem; }
.whole .topic h3 { margin: 1rem 0 .25rem; font-size: 1.1rem; }
/* Search: a field at the top, its results in a list over the page. */
.search { position: relative; flex: 1 1 18rem; max-width: 32rem; display: flex; align-items: center; gap: .5rem; }
.search label { font-weight: bold; white-space: nowrap; }
.search input { font: inherit; flex: 1 1 auto; min-width: 0; min-height: 2.75rem; padding: .25rem .5rem; border: 1px solid var(--line);
                color: var(--ink); background: var(--raised); }
.results { position: absolute; top: 100%; left: 0; right: 0; z-index: 2; max-height: 70vh; overflow: auto; margin-top: .25rem;
           padding: .5rem; border: 1px solid var(--line); background: var(--raised); box-shadow: 0 .25rem 1rem rgba(0, 0, 0, .35); }
.results p { margin: 0 0 .25rem; color: var(--muted); font-size: .9rem; }
.results ul { list-style: none; margin: 0; padding: 0; }
.results li + li { border-top: 1px solid var(--shade); }
.results a { display: block; padding: .4rem .25rem; font-weight: bold; }
.results .context { display: block; padding: 0 .25rem .4rem; color: var(--ink); font-size: .9rem; overflow-wrap: anywhere; }
@media print {
  .skip, .top, .layout.topics > nav.column, .crumbs, .pager, .related, .print-link { display: none !important; }
  body, a, mark { color: #000; background: #fff; }
  body { font-size: 11pt; }
  .layout, .layout.topics { display: block; padding: 0; max-width: none; }
  .topic { max-width: none; }
  .topic h1, .topic h2, .topic h3 { break-after: avoid; }
  figure { break-inside: avoid; }
  img { max-height: 60vh; width: auto; }
  .whole .topic { break-before: page; }
  .whole .topic:first-of-type { break-before: auto; }
}
/* The pane's colours, one class each. */
)css");
        // A set drops repeated fills and orders them by value, so each colour gets one rule and
        // the order does not depend on that of the topics.
        std::set<QRgb> fills;
        for (const GuideTopic& t : guide_.topics) fills.insert(t.fill);
        for (QRgb f : fills) {
            // Ink picks the text colour from the fill alone, so a box reads the same in the light
            // and the dark scheme.
            css += QStringLiteral(".%1 { background: #%2; color: %3; }\n").arg(FillClass(f), Hex(f), Ink(f));
        }
        return css;
    }

    // The script's text, the same for every guide. It reads the topics from the variable that
    // searchIndex() assigns, finds the field and its parts by the ids in searchForm(), and follows
    // the links that pager() marks with rel. A change to one of those names has to be made on both
    // sides. It runs on pages without the search data too: the list is then empty.
    static QByteArray searchScript() {
        // A word matches inside longer ones, so "boat" finds "boats". For "red boat" a topic with
        // both words in its title comes before one with a single word there, however often the
        // latter repeats them; equal ranks keep tree order. Guide text enters the page through
        // text nodes, not as markup. A result carries its words after "#search=", eight characters
        // that slice(8) drops again. Text nodes are collected before the first is replaced, since
        // replacing them would disturb the walk.
        return R"js(// Search, keys and marks. Finds the topics that hold every word typed, in any
// case, and lists them under the field: those with the words in their title
// first, then in a heading, then in the text, each group by how often the
// words occur. The page opened from a result marks the words. "/" goes to the
// field; Left and Right go to the previous and next topic.
(function () {
  "use strict";
  var topics = window.KORVAL_TOPICS || [];
  var form = document.getElementById("search");
  var field = document.getElementById("search-words");
  var box = document.getElementById("search-box");
  var list = document.getElementById("search-results");
  var status = document.getElementById("search-status");

  function wordsOf(text) {
    return text.toLowerCase().split(/\s+/).filter(function (w) { return w.length > 0; });
  }
  function count(low, word) {
    var n = 0;
    for (var at = low.indexOf(word); at >= 0; at = low.indexOf(word, at + word.length)) n++;
    return n;
  }
  topics.forEach(function (t, i) {
    t.order = i;
    t.lowTitle = t.title.toLowerCase();
    t.lowHeads = t.heads.toLowerCase();
    t.lowText = t.text.toLowerCase();
  });

  // The topics holding every word, best first.
  function find(words) {
    if (words.length === 0) return [];
    var hits = [];
    topics.forEach(function (t) {
      var inTitle = 0, inHeads = 0, times = 0, all = true;
      words.forEach(function (w) {
        var a = count(t.lowTitle, w), b = count(t.lowHeads, w), c = count(t.lowText, w);
        if (a + b + c === 0) all = false;
        if (a > 0) inTitle++;
        if (b > 0) inHeads++;
        times += a + b + c;
      });
      if (all) hits.push({ topic: t, rank: [inTitle, inHeads, times] });
    });
    hits.sort(function (x, y) {
      for (var k = 0; k < 3; k++) if (x.rank[k] !== y.rank[k]) return y.rank[k] - x.rank[k];
      return x.topic.order - y.topic.order;
    });
    return hits.map(function (h) { return h.topic; });
  }

  // Appends text to a node with the words in it marked.
  function appendMarked(node, text, words) {
    var low = text.toLowerCase(), at = 0;
    while (at < text.length) {
      var next = -1, len = 0;
      words.forEach(function (w) {
        var i = low.indexOf(w, at);
        if (i >= 0 && (next < 0 || i < next || (i === next && w.length > len))) { next = i; len = w.length; }
      });
      if (next < 0) break;
      if (next > at) node.appendChild(document.createTextNode(text.slice(at, next)));
      var m = document.createElement("mark");
      m.textContent = text.slice(next, next + len);
      node.appendChild(m);
      at = next + len;
    }
    if (at < text.length) node.appendChild(document.createTextNode(text.slice(at)));
  }

  // The words around the first place the topic's text holds one, else its
  // headings, else the start of its text.
  function context(t, words) {
    var first = function (low) {
      var at = -1;
      words.forEach(function (w) {
        var i = low.indexOf(w);
        if (i >= 0 && (at < 0 || i < at)) at = i;
      });
      return at;
    };
    var source = t.text, at = first(t.lowText);
    if (at < 0 && first(t.lowHeads) >= 0) {
      source = t.heads;
      at = first(t.lowHeads);
    }
    if (at < 0) at = 0;
    var from = Math.max(0, at - 40), to = Math.min(source.length, at + 80);
    while (from > 0 && source.charAt(from - 1) !== " ") from--;
    while (to < source.length && source.charAt(to) !== " ") to++;
    return (from > 0 ? "\u2026" : "") + source.slice(from, to) + (to < source.length ? "\u2026" : "");
  }

  function close() { if (box) box.hidden = true; }

  function show() {
    var words = wordsOf(field.value);
    list.textContent = "";
    if (words.length === 0) {
      status.textContent = "";
      close();
      return;
    }
    var hits = find(words);
    hits.forEach(function (t) {
      var item = document.createElement("li");
      var link = document.createElement("a");
      link.href = t.page + "#search=" + encodeURIComponent(words.join(" "));
      appendMarked(link, t.title, words);
      item.appendChild(link);
      var around = context(t, words);
      if (around !== "") {
        var span = document.createElement("span");
        span.className = "context";
        appendMarked(span, around, words);
        item.appendChild(span);
      }
      list.appendChild(item);
    });
    status.textContent = hits.length === 0 ? "No topic holds these words." :
      hits.length === 1 ? "1 topic" : hits.length + " topics";
    box.hidden = false;
  }

  if (form && field && list && status && box) {
    form.hidden = false;
    field.addEventListener("input", show);
    field.addEventListener("focus", function () { if (field.value.trim() !== "") show(); });
    form.addEventListener("submit", function (event) {
      event.preventDefault();
      show();
      var first = list.querySelector("a");
      if (first) window.location.href = first.href;
    });
    form.addEventListener("keydown", function (event) {
      var links = Array.prototype.slice.call(list.querySelectorAll("a"));
      var at = links.indexOf(document.activeElement);
      if (event.key === "Escape") {
        close();
        field.focus();
      } else if (event.key === "ArrowDown" && links.length > 0) {
        links[Math.min(at + 1, links.length - 1)].focus();
        event.preventDefault();
      } else if (event.key === "ArrowUp" && at >= 0) {
        (at === 0 ? field : links[at - 1]).focus();
        event.preventDefault();
      }
    });
    document.addEventListener("click", function (event) {
      if (!form.contains(event.target)) close();
    });
  }

  function typing(el) {
    if (!el) return false;
    var tag = el.tagName;
    return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || el.isContentEditable;
  }
  document.addEventListener("keydown", function (event) {
    if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey || typing(document.activeElement)) return;
    if (event.key === "/" && field && form && !form.hidden) {
      event.preventDefault();
      field.focus();
      field.select();
    } else if ((event.key === "ArrowLeft" || event.key === "ArrowRight") && !event.shiftKey) {
      var link = document.querySelector(event.key === "ArrowLeft" ? "a[rel=prev]" : "a[rel=next]");
      if (link) {
        event.preventDefault();
        window.location.href = link.href;
      }
    }
  });

  // The words a result led here with, marked in the topic until the reader
  // moves on: the address loses them, so that going back or reloading shows
  // the page plain.
  var hash = window.location.hash;
  var article = document.querySelector("article.topic");
  if (hash.indexOf("#search=") === 0 && article) {
    var words = [];
    try { words = wordsOf(decodeURIComponent(hash.slice(8))); } catch (e) { words = []; }
    if (words.length > 0) {
      var walker = document.createTreeWalker(article, NodeFilter.SHOW_TEXT);
      var texts = [];
      while (walker.nextNode()) texts.push(walker.currentNode);
      texts.forEach(function (node) {
        var low = node.nodeValue.toLowerCase();
        if (!words.some(function (w) { return low.indexOf(w) >= 0; })) return;
        var parts = document.createDocumentFragment();
        appendMarked(parts, node.nodeValue, words);
        node.parentNode.replaceChild(parts, node);
      });
      var first = article.querySelector("mark");
      if (first && first.getBoundingClientRect().top > window.innerHeight) first.scrollIntoView({ block: "center" });
      // A page kept for the back button comes back plain.
      window.addEventListener("pagehide", function () {
        Array.prototype.slice.call(article.querySelectorAll("mark")).forEach(function (m) {
          m.parentNode.replaceChild(document.createTextNode(m.textContent), m);
        });
        article.normalize();
      });
    }
    if (window.history && window.history.replaceState) {
      try { window.history.replaceState(null, "", window.location.pathname + window.location.search); } catch (e) { /* file:// may refuse */ }
    }
  }

  // On a wide screen the folded tree stands open as a sidebar: the
  // stylesheet shows it where it can, and this opens it for every browser
  // and for what reads the page as a tree of elements.
  var fold = document.querySelector("details.fold");
  if (fold && window.matchMedia && window.matchMedia("(min-width: 56rem)").matches) fold.open = true;
})();
)js";
    }

    // The titles, headings and texts the search looks in, in tree order. A
    // script rather than data a page fetches: browsers fetch nothing over
    // file://. Every string is JSON-escaped, and the file is never inlined
    // into a page, so no title can end a script element.
    QByteArray searchIndex() const {
        // The ordered kind keeps the keys as they are set below, so each row reads page, title,
        // heads, text.
        nlohmann::ordered_json topics = nlohmann::ordered_json::array();
        for (const TreeEntry& e : tree_.entries) {
            const GuideTopic& t = guide_.topics[e.topic];
            // Sections are joined into one string each for headings and text, because the script
            // ranks a match in a heading above one in the text.
            QString heads, text;
            for (const TopicSection& s : t.sections) {
                heads += ShownRow(s.heading) + QLatin1Char(' ');
                // A row break becomes a space, or the last word of one row would run into the
                // first of the next: "calm sea@@at dawn" is searched as "calm sea at dawn".
                text += ShownRow(s.paragraph).replace(QStringLiteral("@@"), QStringLiteral(" ")) + QLatin1Char(' ');
            }
            nlohmann::ordered_json row;
            // The script uses this as the link of a result, so it is the bare file name, relative
            // to the page that shows the result.
            row["page"] = pages_[e.topic].file.toStdString();
            row["title"] = pages_[e.topic].title.toStdString();
            // simplified() trims the ends and shrinks runs of white space to one space, including
            // the spaces added between sections.
            row["heads"] = heads.simplified().toStdString();
            row["text"] = text.simplified().toStdString();
            topics.push_back(row);
        }
        // JSON is also a valid script expression, so the dump can be assigned as it stands. The
        // variable's name is the one search.js reads.
        return QByteArray("// The titles, headings and texts the search looks in.\nwindow.KORVAL_TOPICS = ") +
               QByteArray::fromStdString(topics.dump(1)) + ";\n";
    }

    // Everything up to the end of the head element; callers add the body.
    QString head(const QString& title) const {
        // The title is plain text and is escaped here. Both values go in with one arg call, so a
        // title that itself holds "%1" is not filled in again. The empty data icon keeps browsers
        // from asking for a favicon file the site does not have.
        return QStringLiteral(
                   "<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n"
                   "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                   "<meta name=\"generator\" content=\"kvl\">\n<meta name=\"color-scheme\" content=\"light dark\">\n"
                   "<title>%2</title>\n<link rel=\"icon\" href=\"data:,\">\n<link rel=\"stylesheet\" href=\"style.css\">\n</head>\n")
            .arg(Esc(lang_), Esc(title));
    }

    // The search field, hidden until the script that searches shows it; its
    // results open in a list over the page.
    static QString searchForm() {
        // The script shows the form only if it finds all the parts by these ids; without script
        // the field stays hidden, as it could find nothing. The script also handles submitting and
        // opens the first result.
        return QStringLiteral(
            "<form id=\"search\" class=\"search\" role=\"search\" action=\"index.html\" hidden>\n"
            "<label for=\"search-words\">Search</label>\n"
            "<input id=\"search-words\" type=\"search\" name=\"words\" autocomplete=\"off\" "
            "aria-controls=\"search-box\" aria-keyshortcuts=\"/\">\n"
            "<div id=\"search-box\" class=\"results\" hidden>\n<p id=\"search-status\" role=\"status\"></p>\n"
            "<ul id=\"search-results\"></ul>\n</div>\n</form>\n");
    }

    // The order matters: search.js reads the topics as soon as it runs, so the index has to be
    // loaded before it. Both tags go at the end of the body because the script looks up the form
    // and the article at once, without waiting for the page to load.
    static QString scripts() {
        return QStringLiteral("<script src=\"search-index.js\"></script>\n<script src=\"search.js\"></script>\n");
    }

    // A box: the topic's title in its colour; "@" breaks the title's lines as
    // it does in the viewer, but for a first-level box, which runs downwards.
    QString box(int entry, int current) const {
        // Both parameters are entry indexes, not topic indexes. current is the entry whose page is
        // being written, or -1 on the index page, where no box is marked.
        const TreeEntry& e = tree_.entries[static_cast<std::size_t>(entry)];
        const GuideTopic& t = guide_.topics[e.topic];
        QString lines;
        if (t.level == 1) {
            lines = QStringLiteral("<span>%1</span>").arg(Esc(pages_[e.topic].title));
        } else {
            // Spaces at the end of the title are cut before ShownRow sees the field.
            std::string field = t.title;
            while (!field.empty() && field.back() == ' ') field.pop_back();
            const QStringList parts = ShownRow(field).split(QLatin1Char('@'));
            QStringList spans;
            for (const QString& p : parts) {
                // Empty pieces are skipped, so "Red@@boat" gives two lines and not a blank one
                // between them.
                if (!p.trimmed().isEmpty()) spans << QStringLiteral("<span>%1</span>").arg(Esc(p.trimmed()));
            }
            // A title with nothing left to show falls back to the topic's heading, so the link is
            // not empty. The space between the spans keeps the words apart where the stylesheet
            // does not set them on lines of their own.
            lines = spans.isEmpty() ? QStringLiteral("<span>%1</span>").arg(Esc(pages_[e.topic].title)) : spans.join(QLatin1Char(' '));
        }
        // All four values are filled in by one call, so percent signs in a title are left as they
        // are. The stylesheet marks the current box by its aria-current attribute, which screen
        // readers announce as well.
        return QStringLiteral("<a class=\"box %1\" href=\"%2\"%3>%4</a>")
            .arg(FillClass(t.fill), pages_[e.topic].file,
                 entry == current ? QStringLiteral(" aria-current=\"page\"") : QString(), lines);
    }

    // Writes the entries as list items and calls itself for their children, so the nesting of the
    // lists follows the tree. Only the outermost list gets a class; the stylesheet reaches the
    // inner ones through it or through the item's class.
    QString list(const std::vector<int>& entries, int current, const QString& listClass) const {
        QString html = listClass.isEmpty() ? QStringLiteral("<ul>\n") : QStringLiteral("<ul class=\"%1\">\n").arg(listClass);
        for (int entry : entries) {
            const TreeEntry& e = tree_.entries[static_cast<std::size_t>(entry)];
            const int level = guide_.topics[e.topic].level;
            // boxless is tested first, so such an entry gets "other" whatever its level. A level
            // that is neither 1 nor 2 is laid out as the third.
            const char* cls = e.boxless ? "other" : level == 1 ? "l1" : level == 2 ? "l2" : "l3";
            html += QStringLiteral("<li class=\"%1\">").arg(QLatin1String(cls)) + box(entry, current);
            // The children's list goes inside the item, after its box; the stylesheet lays the two
            // side by side.
            if (!e.children.empty()) html += QLatin1Char('\n') + list(e.children, current, QString());
            html += QStringLiteral("</li>\n");
        }
        return html + QStringLiteral("</ul>\n");
    }

    // The tree; on a topic page folded into a disclosure, which a wide
    // screen shows open as a sidebar.
    QString treeNav(int current, bool folded) const {
        // Only entries without a parent are gathered here, each list in tree order; list() reaches
        // the rest through their parents.
        std::vector<int> top, others;
        for (std::size_t e = 0; e < tree_.entries.size(); ++e) {
            const TreeEntry& entry = tree_.entries[e];
            // A child would otherwise appear twice, once under its parent and once at the top.
            if (entry.parent >= 0) continue;
            (entry.boxless ? others : top).push_back(static_cast<int>(e));
        }
        QString html = QStringLiteral("<nav class=\"column\" aria-label=\"Topics\">\n");
        // Written without the open attribute, so on a narrow screen the topic is not pushed down
        // by the whole tree.
        if (folded) html += QStringLiteral("<details class=\"fold\">\n<summary>All topics</summary>\n");
        if (tree_.entries.empty()) html += QStringLiteral("<p>This guide has no topics.</p>\n");
        if (!top.empty()) html += list(top, current, QStringLiteral("tree"));
        // Parentless entries marked boxless get a list and a heading of their own, so their pages
        // can still be reached from the tree.
        if (!others.empty()) {
            html += QStringLiteral("<h2 class=\"others-title\">Topics no box shows</h2>\n") +
                    list(others, current, QStringLiteral("others"));
        }
        if (folded) html += QStringLiteral("</details>\n");
        return html + QStringLiteral("</nav>\n");
    }

    // The start page: the guide's name, the search field and the unfolded tree. The -1 passed to
    // treeNav means that no entry is the current one.
    QString indexPage() const {
        QString html = head(name_) + QStringLiteral("<body>\n<a class=\"skip\" href=\"#main\">Skip to the topics</a>\n");
        html += QStringLiteral("<header class=\"top\"><h1>%1</h1>\n").arg(Esc(name_)) + searchForm() +
                QStringLiteral("</header>\n<main id=\"main\" tabindex=\"-1\" class=\"layout index\">\n") + treeNav(-1, false);
        // write() makes print.html under this same condition; the two must stay alike, or the link
        // leads nowhere.
        if (!tree_.entries.empty()) {
            html += QStringLiteral("<p class=\"print-link\"><a href=\"print.html\">The whole guide on one page, for printing</a></p>\n");
        }
        html += QStringLiteral("</main>\n");
        return html + scripts() + QStringLiteral("</body>\n</html>\n");
    }

    // Takes an entry index and goes through the entry to the topic's page, as parents and children
    // are stored as entries.
    QString link(int entry) const {
        const Page& p = pages_[tree_.entries[static_cast<std::size_t>(entry)].topic];
        return QStringLiteral("<a href=\"%1\">%2</a>").arg(p.file, Esc(p.title));
    }

    // The guide, then the topic's ancestors from the first level down, then
    // the topic itself.
    QString crumbs(int entry) const {
        std::vector<int> chain;
        // Climbs from parent to parent until -1 and puts each one in front, which turns the order
        // round. An entry with parent 4, whose parent is 0, gives the chain 0, 4.
        for (int at = tree_.entries[static_cast<std::size_t>(entry)].parent; at >= 0;
             at = tree_.entries[static_cast<std::size_t>(at)].parent) {
            chain.insert(chain.begin(), at);
        }
        QString html = QStringLiteral("<nav class=\"crumbs\" aria-label=\"Breadcrumbs\">\n<ol>\n<li><a href=\"index.html\">%1</a></li>\n")
                           .arg(Esc(name_));
        for (int at : chain) html += QStringLiteral("<li>") + link(at) + QStringLiteral("</li>\n");
        // The topic itself ends the list as plain text, since a link would only lead to the page
        // already open.
        html += QStringLiteral("<li aria-current=\"page\">%1</li>\n</ol>\n</nav>\n")
                    .arg(Esc(pages_[tree_.entries[static_cast<std::size_t>(entry)].topic].title));
        return html;
    }

    // Links to the previous and next topic in tree order; the one above the
    // topic carries rel, which the arrow keys follow.
    QString pager(int entry, bool top) const {
        // A page has two of these, and each gets its own label so that a screen reader can tell
        // the two landmarks apart.
        QString html = QStringLiteral("<nav class=\"pager%1\" aria-label=\"%2\">\n")
                           .arg(top ? QString() : QStringLiteral(" end"),
                                top ? QStringLiteral("Previous and next topic") : QStringLiteral("Previous and next topic, below"));
        // cls is both the class and the rel value: "prev" and "next" are what the script's
        // a[rel=prev] and a[rel=next] look for.
        auto one = [&](int at, const char* cls, const char* word) {
            const Page& p = pages_[tree_.entries[static_cast<std::size_t>(at)].topic];
            return QStringLiteral("<a class=\"%1\" href=\"%2\"%3>%4: %5</a>\n")
                .arg(QLatin1String(cls), p.file,
                     top ? QStringLiteral(" rel=\"%1\"").arg(QLatin1String(cls)) : QString(), QLatin1String(word),
                     Esc(p.title));
        };
        // The first entry gets no link back and the last none onward. Neighbours are taken from
        // the flat entry list, so the way leads from one branch of the tree into the next.
        if (entry > 0) html += one(entry - 1, "prev", "Previous");
        if (entry + 1 < static_cast<int>(tree_.entries.size())) html += one(entry + 1, "next", "Next");
        return html + QStringLiteral("</nav>\n");
    }

    // The topic's headings and text rows, headings at the level given.
    QString body(const GuideTopic& t, int headingLevel) const {
        // Used by topic pages with level 2, below their h1, and by the print page with level 3,
        // below each topic's h2.
        QString html;
        for (const TopicSection& s : t.sections) {
            const QString heading = ShownRow(s.heading).trimmed();
            // A blank heading is left out rather than written as an empty element. The level is
            // filled in first and the heading last, so a percent sign in the heading is not taken
            // for a place to fill.
            if (!heading.isEmpty()) html += QStringLiteral("<h%1>%2</h%1>\n").arg(headingLevel).arg(Esc(heading));
            // The paragraph's rows as the guide breaks them: "@@" starts a row.
            QStringList rows;
            // Each row is escaped on its own, before the line breaks are added, so that the breaks
            // themselves remain markup.
            for (const QString& row : ShownRow(s.paragraph).split(QStringLiteral("@@"))) rows << Esc(row.trimmed());
            while (!rows.isEmpty() && rows.last().isEmpty()) rows.removeLast();
            if (!rows.isEmpty()) html += QStringLiteral("<p>") + rows.join(QStringLiteral("<br>\n")) + QStringLiteral("</p>\n");
        }
        return html;
    }

    QString topicPage(const TreeEntry& e, const QString& picture) const {
        // The tree, the breadcrumbs and the pagers work with entry indexes, while the caller
        // passes the entry itself.
        const int entry = entryOf_[e.topic];
        const GuideTopic& t = guide_.topics[e.topic];
        const QString& title = pages_[e.topic].title;
        QString html = head(title + QStringLiteral(" \u2013 ") + name_);
        html += QStringLiteral("<body>\n<a class=\"skip\" href=\"#main\">Skip to the topic</a>\n");
        html += QStringLiteral("<header class=\"top\"><p class=\"guide\"><a href=\"index.html\">%1</a></p>\n").arg(Esc(name_)) +
                searchForm() + QStringLiteral("</header>\n");
        // The tree stands before the main part in the page, which makes it the left column of the
        // wide layout; the skip link leads past it.
        html += QStringLiteral("<div class=\"layout topics\">\n") + treeNav(entry, true);
        html += QStringLiteral("<main id=\"main\" tabindex=\"-1\">\n") + crumbs(entry) + pager(entry, true);
        // picture is finished HTML, or empty for a topic without one. It and the body are appended
        // after arg has run, so nothing in them is read as a place to fill.
        html += QStringLiteral("<article class=\"topic\">\n<h1>%1</h1>\n").arg(Esc(title)) + picture + body(t, 2);
        html += QStringLiteral("</article>\n");
        // Left out for an entry with neither parent nor children, where the list would be empty.
        if (e.parent >= 0 || !e.children.empty()) {
            html += QStringLiteral("<nav class=\"related\" aria-label=\"Around this topic\">\n<ul>\n");
            if (e.parent >= 0) html += QStringLiteral("<li>Part of: %1</li>\n").arg(link(e.parent));
            if (!e.children.empty()) {
                QStringList children;
                // Only direct children are linked; topics deeper down are reached from the
                // children's own pages.
                for (int c : e.children) children << link(c);
                html += QStringLiteral("<li>Topics under it: %1</li>\n").arg(children.join(QStringLiteral(", ")));
            }
            html += QStringLiteral("</ul>\n</nav>\n");
        }
        // The lower pager carries no rel, so the arrow keys have one link for each direction.
        html += pager(entry, false) + QStringLiteral("</main>\n</div>\n");
        return html + scripts() + QStringLiteral("</body>\n</html>\n");
    }

    // The whole guide on one page in tree order, for printing: every topic
    // with its title, picture and text, each on a page of its own.
    QString printPage() const {
        // This page has no search field and loads no script. It relies on figures_ being complete,
        // so it is built after the topic pages.
        QString html = head(name_ + QStringLiteral(" \u2013 the whole guide"));
        html += QStringLiteral("<body>\n<main class=\"layout whole\">\n<h1>%1</h1>\n").arg(Esc(name_));
        html += QStringLiteral("<p class=\"print-link\"><a href=\"index.html\">Back to the topics</a></p>\n");
        for (std::size_t at = 0; at < tree_.entries.size(); ++at) {
            const std::size_t topic = tree_.entries[at].topic;
            // Each picture once, at the column's width, which prints sharp
            // enough; those below the first load as the reader scrolls to
            // them (browsers load them all before printing), so that a phone
            // opening the page does not fetch the guide's every picture.
            QString figure = figures_[topic];
            // Works on a copy, so the topic's own figure keeps its choice of files. A title in the
            // alt text cannot match the pattern, because Esc has turned its quotes into entities.
            figure.remove(QRegularExpression(QStringLiteral(" (srcset|sizes)=\"[^\"]*\"")));
            // Only the tag itself matches, since Esc replaces the opening angle bracket in titles.
            // A topic without a picture has an empty figure, which passes through unchanged.
            figure.replace(QStringLiteral("<img "), at > 0 ? QStringLiteral("<img loading=\"lazy\" ")
                                                           : QStringLiteral("<img fetchpriority=\"high\" "));
            // The id is the page's file name without the five characters of ".html", so it is as
            // distinct as the file names are: topic-5-2.html gives topic-5-2.
            html += QStringLiteral("<article class=\"topic\" id=\"%1\">\n<h2>%2</h2>\n")
                        .arg(pages_[topic].file.chopped(5), Esc(pages_[topic].title)) +
                    figure + body(guide_.topics[topic], 3) + QStringLiteral("</article>\n");
        }
        return html + QStringLiteral("</main>\n</body>\n</html>\n");
    }

    // The topic's picture as files of the site, and the figure that shows it.
    bool pictureHtml(std::size_t topic, QString& html, std::string& error) {
        // Fills html with the figure, or leaves it empty. A picture that cannot be loaded costs a
        // warning and the export goes on; false is returned only when encoding or writing a file
        // fails.
        const GuideTopic& t = guide_.topics[topic];
        html.clear();
        if (t.picture.empty()) return true;
        // Looked up by the stored name, so a picture that several topics use is loaded and written
        // once and shared by their pages.
        auto known = pictures_.find(t.picture);
        if (known == pictures_.end()) {
            std::string why;
            // The size passed is 2 * 1200 = 2400 wide. Nothing further down narrows the wider
            // file, so its limit rests on this call.
            const QImage img = LoadTopicPicture(guide_.path, t.picture, QSize(2 * kColumn, 16384), &why, guide_.lookup);
            SitePicture pic;
            pic.why = why;
            if (!img.isNull()) {
                // JPEG sources are written as JPEG again and all others as PNG.
                const bool jpeg = IsJpegName(t.picture);
                const QString ext = jpeg ? QStringLiteral(".jpg") : QStringLiteral(".png");
                // A stem of its own whose file names, the twice as dense one's
                // included, no other picture of the site has taken.
                const bool wide = img.width() > kColumn;
                // A wide boat.png takes boat.png and boat-2x.png. A second picture stored as
                // boat-2x.png then finds its name in files_ and becomes boat-2x-2.png. Without the
                // check the two would collide, and Put would fail on the existing file.
                auto taken = [&](const QString& stem) {
                    return stems_.count(stem) != 0 || files_.count(stem + ext) != 0 ||
                           (wide && files_.count(stem + QStringLiteral("-2x") + ext) != 0);
                };
                QString stem = PictureStem(t.picture);
                // Counts up from 2 until a stem is free. Stems are compared without their
                // extension, so boat.jpg after boat.png becomes boat-2.jpg although the file names
                // would differ.
                for (int n = 2; taken(stem); ++n) stem = PictureStem(t.picture) + QStringLiteral("-%1").arg(n);
                stems_.insert(stem);
                // The names are reserved together, so a later picture cannot take the "-2x" name
                // of this one.
                files_.insert(stem + ext);
                if (wide) files_.insert(stem + QStringLiteral("-2x") + ext);
                // Scaling keeps the proportions: 2000 by 1000 becomes 1200 by 600. A picture no
                // wider than the column is kept at its size and not enlarged.
                const QImage one = wide ? img.scaledToWidth(kColumn, Qt::SmoothTransformation) : img;
                QByteArray bytes;
                // Set before encoding, because the error messages name the picture by it.
                pic.file = QStringLiteral("pictures/") + stem + ext;
                if (!Encode(one, jpeg, bytes)) {
                    error = shown_ + "/" + pic.file.toStdString() + ": the picture cannot be encoded";
                    return false;
                }
                if (!put(pic.file.toStdString(), bytes, error)) return false;
                // The second file holds the image as it was loaded, at up to twice the column's
                // width; it need not be exactly twice.
                if (wide) {
                    pic.file2x = QStringLiteral("pictures/") + stem + QStringLiteral("-2x") + ext;
                    // Emptied so that nothing of the narrower file's bytes can remain behind the
                    // new ones.
                    bytes.clear();
                    if (!Encode(img, jpeg, bytes)) {
                        error = shown_ + "/" + pic.file2x.toStdString() + ": the picture cannot be encoded";
                        return false;
                    }
                    if (!put(pic.file2x.toStdString(), bytes, error)) return false;
                }
                pic.width = one.width();
                pic.height = one.height();
                pic.width2x = img.width();
            }
            // Failures are remembered as well, with an empty file and their reason, so a missing
            // picture is not looked for again for each topic that names it.
            known = pictures_.emplace(t.picture, pic).first;
        }
        const SitePicture& pic = known->second;
        // Comes after the lookup, so each topic that names the missing picture gets a warning with
        // its own number. html is still empty from the start of the method.
        if (pic.file.isEmpty()) {
            warnings_.push_back(guide_.path + ": topic " + std::to_string(t.id) + ": picture " + t.picture + " " +
                                pic.why + "; its page has no picture");
            return true;
        }
        // The wider file only where the picture's place on the screen, in
        // device pixels, is wider than the column's file: the text column on
        // a wide screen, the screen's width less its margins on a narrow one.
        const QString srcset = pic.file2x.isEmpty() ? QString()
                               : QStringLiteral(" srcset=\"%1 %2w, %3 %4w\" sizes=\"(min-width: 56rem) 36rem, calc(100vw - 2rem)\"")
                                     .arg(pic.file)
                                     .arg(pic.width)
                                     .arg(pic.file2x)
                                     .arg(pic.width2x);
        // The browser picks between the files by width. At 16 pixels to the rem, the 36rem column
        // is 576 CSS pixels: a screen of density 2 needs 1152 and takes the 1200 file, density 3
        // needs 1728 and takes the wider one. The title is filled in last, so a percent sign in it
        // stays as it is.
        html = QStringLiteral("<figure><img src=\"%1\"%2 width=\"%3\" height=\"%4\" alt=\"%5\"></figure>\n")
                   .arg(pic.file, srcset)
                   .arg(pic.width)
                   .arg(pic.height)
                   .arg(Esc(pages_[topic].title));
        return true;
    }

    // Writes a file and notes it for the marker only after that has succeeded. The marker itself
    // goes through Put directly, so it does not list itself. Files have to go through here, or the
    // marker will not know them.
    bool put(const std::string& name, const QByteArray& bytes, std::string& error) {
        if (!Put(dir_, shown_, name, bytes, error)) return false;
        written_.emplace_back(name, bytes);
        return true;
    }

    // Not a copy: the guide has to stay alive and unchanged while the writer is in use, because
    // the page names and the tree index into its topics.
    const GuideContent& guide_;
    // Its entries are in the order the pager and the print page follow; parent and children are
    // indexes into the same list, with a negative parent at the top.
    TopicTree tree_;
    std::string dir_;    // where the files are written
    std::string shown_;  // the folder as the user named it, for messages
    QString lang_;
    // Plain text; the methods escape it where they write it.
    QString name_;
    // The caller's list, which pictureHtml adds to.
    std::vector<std::string>& warnings_;
    // By topic index, not by tree entry.
    std::vector<Page> pages_;
    // By topic index; holds the topic's place in tree_.entries.
    std::vector<int> entryOf_;
    // Holds failed pictures too, so a name in the map does not mean that a file exists.
    std::map<std::string, SitePicture> pictures_;  // by the name the guide stores
    // Without extension and folder, as pictureHtml chose them.
    std::set<QString> stems_;
    std::set<QString> files_;  // picture file names taken
    std::vector<QString> figures_;  // each topic's figure on its page, by topic
    // In the order written, each file with its full content, which therefore stays in memory until
    // the marker is made from it.
    std::vector<std::pair<std::string, QByteArray>> written_;
};

}  // namespace

// The way into this code. dir has to exist and must not yet hold the site's files, as nothing is
// overwritten. On false, error tells what failed and dir may hold part of a site; warnings can be
// filled even on success, for topics whose picture could not be loaded.
bool WriteSite(const GuideContent& guide, const std::string& dir, const std::string& shown, const std::string& lang,
               std::vector<std::string>& warnings, std::string& error) {
    SiteWriter writer(guide, dir, shown, lang, warnings);
    return writer.write(error);
}
