/*
 * Turns guide text into numbered lines and stored bytes and judges them by the rules in the guide
 * namespace, so that a guide is read here as the viewer reads it. SplitGuide gives the PlainGuide
 * that ByteLayerErrors, ScanSections and TextWarnings work on, while ToStoredText must come before
 * it when the input may be UTF-8. TextWarnings builds on the sections that ScanSections finds.
 * Problems come back as Finding values with 1-based lines, and nothing is printed here. The
 * functions share no changing state, so each result depends on the arguments alone.
 */
#include "tools/kvl/Guide.h"

#include <cstdio>
#include <cstring>

#include "boxes/Box.h"
#include "toolkit/Charset.h"
#include "topics/GuideFormat.h"

PlainGuide SplitGuide(const std::string& plain) {
    PlainGuide g;
    std::size_t start = 0;
    // A final LF ends the last line and opens no further one: "a\nb\n" and "a\nb" both give two
    // lines, and only the second clears endsWithLf. Empty text gives no lines and leaves
    // endsWithLf true.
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
    // Starts at index 1 because the header line is never the end of the table. The first match
    // wins, and its index is stored as a 1-based line, so 0 stays free for "none".
    for (std::size_t i = 1; i < g.lines.size(); ++i) {
        if (guide::TableLineKind(i, g.lines[i].c_str()) == guide::TableLine::EndOfTable) {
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
    // The last continuation byte sits at i + extra, so a character cut off by the end of the text
    // is refused before anything past it is read.
    if (i + static_cast<std::size_t>(extra) >= s.size()) return -1;
    for (int k = 1; k <= extra; ++k) {
        const auto n = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((n & 0xC0) != 0x80) return -1;
        c = (c << 6) | (n & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not UTF-8.
    static const long kMin[] = {0, 0x80, 0x800, 0x10000};
    // kMin is indexed by the number of continuation bytes. C0 80 decodes to 0 with one such byte,
    // which is below 0x80, so this longer spelling of zero is refused.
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
    // One invalid sequence anywhere makes the whole input count as Windows-1252; the two readings
    // are never mixed. The check also means that NextUtf8 cannot return -1 in the loop below.
    if (!IsUtf8(input)) {
        out.bytes = input;
        return out;
    }
    out.utf8 = true;
    // Each character takes at least one input byte and gives at most one stored byte, so the
    // input's size is enough.
    out.bytes.reserve(input.size());
    int line = 1, column = 1;
    for (std::size_t i = 0; i < input.size();) {
        const std::size_t at = i;
        const long c = NextUtf8(input, i);
        const int b = UnicodeToCp1252(static_cast<char32_t>(c));
        if (b < 0) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04lX", c);
            // Goes on after an unmappable character so that the author gets all of them in one
            // run. The column counts characters, not bytes, and substr(at, i - at) is the
            // character's own UTF-8.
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
    // Drops the partial conversion, so a caller cannot store a text with characters left out.
    if (!out.errors.empty()) out.bytes.clear();
    return out;
}

std::vector<Finding> ByteLayerErrors(const PlainGuide& g) {
    std::vector<Finding> out;
    // Returns early because the checks below would add findings about a last line and a table that
    // do not exist.
    if (g.lines.empty()) {
        out.push_back({0, "the file is empty"});
        return out;
    }
    for (std::size_t i = 0; i < g.lines.size(); ++i) {
        const std::string& l = g.lines[i];
        const int n = static_cast<int>(i) + 1;
        if (l.size() > guide::kMaxLineBytes) {
            out.push_back({n, std::to_string(l.size()) + " bytes; a line holds at most " + std::to_string(guide::kMaxLineBytes)});
        }
        // At a line's start the marker ends the data, further in it ends just the line, so each
        // line gets one of the two messages, for its first 0xFF.
        if (!l.empty() && static_cast<unsigned char>(l[0]) == guide::kEndMarker) {
            out.push_back({n, "starts with the byte 0xFF, which would end the data there"});
        } else if (const std::size_t ff = l.find(static_cast<char>(guide::kEndMarker)); ff != std::string::npos) {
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
    // Words are taken as the viewer takes them, from the line's first 99 bytes.
    return guide::ParseSectionMarker(line.substr(0, guide::kMaxLineBytes).c_str(), number);
}

std::vector<Section> ScanSections(const PlainGuide& g, std::vector<int>* dashLines, std::vector<int>* falseMarkers) {
    std::vector<Section> out;
    // The viewer's scan starts after the header and the first topic line.
    std::size_t i = 2;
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
        // The heading is skipped without being tested as the end of the paragraph, so an empty
        // heading does not close its section.
        i += 2;  // the marker and the heading
        while (i < g.lines.size()) {
            if (falseMarkers != nullptr && IsSectionMarker(g.lines[i], other)) {
                falseMarkers->push_back(static_cast<int>(i) + 1);
            }
            // The viewer's line ends at a zero byte.
            const char* line = g.lines[i].c_str();
            // Counts one byte for each line beyond its text, the closing line included. Lines "ab"
            // and "" give 3 + 1 = 4.
            s.paragraphBytes += std::strlen(line) + 1;
            ++i;
            // Tested after counting and stepping on, so the next search for a marker starts behind
            // the closing line. Lines with "-" inside a paragraph therefore never reach dashLines.
            if (guide::EndsParagraph(line)) break;
        }
        out.push_back(s);
    }
    return out;
}

std::string PackBytes(const std::string& plain) { return guide::PackBytes(plain); }

std::string UnpackBytes(const std::string& stored) { return guide::UnpackBytes(stored); }

std::vector<Finding> TextWarnings(const PlainGuide& g) {
    std::vector<Finding> out;
    const std::vector<Section> sections = ScanSections(g);
    for (const Section& s : sections) {
        // The heading (a leading TAB indents it) and the paragraph's lines.
        for (std::size_t i = static_cast<std::size_t>(s.markerLine); i < g.lines.size(); ++i) {
            const std::string& l = g.lines[i];
            const bool heading = i == static_cast<std::size_t>(s.markerLine);
            const int line = static_cast<int>(i) + 1;
            // A CR at the very end is left out of the check; one further inside counts as a
            // control byte.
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
                    // In "word@@" the pair is found at index 4 and reported as column 5. A pair at
                    // the start of the line or after a blank passes.
                    if (at > 0 && l[at - 1] != ' ') {
                        out.push_back({line, "column " + std::to_string(at + 1) +
                                                 ": a word directly before \"@@\" is not measured, so its row "
                                                 "can run past the text area; put a blank before \"@@\""});
                    }
                }
            }
            // An empty line, or one of a single byte such as a lone CR, ends the section's text.
            // It is tested last, so that single byte has been checked too.
            if (!heading && l.size() <= 1) break;
        }
    }
    return out;
}

TopicLine ReadTopicLine(const std::string& line) {
    // As the viewer reads it: the line's first 99 bytes, CR as a blank.
    std::string buf = line.substr(0, guide::kMaxLineBytes);
    for (char& c : buf) {
        if (c == '\r') c = ' ';
    }
    guide::TopicFields f;
    TopicLine t;
    // The values are copied whatever the number of fields read. Callers must look at fields before
    // they rely on the rest.
    t.fields = guide::ParseTopicLine(buf.c_str(), f);
    t.id = f.id;
    t.child = f.child;
    t.level = f.level;
    t.picture = f.picture;
    t.title = f.title;
    return t;
}

std::size_t ShownTitleLength(const TopicLine& t) { return guide::ShownTitleLength(t.level, t.title.size()); }

BoxFill BoxFillFor(std::int16_t number) {
    const zColor rgb = BoxFillRgb(number);
    return {BoxColourFor(number).name, rgb.red, rgb.green, rgb.blue};
}
