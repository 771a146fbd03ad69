// kvl export --pdf: the guide as a book, through Qt's PDF writer. A cover with
// the box column drawn as the viewer draws it, the contents with page numbers,
// then every topic in tree order on pages of its own, printed by the same
// renderer as the viewer's Print; bookmarks follow the topic tree.
#include <QBuffer>
#include <map>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "view/GuideView.h"
#include "print/TopicPrint.h"
#include "toolkit/Fonts.h"
#include "toolkit/zApp.h"
#include "tools/kvl/Export.h"

namespace {

// The pane the cover's column is laid out for: kvl render's default window.
constexpr int kPaneWidth = 1024;
constexpr int kPaneHeight = 768;

struct CoverBox {
    int l, r, t, b;
    QRgb fill;
    bool highlighted;
    std::string title;  // the stored title field
};

struct Column {
    int width = 0, height = 0, left = 0;
    std::vector<CoverBox> boxes;
};

// The box column laid out by the viewer's own layout code for a pane of
// kvl render's default size, with the third strip of the first second-level
// topic that has children open, as when the pointer rests on that box. The
// guide is read into a view with no window.
Column LayOutColumn(const GuideContent& guide) {
    Column column;
    GuideView view;
    std::string error;
    if (!ReadGuideView(guide.path, view, error)) return column;
    view.SetRegions(zRect{0, 0, kPaneWidth, kPaneHeight});
    view.LayOutBoxes();
    const int open = view.OpenFirstStrip();
    auto take = [&](const Box& b, bool highlighted) {
        const zColor c = BoxFillRgb(b.BoxColor);
        column.boxes.push_back({b.BoxXl, b.BoxXr, b.BoxYt, b.BoxYb, qRgb(c.red, c.green, c.blue), highlighted,
                                b.BoxTitle != nullptr ? b.BoxTitle : ""});
    };
    for (int i = 1; i <= view.NumBoxesTop; ++i) take(view.BoxesTop[i], i == open);
    for (int i = 1; i <= view.NumBoxesLevel3; ++i) take(view.BoxesLevel3[i], false);
    column.width = static_cast<int>(view.TrangXr - view.TrangXl);
    column.height = static_cast<int>(view.TrangYb - view.TrangYt);
    column.left = static_cast<int>(view.TrangXl);
    return column;
}

// One title as the viewer writes it into its box: a box at the column's left
// edge takes its letters in upper case, one a line, from 45 pixels down;
// others take lines split at "@", 15 pixels apart. All but the title field's
// last two characters are written (a vertical title: all but its last).
void DrawTitle(QPainter& p, const CoverBox& box, int columnLeft) {
    QFont font = SystemFont();
    font.setStyleStrategy(QFont::PreferNoShaping);
    const QFontMetricsF fm(font);
    p.setFont(font);
    const std::string& title = box.title;
    const int n = static_cast<int>(title.size()) - 2;
    auto text = [&](double x, double y, const std::string& bytes) {
        if (!bytes.empty()) p.drawText(QPointF(x, y + fm.ascent()), ShownRow(bytes));
    };
    if (box.l == columnLeft) {
        for (int k = 0; k <= n; ++k) {
            char c = title[static_cast<std::size_t>(k)];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != ' ') text(6, box.t + 45 + 15 * k, std::string(1, c));
        }
        return;
    }
    int s = 0, count = 0, line = 0;
    for (int i = 0; i <= n; ++i) {
        ++count;
        if (title[static_cast<std::size_t>(i)] == '@') {
            if (count - 1 > 0) text(box.l + 6, box.t + 4 + 15 * line, title.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(count - 1)));
            ++line;
            s = i + 1;
            count = 0;
        }
    }
    if (count - 1 > 0) text(box.l + 6, box.t + 4 + 15 * line, title.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(count - 1)));
}

// The column in vectors, scaled into target: each box filled with its colour,
// framed inside its edges in black, 1 pixel wide or 3 for the highlighted box.
void DrawColumn(QPainter& p, const Column& column, const QRectF& target) {
    if (column.boxes.empty()) return;
    const double scale = std::min(target.width() / column.width, target.height() / column.height);
    p.save();
    p.translate(target.left() + (target.width() - column.width * scale) / 2, target.top());
    p.scale(scale, scale);
    p.setClipRect(QRectF(0, 0, column.width, column.height));
    for (const CoverBox& b : column.boxes) {
        const double w = b.highlighted ? 3 : 1;
        p.fillRect(QRectF(b.l, b.t, b.r - b.l, b.b - b.t), QColor(b.fill));
        p.setPen(QPen(Qt::black, w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(b.l + w / 2, b.t + w / 2, b.r - b.l - w, b.b - b.t - w));
        p.setPen(Qt::black);
        DrawTitle(p, b, column.left);
    }
    p.restore();
}

QFont Face(double points, bool bold) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferNoShaping);  // no ligatures in the text
    return f;
}

// The book's topics, each picture decoded once (the pages are counted, then
// drawn): a picture that several topics show is one image, which the PDF
// writer embeds once. Pictures are kept up to a budget of memory; past it, a
// picture is decoded again where it is drawn.
class PrintedTopics {
public:
    PrintedTopics(const GuideContent& guide, QSize fit) : guide_(guide), fit_(fit) {}
    PrintedTopic of(const GuideTopic& t, std::string* why) {
        PrintedTopic p;
        p.title = TopicHeading(t);
        p.sections = t.sections;
        if (t.picture.empty()) return p;
        auto known = pictures_.find(t.picture);
        if (known == pictures_.end()) {
            std::string failed;
            QImage img = LoadTopicPicture(guide_.path, t.picture, fit_, &failed, guide_.lookup);
            if (kept_ + img.sizeInBytes() > kKeptBytes) {
                p.picture = std::move(img);
                if (why != nullptr) *why = failed;
                return p;
            }
            kept_ += img.sizeInBytes();
            known = pictures_.emplace(t.picture, std::make_pair(std::move(img), failed)).first;
        }
        p.picture = known->second.first;
        if (why != nullptr) *why = known->second.second;
        return p;
    }

private:
    const GuideContent& guide_;
    QSize fit_;
    std::map<std::string, std::pair<QImage, std::string>> pictures_;  // by stored name: the image, or why none
    qsizetype kept_ = 0;
    static constexpr qsizetype kKeptBytes = qsizetype{256} << 20;
};

// The date the book gives as its creation: SOURCE_DATE_EPOCH when it holds
// a time (as for a reproducible build), otherwise the guide's last change, so
// that the same guide gives the same bytes.
std::time_t BookDate(const std::string& guidePath) {
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        const long long t = std::strtoll(epoch, &end, 10);
        if (*epoch != '\0' && *end == '\0' && t >= 0 && t <= 253402300799LL) return static_cast<std::time_t>(t);
    }
    struct stat st {};
    return ::stat(guidePath.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// The PDF writer dates its document with the clock. The date is replaced in
// place by one of the same length, so no offset in the file moves.
void StampCreationDate(QByteArray& pdf, std::time_t when) {
    static const QByteArray key("/CreationDate (D:");
    const qsizetype at = pdf.indexOf(key);
    if (at < 0) return;
    const qsizetype digits = at + key.size();
    // D:YYYYMMDDHHmmSS followed by Z and the closing parenthesis.
    if (digits + 16 > pdf.size() || pdf.mid(digits + 14, 2) != "Z)") return;
    std::tm utc {};
    gmtime_r(&when, &utc);
    char stamp[16];
    if (std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &utc) != 14) return;
    pdf.replace(digits, 14, stamp, 14);
}

}  // namespace

bool MakeBook(const GuideContent& guide, bool letter, QByteArray& pdf, std::vector<std::string>& warnings,
              std::string& error) {
    const TopicTree tree = BuildTree(guide);
    const QString name = GuideName(guide);
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(letter ? QPageSize::Letter : QPageSize::A4));
    writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    writer.setResolution(600);
    writer.setTitle(name);
    writer.setCreator(QStringLiteral("kvl"));

    const QFont bodyFont = Face(11, false);
    const QFont headFont = Face(18, true);
    const QFont coverFont = Face(26, true);
    const QFontMetricsF body(bodyFont, &writer);
    const QFontMetricsF head(headFont, &writer);
    const double width = writer.width();
    const double height = writer.height() - 2 * body.lineSpacing();  // the foot holds the page number
    const QRectF area(0, 0, width, height);
    const TopicPrinter printer(writer, area);
    PrintedTopics topics(guide, printer.pictureFit());

    // Pages: the cover, the contents, then each topic from a page of its own.
    const std::size_t n = tree.entries.size();
    std::vector<int> firstPage(n);
    const int firstLines = std::max(1, static_cast<int>((height - head.lineSpacing() * 2) / body.lineSpacing()));
    const int moreLines = std::max(1, static_cast<int>(height / body.lineSpacing()));
    const int contentsPages = n <= static_cast<std::size_t>(firstLines)
                                  ? 1
                                  : 1 + static_cast<int>((n - firstLines + moreLines - 1) / moreLines);
    int page = 2 + contentsPages;
    for (std::size_t e = 0; e < n; ++e) {
        std::string why;
        const GuideTopic& t = guide.topics[tree.entries[e].topic];
        const PrintedTopic topic = topics.of(t, &why);
        if (!t.picture.empty() && topic.picture.isNull()) {
            warnings.push_back(guide.path + ": topic " + std::to_string(t.id) + ": picture " + t.picture + " " + why +
                               "; its pages have no picture");
        }
        firstPage[e] = page;
        page += printer.pageCount(topic);
    }

    QPainter painter;
    if (!painter.begin(&writer)) {
        error = "the PDF writer cannot start";
        return false;
    }
    int pageNo = 1;
    auto foot = [&] {
        painter.setFont(bodyFont);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, writer.height() - body.lineSpacing(), width, body.lineSpacing()),
                         Qt::AlignHCenter | Qt::AlignVCenter, QString::number(pageNo));
    };
    auto next = [&] {
        foot();
        writer.newPage();
        ++pageNo;
    };

    // The cover.
    painter.setPen(Qt::black);
    painter.setFont(coverFont);
    const QFontMetricsF cover(coverFont, &writer);
    const QRectF nameBox = cover.boundingRect(QRectF(0, 0, width, height), Qt::TextWordWrap | Qt::AlignHCenter, name);
    painter.drawText(QRectF(0, 0, width, nameBox.height()), Qt::TextWordWrap | Qt::AlignHCenter, name);
    const double columnTop = nameBox.height() + cover.lineSpacing();
    DrawColumn(painter, LayOutColumn(guide), QRectF(0, columnTop, width, height - columnTop));

    // The contents: every topic in tree order, indented by its depth, with the
    // page it starts on.
    next();
    painter.setFont(headFont);
    painter.drawText(QPointF(0, head.ascent()), QStringLiteral("Contents"));
    double y = head.lineSpacing() * 2;
    int linesLeft = firstLines;
    for (std::size_t e = 0; e < n; ++e) {
        if (linesLeft == 0) {
            next();
            y = 0;
            linesLeft = moreLines;
        }
        const GuideTopic& t = guide.topics[tree.entries[e].topic];
        const QString title = TopicHeading(t);
        const QString number = QString::number(firstPage[e]);
        const double indent = body.horizontalAdvance(QStringLiteral("MM")) * tree.entries[e].depth;
        const double room = width - indent - body.horizontalAdvance(number + QStringLiteral("MM"));
        painter.setFont(bodyFont);
        painter.drawText(QPointF(indent, y + body.ascent()), body.elidedText(title, Qt::ElideRight, room));
        painter.drawText(QPointF(width - body.horizontalAdvance(number), y + body.ascent()), number);
        y += body.lineSpacing();
        --linesLeft;
    }

    // The topics.
    for (std::size_t e = 0; e < n; ++e) {
        next();
        const PrintedTopic topic = topics.of(guide.topics[tree.entries[e].topic], nullptr);
        printer.paint(painter, topic, next);
    }
    foot();
    if (!painter.end()) {
        error = "the PDF writer failed";
        return false;
    }
    buffer.close();
    StampCreationDate(pdf, BookDate(guide.path));

    std::vector<OutlineEntry> outline;
    for (std::size_t e = 0; e < n; ++e) {
        const GuideTopic& t = guide.topics[tree.entries[e].topic];
        outline.push_back({TopicHeading(t), firstPage[e] - 1, tree.entries[e].parent});
    }
    if (!AddPdfOutline(pdf, outline)) {
        error = "the PDF's bookmarks cannot be added";
        return false;
    }
    return true;
}
