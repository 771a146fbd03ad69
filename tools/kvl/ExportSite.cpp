// kvl export: the static web site. Plain HTML pages, one stylesheet, a search
// index as a script (browsers do not fetch files over file://) and a few lines
// of script that search it; the same bytes for the same guide.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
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

QString Esc(const QString& s) { return s.toHtmlEscaped(); }

QString Hex(QRgb c) { return QString::asprintf("%02x%02x%02x", qRed(c), qGreen(c), qBlue(c)); }

// Relative luminance and contrast as the web's accessibility rules define them.
double Luminance(QRgb c) {
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// The title's ink on a box: black as the viewer writes it, or white where black
// would be hard to read on the fill.
QString Ink(QRgb fill) {
    const double l = Luminance(fill);
    const double black = (l + 0.05) / 0.05;
    const double white = 1.05 / (l + 0.05);
    return black >= white ? QStringLiteral("#000") : QStringLiteral("#fff");
}

QString FillClass(QRgb fill) { return QStringLiteral("f-") + Hex(fill); }

// Writes a new file name in dir; errors name it as shown/name, the place
// the user asked for, not the temporary folder it is written in.
bool Put(const std::string& dir, const std::string& shown, const std::string& name, const QByteArray& bytes,
         std::string& error) {
    if (ExportInterrupted()) {
        error = "interrupted";
        return false;
    }
    const std::string path = dir + "/" + name;
    const std::string shownPath = shown + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        error = shownPath + ": " + std::strerror(errno);
        return false;
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = shownPath + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        done += n;
    }
    if (::close(fd) != 0) {
        error = shownPath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// The pictures of the site: one or two files per picture a guide names.
struct SitePicture {
    QString file, file2x;
    std::string why;  // why there is none
    int width = 0, height = 0;
};

// A file name for a picture: its stored name's last part, in lower case,
// letters, digits, "-" and "_" only.
QString PictureStem(const std::string& stored) {
    std::string name = stored;
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    QString stem;
    for (unsigned char c : name) {
        const bool keep = std::isalnum(c) != 0 || c == '-' || c == '_';
        stem += keep && c < 0x80 ? QChar::fromLatin1(static_cast<char>(std::tolower(c))) : QLatin1Char('-');
    }
    return stem.isEmpty() ? QStringLiteral("picture") : stem;
}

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
    const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
    QImage out(rgb.size(), QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        std::memcpy(out.scanLine(y), rgb.constScanLine(y), static_cast<std::size_t>(rgb.width()) * 4);
    }
    out.setDotsPerMeterX(3780);
    out.setDotsPerMeterY(3780);
    return out;
}

bool Encode(const QImage& img, bool jpeg, QByteArray& bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return PixelsOnly(img).save(&buffer, jpeg ? "JPEG" : "PNG", jpeg ? 88 : -1);
}

struct Page {
    QString file;
    QString title;
};

class SiteWriter {
public:
    SiteWriter(const GuideContent& guide, const std::string& dir, const std::string& shown, const std::string& lang,
               std::vector<std::string>& warnings)
        : guide_(guide), tree_(BuildTree(guide)), dir_(dir), shown_(shown), lang_(QString::fromStdString(lang)),
          name_(GuideName(guide)), warnings_(warnings) {
        // Page names: topic-N.html by topic number; a number that stands twice
        // gives its later topics topic-N-2.html and on.
        std::map<int, int> seen;
        pages_.resize(guide.topics.size());
        for (std::size_t i = 0; i < guide.topics.size(); ++i) {
            const int id = guide.topics[i].id;
            const int n = ++seen[id];
            pages_[i].file = n == 1 ? QStringLiteral("topic-%1.html").arg(id) : QStringLiteral("topic-%1-%2.html").arg(id).arg(n);
            pages_[i].title = ShownTitle(guide.topics[i].title);
            if (pages_[i].title.isEmpty()) pages_[i].title = QStringLiteral("Topic %1").arg(id);
        }
        entryOf_.assign(guide.topics.size(), -1);
        for (std::size_t e = 0; e < tree_.entries.size(); ++e) entryOf_[tree_.entries[e].topic] = static_cast<int>(e);
    }

    bool write(std::string& error) {
        if (::mkdir((dir_ + "/pictures").c_str(), 0777) != 0) {
            error = shown_ + "/pictures: " + std::strerror(errno);
            return false;
        }
        written_.emplace_back("pictures/", QByteArray());
        if (!put("style.css", styleSheet().toUtf8(), error)) return false;
        if (!put("search.js", searchScript(), error)) return false;
        if (!put("search-index.js", searchIndex(), error)) return false;
        if (!put("index.html", indexPage().toUtf8(), error)) return false;
        for (const TreeEntry& e : tree_.entries) {
            QString picture;
            if (!pictureHtml(e.topic, picture, error)) return false;
            if (!put(pages_[e.topic].file.toStdString(), topicPage(e, picture).toUtf8(), error)) return false;
        }
        // Last, the list of what was written: the next export --force
        // replaces the folder only while it holds these files unchanged.
        return Put(dir_, shown_, kSiteMarker, SiteMarker(written_), error);
    }

private:
    QString styleSheet() const {
        QString css = QStringLiteral(R"(/* The look of the viewer's box column: coloured boxes with black borders. */
*, *::before, *::after { box-sizing: border-box; }
html { -webkit-text-size-adjust: 100%; text-size-adjust: 100%; }
body { margin: 0; font: 1rem/1.5 "DejaVu Sans", "Verdana", system-ui, sans-serif; color: #111; background: #fff; }
a { color: #0645ad; }
a:focus-visible, input:focus-visible, button:focus-visible { outline: 3px solid #000; outline-offset: 2px; }
.skip { position: absolute; left: -10000px; top: 0; background: #fff; padding: .5rem; }
.skip:focus { left: .5rem; z-index: 2; }
.top { display: flex; flex-wrap: wrap; align-items: center; gap: .5rem 1.5rem; padding: .5rem 1rem; border-bottom: 1px solid #000; }
.top h1, .top .guide { margin: 0; font-size: 1.25rem; font-weight: bold; }
.layout { display: grid; grid-template-columns: minmax(0, 1fr) minmax(0, 2fr); gap: 1.5rem; padding: 1rem; }
.layout.index { grid-template-columns: minmax(0, 1fr); max-width: 60rem; }
@media (max-width: 48rem) { .layout { grid-template-columns: minmax(0, 1fr); } }
main, nav { min-width: 0; }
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
.box:focus-visible { z-index: 1; outline: 3px solid #000; outline-offset: 0; box-shadow: inset 0 0 0 3px #fff, inset 0 0 0 5px #000; }
.others { margin-top: .5rem; }
h2.others-title { font-size: 1rem; margin: 1rem 0 .25rem; }
.topic h1 { margin: 0 0 .75rem; font-size: 1.6rem; line-height: 1.25; }
.topic h2 { margin: 1rem 0 .25rem; font-size: 1.1rem; }
.topic p { margin: 0 0 1rem; overflow-wrap: anywhere; }
figure { margin: 0 0 1rem; }
img { display: block; max-width: 100%; height: auto; }
.related ul { list-style: none; padding: 0; margin: 1rem 0 0; border-top: 1px solid #000; padding-top: .5rem; }
.related li { margin: .25rem 0; }
.search.index { padding: 0 1rem 1rem; max-width: 60rem; }
.top .search { flex: 1 1 20rem; }
.top .search p:empty, .top .search ul:empty { display: none; }
.search label { display: block; font-weight: bold; }
.search input { font: inherit; width: 20rem; max-width: 100%; padding: .25rem; border: 1px solid #000; }
.search button { font: inherit; padding: .25rem .75rem; border: 1px solid #000; background: #eee; color: #000; }
.search ul { padding-left: 1.25rem; }
.search .context { display: block; color: #333; font-size: .9rem; overflow-wrap: anywhere; }
/* The pane's colours, one class each. */
)");
        std::set<QRgb> fills;
        for (const GuideTopic& t : guide_.topics) fills.insert(t.fill);
        for (QRgb f : fills) {
            css += QStringLiteral(".%1 { background: #%2; color: %3; }\n").arg(FillClass(f), Hex(f), Ink(f));
        }
        return css;
    }

    static QByteArray searchScript() {
        return R"(// Finds the topics whose title or text hold every word typed, in any case.
(function () {
  "use strict";
  var topics = window.KORVAL_TOPICS || [];
  var form = document.getElementById("search");
  if (!form) return;
  var field = document.getElementById("search-words");
  var list = document.getElementById("search-results");
  var status = document.getElementById("search-status");
  topics.forEach(function (t) { t.low = (t.title + "\n" + t.text).toLowerCase(); });
  form.hidden = false;
  function find(text) {
    var words = text.toLowerCase().split(/\s+/).filter(function (w) { return w.length > 0; });
    if (words.length === 0) return [];
    return topics.filter(function (t) {
      return words.every(function (w) { return t.low.indexOf(w) >= 0; });
    });
  }
  function show() {
    var hits = find(field.value);
    list.textContent = "";
    hits.forEach(function (t) {
      var item = document.createElement("li");
      var link = document.createElement("a");
      link.href = t.page;
      link.textContent = t.title;
      item.appendChild(link);
      var words = field.value.trim().toLowerCase().split(/\s+/);
      var at = t.text.toLowerCase().indexOf(words[0]);
      if (at >= 0) {
        var context = document.createElement("span");
        context.className = "context";
        var from = Math.max(0, at - 30);
        context.textContent = (from > 0 ? "\u2026" : "") + t.text.substr(from, 90) + "\u2026";
        item.appendChild(context);
      }
      list.appendChild(item);
    });
    status.textContent = field.value.trim() === "" ? "" :
      hits.length === 0 ? "No topic holds these words." :
      hits.length === 1 ? "1 topic" : hits.length + " topics";
  }
  field.addEventListener("input", show);
  form.addEventListener("submit", function (event) {
    event.preventDefault();
    var hits = find(field.value);
    if (hits.length > 0) window.location.href = hits[0].page; else show();
  });
})();
)";
    }

    QByteArray searchIndex() const {
        nlohmann::ordered_json topics = nlohmann::ordered_json::array();
        for (const TreeEntry& e : tree_.entries) {
            const GuideTopic& t = guide_.topics[e.topic];
            QString text;
            for (const TopicSection& s : t.sections) {
                text += ShownRow(s.heading) + QLatin1Char(' ') + ShownRow(s.paragraph).replace(QStringLiteral("@@"), QStringLiteral(" ")) + QLatin1Char(' ');
            }
            nlohmann::ordered_json row;
            row["page"] = pages_[e.topic].file.toStdString();
            row["title"] = pages_[e.topic].title.toStdString();
            row["text"] = text.simplified().toStdString();
            topics.push_back(row);
        }
        return QByteArray("// The titles and texts the search looks in.\nwindow.KORVAL_TOPICS = ") +
               QByteArray::fromStdString(topics.dump(1)) + ";\n";
    }

    QString head(const QString& title) const {
        return QStringLiteral(
                   "<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n"
                   "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                   "<meta name=\"generator\" content=\"kvl\">\n<title>%2</title>\n"
                   "<link rel=\"stylesheet\" href=\"style.css\">\n</head>\n")
            .arg(Esc(lang_), Esc(title));
    }

    static QString searchForm(const char* extraClass) {
        return QStringLiteral(
                   "<form id=\"search\" class=\"search%1\" role=\"search\" action=\"index.html\" hidden>\n"
                   "<label for=\"search-words\">Search the topics</label>\n"
                   "<input id=\"search-words\" type=\"search\" name=\"words\" autocomplete=\"off\">\n"
                   "<button type=\"submit\">Go to the first</button>\n"
                   "<p id=\"search-status\" role=\"status\"></p>\n<ul id=\"search-results\"></ul>\n</form>\n")
            .arg(QLatin1String(extraClass));
    }

    static QString scripts() {
        return QStringLiteral("<script src=\"search-index.js\"></script>\n<script src=\"search.js\"></script>\n");
    }

    // A box: the topic's title in its colour; "@" breaks the title's lines as
    // it does in the viewer, but for a first-level box, which runs downwards.
    QString box(int entry, int current) const {
        const TreeEntry& e = tree_.entries[static_cast<std::size_t>(entry)];
        const GuideTopic& t = guide_.topics[e.topic];
        QString lines;
        if (t.level == 1) {
            lines = QStringLiteral("<span>%1</span>").arg(Esc(pages_[e.topic].title));
        } else {
            std::string field = t.title;
            while (!field.empty() && field.back() == ' ') field.pop_back();
            const QStringList parts = ShownRow(field).split(QLatin1Char('@'));
            QStringList spans;
            for (const QString& p : parts) {
                if (!p.trimmed().isEmpty()) spans << QStringLiteral("<span>%1</span>").arg(Esc(p.trimmed()));
            }
            lines = spans.isEmpty() ? QStringLiteral("<span>%1</span>").arg(Esc(pages_[e.topic].title)) : spans.join(QLatin1Char(' '));
        }
        return QStringLiteral("<a class=\"box %1\" href=\"%2\"%3>%4</a>")
            .arg(FillClass(t.fill), pages_[e.topic].file,
                 entry == current ? QStringLiteral(" aria-current=\"page\"") : QString(), lines);
    }

    QString list(const std::vector<int>& entries, int current, const QString& listClass) const {
        QString html = listClass.isEmpty() ? QStringLiteral("<ul>\n") : QStringLiteral("<ul class=\"%1\">\n").arg(listClass);
        for (int entry : entries) {
            const TreeEntry& e = tree_.entries[static_cast<std::size_t>(entry)];
            const int level = guide_.topics[e.topic].level;
            const char* cls = e.boxless ? "other" : level == 1 ? "l1" : level == 2 ? "l2" : "l3";
            html += QStringLiteral("<li class=\"%1\">").arg(QLatin1String(cls)) + box(entry, current);
            if (!e.children.empty()) html += QLatin1Char('\n') + list(e.children, current, QString());
            html += QStringLiteral("</li>\n");
        }
        return html + QStringLiteral("</ul>\n");
    }

    QString treeNav(int current) const {
        std::vector<int> top, others;
        for (std::size_t e = 0; e < tree_.entries.size(); ++e) {
            const TreeEntry& entry = tree_.entries[e];
            if (entry.parent >= 0) continue;
            (entry.boxless ? others : top).push_back(static_cast<int>(e));
        }
        QString html = QStringLiteral("<nav class=\"column\" aria-label=\"Topics\">\n");
        if (tree_.entries.empty()) html += QStringLiteral("<p>This guide has no topics.</p>\n");
        if (!top.empty()) html += list(top, current, QStringLiteral("tree"));
        if (!others.empty()) {
            html += QStringLiteral("<h2 class=\"others-title\">Topics no box shows</h2>\n") +
                    list(others, current, QStringLiteral("others"));
        }
        return html + QStringLiteral("</nav>\n");
    }

    QString indexPage() const {
        return head(name_) + QStringLiteral("<body>\n<header class=\"top\"><h1>%1</h1></header>\n").arg(Esc(name_)) +
               QStringLiteral("<main class=\"layout index\">\n") + treeNav(-1) + QStringLiteral("</main>\n") +
               searchForm(" index") + scripts() + QStringLiteral("</body>\n</html>\n");
    }

    QString link(int entry) const {
        const Page& p = pages_[tree_.entries[static_cast<std::size_t>(entry)].topic];
        return QStringLiteral("<a href=\"%1\">%2</a>").arg(p.file, Esc(p.title));
    }

    QString topicPage(const TreeEntry& e, const QString& picture) const {
        const int entry = entryOf_[e.topic];
        const GuideTopic& t = guide_.topics[e.topic];
        const QString& title = pages_[e.topic].title;
        QString html = head(title + QStringLiteral(" \u2013 ") + name_);
        html += QStringLiteral("<body>\n<a class=\"skip\" href=\"#main\">Skip to the topic</a>\n");
        html += QStringLiteral("<header class=\"top\"><p class=\"guide\"><a href=\"index.html\">%1</a></p>\n").arg(Esc(name_)) +
                searchForm("") + QStringLiteral("</header>\n");
        html += QStringLiteral("<div class=\"layout\">\n") + treeNav(entry);
        html += QStringLiteral("<main id=\"main\" tabindex=\"-1\">\n<article class=\"topic\">\n<h1>%1</h1>\n").arg(Esc(title));
        html += picture;
        for (const TopicSection& s : t.sections) {
            const QString heading = ShownRow(s.heading).trimmed();
            if (!heading.isEmpty()) html += QStringLiteral("<h2>%1</h2>\n").arg(Esc(heading));
            // The paragraph's rows as the guide breaks them: "@@" starts a row.
            QStringList rows;
            for (const QString& row : ShownRow(s.paragraph).split(QStringLiteral("@@"))) rows << Esc(row.trimmed());
            while (!rows.isEmpty() && rows.last().isEmpty()) rows.removeLast();
            if (!rows.isEmpty()) html += QStringLiteral("<p>") + rows.join(QStringLiteral("<br>\n")) + QStringLiteral("</p>\n");
        }
        html += QStringLiteral("</article>\n<nav class=\"related\" aria-label=\"Around this topic\">\n<ul>\n");
        if (e.parent >= 0) html += QStringLiteral("<li>Part of: %1</li>\n").arg(link(e.parent));
        if (!e.children.empty()) {
            QStringList children;
            for (int c : e.children) children << link(c);
            html += QStringLiteral("<li>Topics under it: %1</li>\n").arg(children.join(QStringLiteral(", ")));
        }
        if (entry > 0) html += QStringLiteral("<li>Previous: %1</li>\n").arg(link(entry - 1));
        if (entry + 1 < static_cast<int>(tree_.entries.size())) html += QStringLiteral("<li>Next: %1</li>\n").arg(link(entry + 1));
        html += QStringLiteral("<li><a href=\"index.html\">All topics</a></li>\n</ul>\n</nav>\n</main>\n</div>\n");
        return html + scripts() + QStringLiteral("</body>\n</html>\n");
    }

    // The topic's picture as files of the site, and the figure that shows it.
    bool pictureHtml(std::size_t topic, QString& html, std::string& error) {
        const GuideTopic& t = guide_.topics[topic];
        html.clear();
        if (t.picture.empty()) return true;
        auto known = pictures_.find(t.picture);
        if (known == pictures_.end()) {
            std::string why;
            const QImage img = LoadTopicPicture(guide_.path, t.picture, QSize(2 * kColumn, 16384), &why, guide_.lookup);
            SitePicture pic;
            pic.why = why;
            if (!img.isNull()) {
                const bool jpeg = IsJpegName(t.picture);
                const QString ext = jpeg ? QStringLiteral(".jpg") : QStringLiteral(".png");
                // A stem of its own whose file names, the twice as dense one's
                // included, no other picture of the site has taken.
                const bool wide = img.width() > kColumn;
                auto taken = [&](const QString& stem) {
                    return stems_.count(stem) != 0 || files_.count(stem + ext) != 0 ||
                           (wide && files_.count(stem + QStringLiteral("-2x") + ext) != 0);
                };
                QString stem = PictureStem(t.picture);
                for (int n = 2; taken(stem); ++n) stem = PictureStem(t.picture) + QStringLiteral("-%1").arg(n);
                stems_.insert(stem);
                files_.insert(stem + ext);
                if (wide) files_.insert(stem + QStringLiteral("-2x") + ext);
                const QImage one = wide ? img.scaledToWidth(kColumn, Qt::SmoothTransformation) : img;
                QByteArray bytes;
                pic.file = QStringLiteral("pictures/") + stem + ext;
                if (!Encode(one, jpeg, bytes)) {
                    error = shown_ + "/" + pic.file.toStdString() + ": the picture cannot be encoded";
                    return false;
                }
                if (!put(pic.file.toStdString(), bytes, error)) return false;
                if (wide) {
                    pic.file2x = QStringLiteral("pictures/") + stem + QStringLiteral("-2x") + ext;
                    bytes.clear();
                    if (!Encode(img, jpeg, bytes)) {
                        error = shown_ + "/" + pic.file2x.toStdString() + ": the picture cannot be encoded";
                        return false;
                    }
                    if (!put(pic.file2x.toStdString(), bytes, error)) return false;
                }
                pic.width = one.width();
                pic.height = one.height();
            }
            known = pictures_.emplace(t.picture, pic).first;
        }
        const SitePicture& pic = known->second;
        if (pic.file.isEmpty()) {
            warnings_.push_back(guide_.path + ": topic " + std::to_string(t.id) + ": picture " + t.picture + " " +
                                pic.why + "; its page has no picture");
            return true;
        }
        const QString srcset = pic.file2x.isEmpty() ? QString()
                               : QStringLiteral(" srcset=\"%1 1x, %2 2x\"").arg(pic.file, pic.file2x);
        html = QStringLiteral("<figure><img src=\"%1\"%2 width=\"%3\" height=\"%4\" alt=\"%5\"></figure>\n")
                   .arg(pic.file, srcset)
                   .arg(pic.width)
                   .arg(pic.height)
                   .arg(Esc(pages_[topic].title));
        return true;
    }

    bool put(const std::string& name, const QByteArray& bytes, std::string& error) {
        if (!Put(dir_, shown_, name, bytes, error)) return false;
        written_.emplace_back(name, bytes);
        return true;
    }

    const GuideContent& guide_;
    TopicTree tree_;
    std::string dir_;    // where the files are written
    std::string shown_;  // the folder as the user named it, for messages
    QString lang_;
    QString name_;
    std::vector<std::string>& warnings_;
    std::vector<Page> pages_;
    std::vector<int> entryOf_;
    std::map<std::string, SitePicture> pictures_;  // by the name the guide stores
    std::set<QString> stems_;
    std::set<QString> files_;  // picture file names taken
    std::vector<std::pair<std::string, QByteArray>> written_;
};

}  // namespace

bool WriteSite(const GuideContent& guide, const std::string& dir, const std::string& shown, const std::string& lang,
               std::vector<std::string>& warnings, std::string& error) {
    SiteWriter writer(guide, dir, shown, lang, warnings);
    return writer.write(error);
}
