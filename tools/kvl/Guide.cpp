#include "tools/kvl/Guide.h"

#include <cstdio>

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

std::vector<Section> ScanSections(const PlainGuide& g, std::vector<int>* dashLines) {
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
        i += 2;  // the marker and the heading
        while (i < g.lines.size()) {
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
