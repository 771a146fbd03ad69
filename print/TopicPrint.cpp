/*
 * Turns a topic into a flat list of placed items (title, picture, headings, text rows), each with
 * a page number and a box relative to the area, then counts, lists or paints that list. The layout
 * is computed afresh on every call and nothing is kept between calls, so the page count, the rows
 * and the painted pages agree as long as the topic and the device's metrics stay the same. Fonts
 * are measured against the paged device, so the painter passed in has to be drawing on that same
 * device.
 */
#include "print/TopicPrint.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "topics/GuideFormat.h"

namespace {

// The picture takes at most this share of a page's height.
constexpr double kPictureShare = 0.45;
// Pixels an inch at which a picture is decoded for paper.
constexpr double kPictureDpi = 200;

QFont Face(const char* family, double points, bool bold) {
    QFont f(QString::fromLatin1(family));
    f.setPointSizeF(points);
    f.setBold(bold);
    // No ligatures: "fi" stays two letters in the PDF's text, so that it is
    // found by searching for the word.
    f.setStyleHint(QFont::SansSerif, QFont::PreferNoShaping);
    return f;
}

}  // namespace

// The device is held by reference and must outlive the printer. A resolution of zero or less
// becomes 72, since pictureFit divides by it.
TopicPrinter::TopicPrinter(QPagedPaintDevice& device, QRectF area)
    : device_(device),
      area_(area),
      titleFont_(Face("DejaVu Sans", 18, true)),
      headingFont_(Face("DejaVu Sans", 11, true)),
      bodyFont_(Face("DejaVu Sans", 11, false)),
      dpi_(device.logicalDpiY() > 0 ? device.logicalDpiY() : 72) {}

QSize TopicPrinter::pictureFit() const {
    // Converts device pixels to picture pixels: at 600 dots an inch the scale is 1/3, so an area
    // 4200 wide gives a fit 1400 wide.
    const double scale = kPictureDpi / dpi_;
    return QSize(std::max(1, static_cast<int>(area_.width() * scale)),
                 std::max(1, static_cast<int>(area_.height() * kPictureShare * scale)));
}

std::vector<TopicPrinter::Item> TopicPrinter::layOut(const PrintedTopic& topic) const {
    std::vector<Item> items;
    const double width = area_.width();
    const double height = area_.height();
    int page = 0;
    double y = 0;

    const QFontMetricsF title(titleFont_, &device_);
    const QRectF titleBox = title.boundingRect(QRectF(0, 0, width, height), Qt::TextWordWrap, topic.title);
    items.push_back({Item::Title, QRectF(0, 0, width, std::min(height, titleBox.height())), topic.title, page});
    y += std::min(height, titleBox.height()) + title.lineSpacing() * 0.5;

    if (!topic.picture.isNull()) {
        // Fitted into the width and its share of the page, aspect kept, and
        // never drawn larger than twice its size on a 96-pixel-an-inch screen.
        const QSizeF own = topic.picture.size();
        // The smallest factor wins. On a 192-dpi device with an area of 1600 by 2400, a 100 by 80
        // picture could grow 16 times by width and 13.5 by height, but the last limit holds it to
        // 4, so 400 by 320.
        const double scale = std::min({width / own.width(), height * kPictureShare / own.height(), 2 * dpi_ / 96});
        const QSizeF shown(own.width() * scale, own.height() * scale);
        if (y + shown.height() > height) {
            ++page;
            y = 0;
        }
        items.push_back({Item::Picture, QRectF(QPointF(0, y), shown), QString(), page});
        y += shown.height() + title.lineSpacing() * 0.5;
    }

    auto place = [&](Item::Kind kind, const QString& text, const QFontMetricsF& fm) {
        // A row needs only its own height to fit, while the next one starts a full line spacing
        // lower, so the last row on a page needs no leading beneath it.
        if (y + fm.height() > height && y > 0) {
            ++page;
            y = 0;
        }
        items.push_back({kind, QRectF(0, y, width, fm.height()), text, page});
        y += fm.lineSpacing();
    };
    const QFontMetricsF heading(headingFont_, &device_);
    const QFontMetricsF body(bodyFont_, &device_);
    const auto fits = [&body, width](const std::string& text, std::size_t from, std::size_t to) {
        // Measures the converted text, as it will be drawn, not the stored bytes; a row exactly as
        // wide as the area does not fit.
        return body.horizontalAdvance(ShownRow(text.substr(from, to - from))) < width;
    };
    for (const TopicSection& s : topic.sections) {
        place(Item::Heading, ShownRow(guide::ShownHeading(s.heading.c_str())), heading);
        guide::WrapParagraph(s.paragraph, fits, [&](const std::string& row, bool) { place(Item::Row, ShownRow(row), body); });
    }
    return items;
}

int TopicPrinter::pageCount(const PrintedTopic& topic) const {
    const std::vector<Item> items = layOut(topic);
    // Items are added in page order, so the last one carries the highest page number, counted from
    // 0.
    return items.empty() ? 1 : items.back().page + 1;
}

std::vector<QString> TopicPrinter::rows(const PrintedTopic& topic) const {
    std::vector<QString> out;
    for (const Item& i : layOut(topic)) {
        if (i.kind == Item::Heading || i.kind == Item::Row) out.push_back(i.text);
    }
    return out;
}

int TopicPrinter::paint(QPainter& painter, const PrintedTopic& topic, const std::function<void()>& newPage) const {
    int page = 0;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::black);
    for (const Item& item : layOut(topic)) {
        // The first page is already there, so newPage is called only when an item lies on a later
        // one.
        while (page < item.page) {
            newPage();
            ++page;
        }
        const QRectF box = item.box.translated(area_.topLeft());
        switch (item.kind) {
            case Item::Title:
                painter.setFont(titleFont_);
                painter.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, item.text);
                break;
            case Item::Picture:
                painter.drawImage(box, topic.picture);
                break;
            case Item::Heading:
            case Item::Row:
                // A blank row draws nothing, but the layout has already given it its height.
                if (item.text.trimmed().isEmpty()) break;
                painter.setFont(item.kind == Item::Heading ? headingFont_ : bodyFont_);
                // Drawing at a point places the baseline, so the ascent is added to the box's top;
                // the font must be set first because the ascent is read from the painter's font.
                painter.drawText(QPointF(box.left(), box.top() + QFontMetricsF(painter.font(), &device_).ascent()),
                                 item.text);
                break;
        }
    }
    painter.restore();
    return page + 1;
}
