// What a guide holds, read whole for the places that show it outside the
// pane (kvl export, printing): every topic with its table fields, its colour,
// its title, its picture name and its text as the viewer's text scan finds it;
// and a topic's picture, decoded by the viewer's own reader.
//
// These two are the only places that know how the guide and its pictures are
// read; the site, the book and the printout are made from what they return.
#pragma once

#include <QImage>
#include <QRgb>
#include <QSize>
#include <string>
#include <vector>

class GuideView;

// One text section: the heading line and the paragraph (the text lines
// joined, each followed by one blank), bytes as stored (Windows-1252).
struct TopicSection {
    std::string heading;
    std::string paragraph;
};

struct GuideTopic {
    int id = 0;
    int level = 0;
    int parent = 0;
    int colour = 0;          // the colour number the topic table gives out
    QRgb fill = 0xffffffff;  // the pane's colour for that number
    std::string title;       // the stored title field, blank-padded
    std::string picture;     // the picture name as stored
    // The sections the viewer shows for this topic, in file order: usually
    // one; none when the guide has no section for its number.
    std::vector<TopicSection> sections;
};

// How a guide's pictures are looked up. The viewer looks from the working
// folder first and anywhere a name leads; an export of a guide received from
// someone else looks beside the guide only, and takes no picture whose real
// path lies outside the guide's folder unless the user allows it.
struct PictureLookup {
    bool workingFolder = true;
    bool outsideGuideFolder = true;
};

struct GuideContent {
    std::string path;                // the guide file
    std::vector<GuideTopic> topics;  // in the order of the topic table
    PictureLookup lookup;            // how LoadTopicPicture finds the pictures
};

// Reads a guide file: its topic table exactly as the viewer builds it and
// every topic's text. False, with a message, when the file cannot be read or
// holds no topic table.
bool ReadGuideContent(const std::string& path, GuideContent& out, std::string& error);
// Reads a guide file's topic table into a view with no window, as the viewer
// reads it. False, with a message, as ReadGuideContent.
bool ReadGuideView(const std::string& path, GuideView& view, std::string& error);

// The content of the guide a pane has open, from its topic table (read only:
// no field of the pane is written) and the texts of its file.
GuideContent ContentOfView(const GuideView& view);

// Where a topic's picture is on disk, looked up as lookup says.
std::string TopicPicturePath(const std::string& guidePath, const std::string& name, PictureLookup lookup);

// A topic's picture, looked up as lookup says (by default as the viewer looks
// it up) and decoded by the viewer's reader, kept no larger than fit (aspect
// kept; an invalid fit keeps it whole). A null image when there is none; why
// says what went wrong ("not found", "damaged or in a format ..."), with the
// path tried.
QImage LoadTopicPicture(const std::string& guidePath, const std::string& name, QSize fit, std::string* why = nullptr,
                        PictureLookup lookup = {});

// Text of a title or a row as drawn: Windows-1252 bytes as Unicode, a control
// byte one blank. Titles lose their padding and show "@" (the box's line
// break) as a blank.
QString ShownTitle(const std::string& titleField);
// A topic's heading wherever it is printed or published: its shown title, or
// "Topic N" when the title is empty.
QString TopicHeading(const GuideTopic& topic);
QString ShownRow(const std::string& bytes);
