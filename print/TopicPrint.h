// A topic on paper: its title, its picture and its text rows, wrapped as the
// viewer wraps them and laid out on as many pages as they need. The same
// renderer serves printing from the viewer (QPrinter) and the pages of kvl's
// PDF book (QPdfWriter).
#pragma once

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <functional>
#include <vector>

#include "print/GuideContent.h"

class QPagedPaintDevice;
class QPainter;

// What is printed of a topic.
struct PrintedTopic {
    QString title;
    QImage picture;  // null: none
    std::vector<TopicSection> sections;
};

// Lays topics out in a rectangle of a paged device (in the painter's
// coordinates, device pixels) and paints them, page after page.
class TopicPrinter {
public:
    TopicPrinter(QPagedPaintDevice& device, QRectF area);

    // The largest size, in pixels, at which a picture is worth decoding for
    // this device: the picture's box at 200 pixels an inch.
    QSize pictureFit() const;
    // Pages the topic takes.
    int pageCount(const PrintedTopic& topic) const;
    // Paints the topic starting at the top of the painter's current page;
    // newPage() is called before each further page. Returns the pages used.
    int paint(QPainter& painter, const PrintedTopic& topic, const std::function<void()>& newPage) const;

    // The rows the topic's text takes, headings included, as printed.
    std::vector<QString> rows(const PrintedTopic& topic) const;

private:
    struct Item {
        enum Kind { Title, Picture, Heading, Row } kind;
        QRectF box;  // in the area's coordinates, on its page
        QString text;
        int page;
    };
    std::vector<Item> layOut(const PrintedTopic& topic) const;

    QPagedPaintDevice& device_;
    QRectF area_;
    QFont titleFont_, headingFont_, bodyFont_;
    double dpi_;
};
