#include "print/GuideContent.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "imagelib/Decode.h"
#include "pane/DrawPane.h"
#include "pictures/PictureName.h"
#include "toolkit/Charset.h"
#include "toolkit/zApp.h"
#include "topics/Scramble.h"

namespace {

constexpr std::size_t kLineBuffer = 100;

// The lines of unscrambled topic-file bytes as the viewer's line reader hands
// them out, up to the end of the data: a CR is a blank, a line is cut at a zero
// byte or a 0xFF, a line of 99 bytes without its LF loses the next byte and goes
// on as a line of its own, and the data ends at the end of the file or at a
// 0xFF that starts a line.
std::vector<std::string> ReaderLines(const std::string& plain) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < plain.size()) {
        std::string line;
        bool cut = false;
        std::size_t i = 0;
        bool ended = false;
        for (; i < kLineBuffer; ++i) {
            if (at >= plain.size()) {
                ended = true;
                break;
            }
            const auto c = static_cast<unsigned char>(plain[at++]);
            if (c == 0x0A) break;
            if (c == kTopicEndMarker) {
                if (i == 0) return lines;
                cut = true;
                continue;
            }
            if (c == 0) cut = true;
            if (!cut) line += c == 0x0D ? ' ' : static_cast<char>(c);
        }
        if (i == kLineBuffer && !line.empty() && line.size() == kLineBuffer) line.pop_back();
        if (ended && i == 0) return lines;
        lines.push_back(line);
        if (ended) return lines;
    }
    return lines;
}

// The text sections the viewer's scan finds, by topic number, in file order:
// after the header and the first topic line, a line starting with "-" whose
// second word is a number, the heading line after it, and the text lines up
// to one of at most one character or the end of the data.
std::multimap<int, TopicSection> ScanSections(const std::vector<std::string>& lines) {
    std::multimap<int, TopicSection> out;
    std::size_t i = 2;
    while (i < lines.size()) {
        const std::string& marker = lines[i++];
        char word[kLineBuffer];
        int number = 0;
        if (marker.empty() || marker[0] != '-' || std::sscanf(marker.c_str(), "%99s %d", word, &number) != 2) continue;
        TopicSection s;
        if (i >= lines.size()) {
            out.emplace(number, s);
            break;
        }
        s.heading = lines[i++];
        for (;;) {
            const bool end = i >= lines.size();
            const std::string line = end ? std::string() : lines[i++];
            s.paragraph += line;
            s.paragraph += ' ';
            if (end || line.size() <= 1) break;
        }
        out.emplace(number, std::move(s));
    }
    return out;
}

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

std::vector<std::string> GuideLines(const std::string& path) {
    std::string bytes, error;
    if (!ReadBytes(path, bytes, error)) return {};
    ScrambleTopicBytes(bytes);
    return ReaderLines(bytes);
}

}  // namespace

GuideContent ContentOfPane(const DrawPane& pane) {
    GuideContent out;
    out.path = pane.PaneFileName;
    const std::multimap<int, TopicSection> sections = ScanSections(GuideLines(out.path));
    for (int i = 1; i <= pane.NumTopics; ++i) {
        const Topic& t = pane.TopicArray[i];
        GuideTopic g;
        g.id = t.TopicId;
        g.level = t.TopicLevel;
        g.parent = t.TopicParent;
        g.colour = t.TopicColor;
        const zColor c = pane.*BoxColourFor(t.TopicColor).field;
        g.fill = qRgb(c.red, c.green, c.blue);
        g.title = t.TopicTitle != nullptr ? t.TopicTitle : "";
        g.picture = t.TopicFileName != nullptr ? t.TopicFileName : "";
        const auto [from, to] = sections.equal_range(t.TopicId);
        for (auto it = from; it != to; ++it) g.sections.push_back(it->second);
        out.topics.push_back(std::move(g));
    }
    return out;
}

bool ReadGuideContent(const std::string& path, GuideContent& out, std::string& error) {
    std::string bytes;
    if (!ReadBytes(path, bytes, error)) return false;
    ScrambleTopicBytes(bytes);
    const std::vector<std::string> lines = ReaderLines(bytes);
    bool table = false;
    for (std::size_t i = 1; i < lines.size() && !table; ++i) {
        int id = 0;
        table = std::sscanf(lines[i].c_str(), "%d", &id) == 1 && id == 9999;
    }
    if (!table) {
        error = path + ": not a packed guide (no topic table in it)";
        return false;
    }
    // The table as the viewer builds it: read by a pane of its own.
    zAppFrame frame(nullptr, new zSizer, WS_OVERLAPPEDWINDOW, "kvl");
    auto* pane = new DrawPane(&frame, new zSizeWithParent, 0);
    pane->ClearPane(path);
    out = ContentOfPane(*pane);
    delete pane;
    return true;
}

QImage LoadTopicPicture(const std::string& guidePath, const std::string& name, QSize fit, std::string* why) {
    auto fail = [why](const std::string& text) {
        if (why != nullptr) *why = text;
        return QImage();
    };
    if (name.empty()) return fail("no picture named");
    const std::string path = ResolvePictureName(guidePath, name);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("not found (looked for " + path + ")");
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

QString ShownTitle(const std::string& titleField) {
    std::string t = titleField;
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    QString s = ShownText(t.data(), static_cast<int>(t.size()));
    s.replace(QLatin1Char('@'), QLatin1Char(' '));
    return s.trimmed();
}

QString ShownRow(const std::string& bytes) { return ShownText(bytes.data(), static_cast<int>(bytes.size())); }
