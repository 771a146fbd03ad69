// Plain guide text as authors write it, and the rules a topic file must keep
// for the viewer to read it as meant.
#pragma once

#include <string>
#include <vector>

struct Finding {
    int line;  // 1-based; 0 for the whole file
    std::string text;
};

// The plain lines of a guide: split at LF, each without its LF.
struct PlainGuide {
    std::vector<std::string> lines;
    bool endsWithLf = true;
    int endOfTable = 0;  // line of the 9999 line; 0 if none
};

PlainGuide SplitGuide(const std::string& plain);

// What the viewer would misread: lines over 99 bytes, a 0xFF or zero byte,
// no line end on the last line, no end-of-table line.
std::vector<Finding> ByteLayerErrors(const PlainGuide& g);

// A line the viewer's text scan takes as a section marker, and its topic number.
bool IsSectionMarker(const std::string& line, int& number);

struct Section {
    int markerLine;
    int topic;
    std::size_t paragraphBytes;
};
// The sections the viewer's text scan finds, and the lines starting with "-"
// that it passes over as no marker.
std::vector<Section> ScanSections(const PlainGuide& g, std::vector<int>* dashLines = nullptr);

// Scrambles plain text and appends the end marker: the bytes of a topic file.
std::string PackBytes(const std::string& plain);
// The plain text of a topic file, up to (not including) its end marker.
std::string UnpackBytes(const std::string& stored);
