// The topic file format, once for every reader and writer of guides: the
// scrambled byte layer, the line reader, the topic table and the text
// sections. The viewer's pane, the authoring tool, find, the benchmarks and
// the fuzz targets all read guides through these rules. Nothing here draws or
// depends on a window system.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "topics/Topic.h"

namespace guide {

// ---- the byte layer -----------------------------------------------------------------

// The key offset shared by the reader and every writer of topic files.
inline constexpr std::uint8_t kKeyOffset = 0xA5;
// The byte that ends the data when it stands first on a line.
inline constexpr unsigned char kEndMarker = 0xFF;

// Key byte for the byte at file offset n: every byte of a topic file is XORed
// with it, so the same text stored at two offsets reads differently.
constexpr std::uint8_t KeyByte(std::size_t offset) {
    return static_cast<std::uint8_t>((offset + kKeyOffset) & 0xFFu);
}

// Scrambles or unscrambles bytes that start at file offset `offset`; applying
// it twice gives the input back.
void ScrambleBytes(std::string& bytes, std::size_t offset = 0);
// Plain text as a topic file stores it: the end marker appended, scrambled.
std::string PackBytes(std::string_view plain);
// The plain text of a stored topic file, up to (not including) the end marker
// at the start of a line.
std::string UnpackBytes(std::string_view stored);

// ---- lines --------------------------------------------------------------------------

// The buffer every line is read into: a line holds at most 99 bytes.
inline constexpr int kLineBuffer = 100;
inline constexpr int kMaxLineBytes = kLineBuffer - 1;

// One line as the viewer's reader hands it out. next() gives the next plain
// (unscrambled) byte, or a negative value at the physical end of the file.
// A CR is stored as a blank, an LF or 0xFF as a zero byte (so a 0xFF inside a
// line ends its string but reading goes on to the LF). Returns the number of
// bytes taken, 0 at the end of the data: the end marker first on a line, or
// the physical end. A line of maxbuf bytes or more before its LF keeps its
// first maxbuf - 1 bytes; the byte after them is lost and the rest is read as
// a line of its own.
template <class NextPlainByte>
int ReadLine(NextPlainByte&& next, char* buf, int maxbuf) {
    if (maxbuf <= 0) return 0;
    for (int i = 0; i < maxbuf; ++i) {
        const int c = next();
        if (c < 0) {
            // The physical end ends the data like the end marker; a last line
            // without its LF is still handed out whole.
            buf[i] = 0;
            return i;
        }
        if (c == 0x0D) {
            buf[i] = ' ';
        } else if (c == 0x0A || c == kEndMarker) {
            buf[i] = 0;
        } else {
            buf[i] = static_cast<char>(c);
        }
        if (c == 0x0A) return i + 1;
        if (c == kEndMarker && i == 0) return 0;
    }
    buf[maxbuf - 1] = 0;
    return maxbuf;
}

// The viewer's line reader over the bytes of a topic file held in memory,
// either as stored (scrambled, unscrambled here by their offset) or plain.
class LineReader {
public:
    enum class Bytes { Stored, Plain };
    explicit LineReader(std::string_view bytes, Bytes kind = Bytes::Plain) : bytes_(bytes), kind_(kind) {}
    int getline(char* buf, int maxbuf) {
        return ReadLine(
            [this]() -> int {
                if (at_ >= bytes_.size()) return -1;
                const auto b = static_cast<unsigned char>(bytes_[at_]);
                const unsigned key = kind_ == Bytes::Stored ? KeyByte(at_) : 0u;
                ++at_;
                return static_cast<int>((b ^ key) & 0xFFu);
            },
            buf, maxbuf);
    }
    // Bytes taken so far.
    std::size_t offset() const { return at_; }

private:
    std::string_view bytes_;
    Bytes kind_;
    std::size_t at_ = 0;
};

// ---- the topic table ----------------------------------------------------------------

// The table has room for 100 records used from index 1: at most 99 topics.
inline constexpr int kTableRecords = 100;
inline constexpr int kMaxTopics = kTableRecords - 1;
// The first number of the line that ends the table.
inline constexpr int kEndOfTable = 9999;
// A stored title is a block of 60 bytes, prefilled with 52 blanks and a zero;
// a title of at most 52 characters is blank-padded to exactly 52.
inline constexpr int kTitleBlock = 60;
inline constexpr int kTitlePrefill = 52;
// A picture name is a DOS 8.3 name.
inline constexpr int kMaxPictureName = 12;

// The fields of a topic line as the viewer's parse leaves them.
struct TopicFields {
    int id = 0, child = 0, level = 0;
    char picture[kLineBuffer] = {};
    // The title block, with one byte more so that even 60 characters stay a
    // terminated string.
    char title[kTitleBlock + 1] = {};
    int parsed = 0;  // fields the last line gave (0 to 5)
};

// Parses one topic line ("%d %d %d %s %60c": number, child start, level,
// picture name, title) into f, the title block prefilled first. A field that
// does not parse keeps what the previous line gave it (pass the same f for
// every line of a table). Returns the number of fields read.
int ParseTopicLine(const char* line, TopicFields& f);
// The table ends at a line whose first number is 9999 (a number kept from the
// line before counts too, as the viewer compares what the parse left).
inline bool EndsTable(const TopicFields& f) { return f.id == kEndOfTable; }
// The fields a line needs to be a topic line: number, child start, level and
// picture name (the title may be left out).
constexpr int kTopicLineFields = 4;
// A line that ends the table when read on its own.
bool IsEndOfTableLine(const char* line);

// The kinds of line at the head of a topic file: the first line is the
// header, whatever it holds; after it, topic lines up to the end-of-table line.
enum class TableLine { Header, Topic, EndOfTable };
TableLine TableLineKind(std::size_t index, const char* line);

// The characters of a title field of the given length that its box shows:
// all but the last two, or for a level-1 box (one letter per line) all but
// the last one. For a 52-character field: 50, or 51 at level 1.
std::size_t ShownTitleLength(int level, std::size_t fieldLength);

// The parent of topic `id` among records 1 to numTopics: the children of the
// record at p are the numbers from its TopicChild up to the TopicChild of the
// record at p + 1 (0 there leaves the range open). parentOfChild becomes the
// parent's TopicId (0 for none); colorOfParent the parent's colour, kept when
// no record before the stop exists or none matches.
void FindParent(const Topic* table, std::int16_t numTopics, std::int16_t id, std::int16_t& parentOfChild,
                std::int16_t& colorOfParent);
// The colour number of a new topic: levels 1 and 2 count up from 1 in file
// order, a third-level topic takes its parent's colour.
std::int16_t ColourNumber(int level, std::int16_t& givenOutColor, std::int16_t colorOfParent);

// The storage a topic table is built in: the pane's fields, or a table of
// its own (TopicTable below).
struct TableFields {
    Topic* TopicArray;
    std::int16_t& NumTopics;
    std::int16_t& GivenOutColor;
    std::int16_t& ParentOfChild;
    std::int16_t& ColorOfParent;
};

// What a topic line did to the table.
enum class TableStep { Added, End, Full };
// Reads one topic line into the table: parsed into fields (kept between
// lines), then, unless it ends the table or the table is full, a record with
// heap copies of its picture name (new[], as long as the name) and its title
// block (new[], kTitleBlock + 1 bytes), its parent (searched among the records
// before it) and its colour number.
TableStep AddTopicLine(const TableFields& t, TopicFields& fields, const char* line);

// Reads the head of a topic file through getline(buf, kLineBuffer): the
// header line, then topic lines until the end-of-table line, the end of the
// data or a full table.
template <class Getline>
void ReadTopicTable(Getline&& getline, const TableFields& t) {
    char buf[kLineBuffer];
    getline(buf, kLineBuffer);  // the header line, whatever it holds
    TopicFields fields;
    while (getline(buf, kLineBuffer) != 0) {
        if (AddTopicLine(t, fields, buf) != TableStep::Added) break;
    }
}

// A topic table of its own, read from a topic file's bytes as the viewer
// reads it; records 1 to NumTopics, their strings released with it. The
// viewer keeps ColorOfParent from one file to the next, so a third-level
// topic whose parent search fails takes the colour the last successful search
// left, possibly in the file opened before: colorOfParent is that value (0
// in a pane that has opened nothing).
class TopicTable {
public:
    TopicTable() = default;
    TopicTable(std::string_view bytes, LineReader::Bytes kind, std::int16_t colorOfParent = 0);
    ~TopicTable();
    TopicTable(const TopicTable&) = delete;
    TopicTable& operator=(const TopicTable&) = delete;

    TableFields fields() { return {TopicArray, NumTopics, GivenOutColor, ParentOfChild, ColorOfParent}; }
    // The record of topic number id, or null.
    const Topic* find(int id) const;

    Topic TopicArray[kTableRecords] = {};
    std::int16_t NumTopics = 0;
    std::int16_t GivenOutColor = 0;
    std::int16_t ParentOfChild = 0;
    std::int16_t ColorOfParent = 0;
};

// ---- text sections ------------------------------------------------------------------

// A section's text is one paragraph; the viewer's working storage holds a
// joined paragraph of at most 1921 bytes.
inline constexpr std::size_t kMaxParagraph = 1921;
// A heading's leading TAB is shown as a blank with eight blanks before it.
inline constexpr int kHeadingTabIndent = 8;

// A line the text scan takes as a section marker: "-" first, and a number as
// the line's second word (words are separated by blanks). number receives it.
bool ParseSectionMarker(const char* line, int& number);
// The line that ends a section's text: one of at most one character.
inline bool EndsParagraph(const char* line) { return std::strlen(line) <= 1; }
// The heading row as the text pane shows it: a leading TAB becomes nine blanks.
std::string ShownHeading(const char* heading);

// Blanks appended to a paragraph before it is wrapped, so that the scan for
// the next word never runs past the end.
inline constexpr std::size_t kWrapTrailingBlanks = 78;

// The text pane's word wrap of one paragraph (bytes as stored). A row grows
// word by word (words are separated by blanks) while fits(text, from, to)
// holds for the bytes [from, to) of text; "@@" forces a break; at a break the
// row ends at the nearest blank before the point reached, and a word too wide
// for a row by itself stands whole on a row of its own. A last empty row
// closes the paragraph. onRow(row, wrapped) receives each row in order;
// wrapped tells that the width ended it (not "@@" and not the paragraph's end),
// so that the row and the next one are one line of the guide.
template <class Fits, class OnRow>
void WrapParagraph(std::string bigbuf, Fits&& fits, OnRow&& onRow) {
    if (bigbuf.empty()) bigbuf.assign(1, ' ');
    const std::size_t lpLast = bigbuf.size();
    bigbuf.append(kWrapTrailingBlanks, ' ');
    std::size_t lpBegin = 0, lpText = 0, lpEnd = 0;
    bool newline = false;
    for (;;) {
        do {
            ++lpText;
            if (bigbuf[lpText] == '@' && bigbuf[lpText - 1] == '@') {
                bigbuf[lpText] = ' ';
                bigbuf[lpText - 1] = ' ';
                newline = true;
            }
        } while (lpText < lpLast && bigbuf[lpText] != ' ' && !newline);
        lpEnd = lpText;
        if (!newline && fits(bigbuf, lpBegin, lpEnd) && lpEnd < lpLast) continue;

        const bool wrapped = !newline && lpEnd < lpLast;
        const std::size_t reached = lpText;
        --lpText;
        while (lpText > lpBegin && bigbuf[lpText] != ' ') --lpText;
        if (bigbuf[lpText] != ' ') lpText = reached;
        lpEnd = lpText;
        onRow(bigbuf.substr(lpBegin, lpEnd - lpBegin), wrapped);

        while (lpText < bigbuf.size() && bigbuf[lpText] == ' ') ++lpText;
        lpBegin = lpText;
        newline = false;
        if (lpBegin >= bigbuf.size()) {
            onRow(std::string(), false);
            return;
        }
    }
}

// The viewer's scan for the sections of one topic, through getline(buf,
// kLineBuffer): after the header and the line after it, every line is looked
// at; on a marker of `topic`, the next line is the heading and the lines after
// it, each followed by one blank, are the paragraph, up to and including a
// line of at most one character or the end of the data. The scan goes on to
// the end of the data: onSection(heading, paragraph) is called for every
// section found. Lines of a section read this way are not looked at as
// markers; every other line is, so a line of another topic's text that reads
// as a marker of `topic` starts a section.
template <class Getline, class OnSection>
void ScanTopicSections(Getline&& getline, int topic, OnSection&& onSection) {
    char buf[kLineBuffer];
    getline(buf, kLineBuffer);
    getline(buf, kLineBuffer);
    bool endOfData = false;
    while (!endOfData && getline(buf, kLineBuffer) != 0) {
        int number = 0;
        if (!ParseSectionMarker(buf, number) || number != topic) continue;
        if (getline(buf, kLineBuffer) == 0) endOfData = true;
        const std::string heading = buf;
        std::string paragraph;
        while (!endOfData) {
            if (getline(buf, kLineBuffer) == 0) endOfData = true;
            paragraph += buf;
            paragraph += ' ';
            if (EndsParagraph(buf)) break;
        }
        onSection(heading, std::move(paragraph));
    }
}

// Every topic's heading and text as the viewer's scan for its number finds
// them in the plain (unscrambled) bytes of a guide, from one pass over its
// lines: what ScanTopicSections gives for each number, whatever false
// markers a text holds, without a scan per number (a hostile file full of
// markers stays one pass, and only the texts asked for are put together).
class TopicTexts {
public:
    TopicTexts() = default;
    explicit TopicTexts(std::string_view plain);
    // Whether the scan for a number finds any section.
    bool has(int topic) const { return sections_.count(topic) != 0; }
    // For each section of the number in file order: its heading, an LF, and
    // its paragraph (the lines each followed by a blank). Empty for none.
    std::string text(int topic) const;
    // The same sections one by one: each heading as read and its paragraph
    // (the lines each followed by a blank), in file order.
    struct Section {
        std::string heading, paragraph;
    };
    std::vector<Section> sections(int topic) const;
    // The numbers that have a section, in ascending order.
    std::vector<int> topics() const;

private:
    std::vector<std::string> lines_;                 // as the reader hands them out
    std::vector<std::size_t> nextShort_;             // first line at or after i that ends a paragraph
    std::map<int, std::vector<std::size_t>> sections_;  // each number's marker lines
};

// ---- the file -----------------------------------------------------------------------

// What tells that a file was rewritten: which file a path names, its size
// and its times. A missing file has exists false.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::timespec modified{}, changed{};
    bool operator==(const FileStamp& o) const;
};
FileStamp StampOf(const std::string& path);

// The plain bytes of the topic file at path (the whole file unscrambled);
// false when it cannot be read.
bool ReadPlain(const std::string& path, std::string& plain);

// Whether the file at path holds a topic table as the viewer reads one: a
// header line, then at least one topic line before the table ends (at a 9999
// line or at the end of the data, whichever comes first). A picture, a text
// file or random bytes hold none. Only the file's first MiB is read (a table of
// 99 lines of 99 bytes is a hundredth of that).
bool HoldsTopicTable(const std::string& path);
// The same of a guide's plain bytes.
bool HoldsTopicTable(std::string_view plain);

// The TopicTexts of the guide at a path, kept until the file changes: a call
// reads the file again only when its stamp differs from the one read, or when
// the file was modified so shortly before it was read that a rewrite within
// the same tick of the file system's clock would leave the stamp unchanged.
class TextsCache {
public:
    // File systems keep times in ticks of their own (a few milliseconds, up
    // to two seconds on some): a file changed less than a tick before it was
    // read could be rewritten within that tick, its stamp unchanged.
    static constexpr double kStampTick = 2.0;
    explicit TextsCache(double stampTickSeconds = kStampTick) : tick_(stampTickSeconds) {}

    const TopicTexts& of(const std::string& path);
    // How often the file was read (for tests and measurements).
    int reads() const { return reads_; }

private:
    double tick_;
    std::string path_;
    FileStamp stamp_;
    bool trusted_ = false;
    TopicTexts texts_;
    int reads_ = 0;
};

}  // namespace guide
