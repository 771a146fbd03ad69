/*
 * Turns a guide into plain data, namely its topics with titles, colours, picture names and text
 * sections, and loads the pictures those topics name. A guide file is used in two forms: the
 * stored bytes go to GuideView, which builds the topic table, and the plain bytes are scanned for
 * each topic's sections. An open view and a file read from disk both end in ContentOf, so their
 * content has the same shape. Pictures go from name to path, through checks on the file, to the
 * decoder. Failures come back as false or a null image, with a reason in words.
 */
#include "print/GuideContent.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "imagelib/Decode.h"
#include "boxes/Box.h"
#include "view/GuideView.h"
#include "pictures/PictureName.h"
#include "toolkit/Charset.h"
#include "topics/GuideFormat.h"

namespace {


// Checks the kind of file before opening it, since opening a named pipe could wait forever and a
// folder has no bytes to read. An empty file gives empty bytes and true; the search for a topic
// table comes later, in ReadGuideFile.
bool ReadBytes(const std::string& path, std::string& bytes, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = path + ": cannot be read";
        return false;
    }
    std::ostringstream s;
    s << f.rdbuf();
    bytes = s.str();
    return true;
}

}  // namespace

namespace {

// One topic of a table: its record's fields, its fill and title as given,
// and its sections as the viewer's text scan finds them in the plain bytes.
GuideTopic TopicContent(const Topic& t, zColor fill, std::string title, std::string_view plain) {
    GuideTopic g;
    g.id = t.TopicId;
    g.level = t.TopicLevel;
    g.parent = t.TopicParent;
    g.colour = t.TopicColor;
    g.fill = qRgb(fill.red, fill.green, fill.blue);
    g.title = std::move(title);
    // A topic without a picture has a null name here. It becomes empty, which LoadTopicPicture
    // answers with "no picture named".
    g.picture = t.TopicFileName != nullptr ? t.TopicFileName : "";
    // A new reader for each topic, so that each scan starts at the top of the text and not where
    // the last one stopped.
    guide::LineReader reader(plain);
    guide::ScanTopicSections([&reader](char* buf, int n) { return reader.getline(buf, n); }, t.TopicId,
                             [&g](const std::string& heading, std::string paragraph) {
                                 g.sections.push_back({heading, std::move(paragraph)});
                             });
    return g;
}

}  // namespace

namespace {

// The content of the guide a view has open, its texts from the guide's plain bytes.
GuideContent ContentOf(const GuideView& view, std::string_view plain) {
    GuideContent out;
    out.path = view.PaneFileName;
    // The view's table counts from 1, so TopicArray[1] becomes out.topics[0]. TitleAsRead takes
    // the same index as the table.
    for (int i = 1; i <= view.NumTopics; ++i) {
        const Topic& t = view.TopicArray[i];
        // As the file gives it: drawing a first-level box capitalises the table's copy.
        out.topics.push_back(TopicContent(t, BoxFillRgb(t.TopicColor), view.TitleAsRead(i), plain));
    }
    return out;
}

// A guide file's bytes as stored and plain, when it holds a topic table.
bool ReadGuideFile(const std::string& path, std::string& stored, std::string& plain, std::string& error) {
    if (!ReadBytes(path, stored, error)) return false;
    // ScrambleBytes works in place, so it gets a copy: callers still need the stored form for
    // ReadGuideBytes.
    plain = stored;
    guide::ScrambleBytes(plain);
    if (!guide::HoldsTopicTable(std::string_view(plain))) {
        error = path + ": not a packed guide (no topic table in it)";
        return false;
    }
    return true;
}

}  // namespace

// The topic table is the view's own, while the section texts come from plain bytes fetched by the
// view's path.
GuideContent ContentOfView(const GuideView& view) {
    std::string plain;
    guide::ReadPlain(view.PaneFileName, plain);
    return ContentOf(view, plain);
}

// The view is touched only after the file has proved to hold a topic table, so a failed read
// leaves it as it was.
bool ReadGuideView(const std::string& path, GuideView& view, std::string& error) {
    std::string stored, plain;
    if (!ReadGuideFile(path, stored, plain, error)) return false;
    view.ReadGuideBytes(path, stored);
    return true;
}

bool ReadGuideContent(const std::string& path, GuideContent& out, std::string& error) {
    std::string stored, plain;
    if (!ReadGuideFile(path, stored, plain, error)) return false;
    // The table as the viewer builds it, by the viewer's own reader, in a
    // view with no window.
    GuideView view;
    view.ReadGuideBytes(path, stored);
    // Assigned last: on failure the caller's content is unchanged and only error is set.
    out = ContentOf(view, plain);
    return true;
}

// For a guide /g/tour naming pics/a.bmp, the lookup with the working folder takes ./pics/a.bmp if
// it exists and /g/pics/a.bmp otherwise; without it only the second is tried.
std::string TopicPicturePath(const std::string& guidePath, const std::string& name, PictureLookup lookup) {
    return lookup.workingFolder ? ResolvePictureName(guidePath, name) : ResolvePictureBesideGuide(guidePath, name);
}

// A null image means failure. The reason goes to why, which may be null and is cleared on success.
QImage LoadTopicPicture(const std::string& guidePath, const std::string& name, QSize fit, std::string* why,
                        PictureLookup lookup) {
    auto fail = [why](const std::string& text) {
        if (why != nullptr) *why = text;
        return QImage();
    };
    if (name.empty()) return fail("no picture named");
    std::string path = TopicPicturePath(guidePath, name, lookup);
    struct stat st {};
    // The lookup returns a path even when no file matches, so a missing picture first shows here.
    if (::stat(path.c_str(), &st) != 0) return fail("not found (looked for " + path + ")");
    if (!S_ISREG(st.st_mode)) return fail("is not a regular file (" + path + ")");
    if (!lookup.outsideGuideFolder) {
        // Judged by real paths: a link in the guide's folder that leads to a file elsewhere counts
        // as outside.
        if (PictureOutsideGuideFolder(guidePath, path)) return fail("lies outside the guide's folder (" + path + ")");
        // Decoded from its real path, the one just checked.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            // If realpath fails, path stays as it was. The buffer it returns is ours to free.
            path = real;
            std::free(real);
        }
    }
    QImage img;
    QSize full;
    switch (imagelib::DecodeFile(path.c_str(), fit, img, full)) {
        case imagelib::Result::Ok:
            if (why != nullptr) why->clear();
            return img;
        case imagelib::Result::NoFile:
            return fail(path + " cannot be opened");
        case imagelib::Result::TooLarge:
            return fail(path + " is larger than the viewer shows (64 megapixels, 16384 pixels a side)");
        case imagelib::Result::Format:
            break;
    }
    return fail(path + " is damaged or in a format the viewer does not read");
}

// Padding blanks and NULs go before the conversion, and trimming comes last because an "@" at
// either end has turned into a blank by then: "@Engine@Room  " gives "Engine Room".
QString ShownTitle(const std::string& titleField) {
    std::string t = titleField;
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    QString s = ShownText(t.data(), static_cast<int>(t.size()));
    s.replace(QLatin1Char('@'), QLatin1Char(' '));
    return s.trimmed();
}

// A title of nothing but padding or "@" ends up empty, so topic 7 is then headed "Topic 7".
QString TopicHeading(const GuideTopic& topic) {
    const QString title = ShownTitle(topic.title);
    return title.isEmpty() ? QStringLiteral("Topic %1").arg(topic.id) : title;
}

// Unlike ShownTitle, this trims nothing and leaves "@" alone, so the row's spacing is kept.
QString ShownRow(const std::string& bytes) { return ShownText(bytes.data(), static_cast<int>(bytes.size())); }
