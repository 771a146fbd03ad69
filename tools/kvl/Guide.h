// Plain guide text as authors write it, and the rules a topic file must keep
// for the viewer to read it as meant.
#pragma once

#include <cstdint>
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

// An author's text as a guide stores it: valid UTF-8 converted to
// Windows-1252, the set the viewer draws; other input taken as Windows-1252
// bytes as they stand. A character Windows-1252 cannot hold is an error
// naming its line and column, and bytes is then empty.
struct StoredText {
    std::string bytes;
    bool utf8 = false;
    std::vector<Finding> errors;
};
StoredText ToStoredText(const std::string& input);

// What the viewer would misread: lines over 99 bytes, a 0xFF or zero byte
// (the viewer ends the line or the data there), no line end on the last
// line, no end-of-table line.
std::vector<Finding> ByteLayerErrors(const PlainGuide& g);

// A line the viewer's text scan takes as a section marker, and its topic number.
bool IsSectionMarker(const std::string& line, int& number);

struct Section {
    int markerLine;
    int topic;
    std::size_t paragraphBytes;
};
// The sections the viewer's text scan finds, the lines starting with "-" that
// it passes over as no marker, and the lines of a heading or a text that it
// would take for a marker when it looks for that number.
std::vector<Section> ScanSections(const PlainGuide& g, std::vector<int>* dashLines = nullptr,
                                  std::vector<int>* falseMarkers = nullptr);

// What the viewer draws other than the author likely meant in a section's
// heading and text: control bytes and soft hyphens (one blank cell each),
// and a word directly before "@@", which the wrap does not measure.
std::vector<Finding> TextWarnings(const PlainGuide& g);

// A topic line as the viewer reads it.
struct TopicLine {
    int fields = 0;  // how many of number, child, level, picture, title were read
    int id = 0, child = 0, level = 0;
    std::string picture;
    std::string title;  // the title field: at least 52 bytes, blank-padded, at most 60
};
TopicLine ReadTopicLine(const std::string& line);
// The characters of a title that its box shows (level 1: one letter per line).
std::size_t ShownTitleLength(const TopicLine& t);

// The fill of a box of the given colour number: the name of the pane's colour
// and its value, without a pane.
struct BoxFill {
    const char* name;
    std::uint8_t red, green, blue;
};
BoxFill BoxFillFor(std::int16_t number);

// Scrambles plain text and appends the end marker: the bytes of a topic file.
std::string PackBytes(const std::string& plain);
// The plain text of a topic file, up to (not including) its end marker.
std::string UnpackBytes(const std::string& stored);
