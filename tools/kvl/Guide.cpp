#include "tools/kvl/Guide.h"

#include <cstdio>
#include <cstring>

#include "toolkit/Charset.h"
#include "topics/Scramble.h"

PlainGuide SplitGuide(const std::string& plain) {
    PlainGuide g;
    std::size_t start = 0;
    while (start < plain.size()) {
        const std::size_t lf = plain.find('\n', start);
        if (lf == std::string::npos) {
            g.lines.push_back(plain.substr(start));
            g.endsWithLf = false;
            break;
        }
        g.lines.push_back(plain.substr(start, lf - start));
        start = lf + 1;
    }
    for (std::size_t i = 1; i < g.lines.size(); ++i) {
        int id = 0;
        if (std::sscanf(g.lines[i].c_str(), "%d", &id) == 1 && id == 9999) {
            g.endOfTable = static_cast<int>(i) + 1;
            break;
        }
    }
    return g;
}

namespace {

// The next character of valid UTF-8 at s[i], or -1 for invalid input.
long NextUtf8(const std::string& s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    int extra;
    long c;
    if (b < 0x80) {
        ++i;
        return b;
    } else if ((b & 0xE0) == 0xC0) {
        extra = 1;
        c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        c = b & 0x07;
    } else {
        return -1;
    }
    if (i + static_cast<std::size_t>(extra) >= s.size()) return -1;
    for (int k = 1; k <= extra; ++k) {
        const auto n = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((n & 0xC0) != 0x80) return -1;
        c = (c << 6) | (n & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not UTF-8.
    static const long kMin[] = {0, 0x80, 0x800, 0x10000};
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    i += static_cast<std::size_t>(extra) + 1;
    return c;
}

bool IsUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        if (NextUtf8(s, i) < 0) return false;
    }
    return true;
}

}  // namespace

StoredText ToStoredText(const std::string& input) {
    StoredText out;
    if (!IsUtf8(input)) {
        out.bytes = input;
        return out;
    }
    out.utf8 = true;
    out.bytes.reserve(input.size());
    int line = 1, column = 1;
    for (std::size_t i = 0; i < input.size();) {
        const std::size_t at = i;
        const long c = NextUtf8(input, i);
        const int b = UnicodeToCp1252(static_cast<char32_t>(c));
        if (b < 0) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04lX", c);
            out.errors.push_back({line, "column " + std::to_string(column) + ": \"" + input.substr(at, i - at) +
                                            "\" (" + code + ") is not in Windows-1252, the character set of guides"});
        } else {
            out.bytes += static_cast<char>(b);
        }
        ++column;
        if (c == '\n') {
            ++line;
            column = 1;
        }
    }
    if (!out.errors.empty()) out.bytes.clear();
    return out;
}

bool HoldsTopicTable(const PlainGuide& g) { return g.lines.size() >= 2 && g.endOfTable != 0; }

std::vector<Finding> ByteLayerErrors(const PlainGuide& g) {
    std::vector<Finding> out;
    if (g.lines.empty()) {
        out.push_back({0, "the file is empty"});
        return out;
    }
    for (std::size_t i = 0; i < g.lines.size(); ++i) {
        const std::string& l = g.lines[i];
        const int n = static_cast<int>(i) + 1;
        if (l.size() > 99) out.push_back({n, std::to_string(l.size()) + " bytes; a line holds at most 99"});
        if (!l.empty() && static_cast<unsigned char>(l[0]) == kTopicEndMarker) {
            out.push_back({n, "starts with the byte 0xFF, which would end the data there"});
        } else if (const std::size_t ff = l.find(static_cast<char>(kTopicEndMarker)); ff != std::string::npos) {
            out.push_back({n, "column " + std::to_string(ff + 1) +
                                  ": the byte 0xFF (\"\xC3\xBF\" in Windows-1252) would end the line there"});
        }
        if (l.find('\0') != std::string::npos) out.push_back({n, "holds a zero byte; a guide is plain text"});
    }
    if (!g.endsWithLf) out.push_back({static_cast<int>(g.lines.size()), "has no line end (LF)"});
    if (g.endOfTable == 0) out.push_back({0, "no end-of-table line (a line starting with 9999)"});
    return out;
}

bool IsSectionMarker(const std::string& line, int& number) {
    char word[100];
    if (line.empty() || line[0] != '-') return false;
    // Words are taken as the viewer takes them, from the line's first 99 bytes.
    const std::string head = line.substr(0, 99);
    return std::sscanf(head.c_str(), "%99s %d", word, &number) == 2;
}

std::vector<Section> ScanSections(const PlainGuide& g, std::vector<int>* dashLines, std::vector<int>* falseMarkers) {
    std::vector<Section> out;
    // The viewer's scan starts after the header and the first topic line.
    std::size_t i = 2;
    auto length = [](const std::string& l) {
        const std::size_t zero = l.find('\0');
        return zero == std::string::npos ? l.size() : zero;
    };
    while (i < g.lines.size()) {
        int number = 0;
        const std::string& l = g.lines[i];
        if (!IsSectionMarker(l, number)) {
            if (!l.empty() && l[0] == '-' && dashLines != nullptr && static_cast<int>(i) + 1 > g.endOfTable) {
                dashLines->push_back(static_cast<int>(i) + 1);
            }
            ++i;
            continue;
        }
        Section s{static_cast<int>(i) + 1, number, 0};
        int other = 0;
        if (falseMarkers != nullptr && i + 1 < g.lines.size() && IsSectionMarker(g.lines[i + 1], other)) {
            falseMarkers->push_back(static_cast<int>(i) + 2);
        }
        i += 2;  // the marker and the heading
        while (i < g.lines.size()) {
            if (falseMarkers != nullptr && IsSectionMarker(g.lines[i], other)) {
                falseMarkers->push_back(static_cast<int>(i) + 1);
            }
            const std::size_t n = length(g.lines[i]);
            s.paragraphBytes += n + 1;
            ++i;
            if (n <= 1) break;
        }
        out.push_back(s);
    }
    return out;
}

std::string PackBytes(const std::string& plain) {
    std::string bytes = plain;
    bytes += static_cast<char>(kTopicEndMarker);
    ScrambleTopicBytes(bytes);
    return bytes;
}

std::string UnpackBytes(const std::string& stored) {
    std::string plain = stored;
    ScrambleTopicBytes(plain);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (static_cast<unsigned char>(plain[i]) == kTopicEndMarker && (i == 0 || plain[i - 1] == '\n')) {
            plain.resize(i);
            break;
        }
    }
    return plain;
}

std::vector<Finding> TextWarnings(const PlainGuide& g) {
    std::vector<Finding> out;
    const std::vector<Section> sections = ScanSections(g);
    for (const Section& s : sections) {
        // The heading (a leading TAB indents it) and the paragraph's lines.
        for (std::size_t i = static_cast<std::size_t>(s.markerLine); i < g.lines.size(); ++i) {
            const std::string& l = g.lines[i];
            const bool heading = i == static_cast<std::size_t>(s.markerLine);
            const int line = static_cast<int>(i) + 1;
            const std::size_t end = !l.empty() && l.back() == '\r' ? l.size() - 1 : l.size();
            for (std::size_t k = heading && !l.empty() && l[0] == '\t' ? 1 : 0; k < end; ++k) {
                const auto b = static_cast<unsigned char>(l[k]);
                const char* what = b == '\t' ? "a TAB" : b == '\f' ? "a form feed" : b == 0xAD ? "a soft hyphen"
                                 : (b < 0x20 || b == 0x7F) ? "a control byte" : nullptr;
                if (what != nullptr) {
                    out.push_back({line, "column " + std::to_string(k + 1) + ": " + what +
                                             ", which the viewer shows as one blank"});
                }
            }
            if (!heading) {
                for (std::size_t at = l.find("@@"); at != std::string::npos; at = l.find("@@", at + 2)) {
                    if (at > 0 && l[at - 1] != ' ') {
                        out.push_back({line, "column " + std::to_string(at + 1) +
                                                 ": a word directly before \"@@\" is not measured, so its row "
                                                 "can run past the text area; put a blank before \"@@\""});
                    }
                }
            }
            if (!heading && l.size() <= 1) break;
        }
    }
    return out;
}

TopicLine ReadTopicLine(const std::string& line) {
    // As the viewer reads it: a 100-byte buffer, CR as a blank, the title
    // block filled with 52 blanks, at most 60 title characters.
    std::string buf = line.substr(0, 99);
    for (char& c : buf) {
        if (c == '\r') c = ' ';
    }
    TopicLine t;
    char word[100] = {0};
    char title[61];
    std::memset(title, ' ', 52);
    std::memset(title + 52, 0, sizeof title - 52);
    t.fields = std::sscanf(buf.c_str(), "%d %d %d %99s %60c", &t.id, &t.child, &t.level, word, title);
    if (t.fields < 0) t.fields = 0;
    t.picture = word;
    t.title = title;
    return t;
}

std::size_t ShownTitleLength(const TopicLine& t) {
    // A box draws the title field but for its last two characters; a level-1
    // box, one letter per line, but for its last one.
    const std::size_t n = t.title.size();
    return t.level == 1 ? n - 1 : n - 2;
}
