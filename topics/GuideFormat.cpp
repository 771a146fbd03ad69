#include "topics/GuideFormat.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace guide {

// The scanf formats below spell the buffer sizes out.
static_assert(kLineBuffer == 100 && kTitleBlock == 60, "the formats read %99s and %60c");

// ---- the byte layer -----------------------------------------------------------------

void ScrambleBytes(std::string& bytes, std::size_t offset) {
    auto* p = reinterpret_cast<unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    // XOR with a key byte chosen by position makes the function its own inverse, so packing and
    // unpacking share it. The offset must be the position of bytes[0] in the whole data, or the
    // key is out of step.
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(p[i] ^ KeyByte(offset + i));
}

// The marker is added before scrambling, so it is stored scrambled too. UnpackBytes honours it
// only at the start of a line, so plain has to be empty or end in a newline to come back
// unchanged.
std::string PackBytes(std::string_view plain) {
    std::string bytes(plain);
    bytes += static_cast<char>(kEndMarker);
    ScrambleBytes(bytes);
    return bytes;
}

std::string UnpackBytes(std::string_view stored) {
    std::string plain(stored);
    ScrambleBytes(plain);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // A marker byte in the middle of a line is ordinary text; only one at the very start or
        // just after a newline ends the data.
        if (static_cast<unsigned char>(plain[i]) == kEndMarker && (i == 0 || plain[i - 1] == '\n')) {
            plain.resize(i);
            break;
        }
    }
    return plain;
}

// ---- the topic table ----------------------------------------------------------------

int ParseTopicLine(const char* line, TopicFields& f) {
    // %60c writes no terminator, so the title is reset on each call: spaces pad a short title and
    // the zeros behind them end the string. The other fields keep their earlier values when a line
    // does not supply them.
    std::memset(f.title, ' ', kTitlePrefill);
    std::memset(f.title + kTitlePrefill, 0, sizeof f.title - kTitlePrefill);
    const int n = std::sscanf(line, "%d %d %d %99s %60c", &f.id, &f.child, &f.level, f.picture, f.title);
    // sscanf returns a negative EOF for an empty line, which counts here as no fields parsed.
    f.parsed = n < 0 ? 0 : n;
    return f.parsed;
}

bool IsEndOfTableLine(const char* line) {
    TopicFields f;
    ParseTopicLine(line, f);
    return EndsTable(f);
}

TableLine TableLineKind(std::size_t index, const char* line) {
    if (index == 0) return TableLine::Header;
    return IsEndOfTableLine(line) ? TableLine::EndOfTable : TableLine::Topic;
}

// Level 1 loses one character and other levels two: a field of 20 shows 19 or 18. The comparison
// keeps the unsigned subtraction from wrapping, so a field no longer than the cut shows nothing.
std::size_t ShownTitleLength(int level, std::size_t fieldLength) {
    const std::size_t cut = level == 1 ? 1 : 2;
    return fieldLength > cut ? fieldLength - cut : 0;
}

// Scans for the first record whose child number lies above id, or is 0, while id has reached the
// previous record's child number; the parent is the record before that stop. With records 1, 2, 3
// having children 10, 20, 0, id 15 stops at record 2 and gets parent 1, and id 25 gets parent 2.
// Without a stop the parent is 0 and the colour stays as passed in.
void FindParent(const Topic* table, std::int16_t numTopics, std::int16_t id, std::int16_t& parentOfChild,
                std::int16_t& colorOfParent) {
    parentOfChild = 0;
    std::int16_t prevChild = 0;
    std::int16_t prevId = 0;
    std::int16_t prevColor = colorOfParent;
    bool prevColorSet = false;
    for (int i = 1; i <= numTopics; ++i) {
        const std::int16_t child = table[i].TopicChild;
        if ((id < child || child == 0) && id >= prevChild) {
            parentOfChild = prevId;
            // A stop at the first record has no previous record and so no colour.
            if (prevColorSet) colorOfParent = prevColor;
            return;
        }
        prevChild = child;
        prevId = table[i].TopicId;
        prevColor = table[i].TopicColor;
        prevColorSet = true;
    }
}

// Levels 1 and 2 draw the next number from the running counter; deeper levels reuse the parent's
// colour. With the counter at 4, a level 2 topic moves it to 5 and gets 5, and a level 3 topic
// below it also gets 5.
std::int16_t ColourNumber(int level, std::int16_t& givenOutColor, std::int16_t colorOfParent) {
    if (level < 3) {
        givenOutColor = static_cast<std::int16_t>(givenOutColor + 1);
        return givenOutColor;
    }
    return colorOfParent;
}

// The members of t refer to the caller's variables, so the count, colour counter and last parent
// colour carry over from line to line, and lines must arrive in file order. Both early returns
// come before the allocations, so they leave nothing to free.
TableStep AddTopicLine(const TableFields& t, TopicFields& f, const char* line) {
    ParseTopicLine(line, f);
    if (EndsTable(f)) return TableStep::End;
    if (t.NumTopics >= kMaxTopics) return TableStep::Full;

    char* fileName = new char[std::strlen(f.picture) + 1];
    std::strcpy(fileName, f.picture);
    // The whole field is copied, not just the string, so its padding and closing zeros go along.
    // The record owns both arrays, and ~TopicTable releases them.
    char* title = new char[sizeof f.title];
    std::memcpy(title, f.title, sizeof f.title);

    const auto id = static_cast<std::int16_t>(f.id);
    // Searched before the record is stored: among the topics read before it.
    FindParent(t.TopicArray, t.NumTopics, id, t.ParentOfChild, t.ColorOfParent);
    Topic record;
    record.TopicId = id;
    record.TopicChild = static_cast<std::int16_t>(f.child);
    record.TopicLevel = static_cast<std::int16_t>(f.level);
    record.TopicParent = t.ParentOfChild;
    record.TopicColor = ColourNumber(f.level, t.GivenOutColor, t.ColorOfParent);
    record.TopicFileName = fileName;
    record.TopicTitle = title;
    // Records start at index 1, so the array needs kMaxTopics + 1 slots.
    t.NumTopics = static_cast<std::int16_t>(t.NumTopics + 1);
    t.TopicArray[t.NumTopics] = record;
    return TableStep::Added;
}

TopicTable::TopicTable(std::string_view bytes, LineReader::Bytes kind, std::int16_t colorOfParent)
    : ColorOfParent(colorOfParent) {
    LineReader reader(bytes, kind);
    ReadTopicTable([&reader](char* buf, int n) { return reader.getline(buf, n); }, fields());
}

TopicTable::~TopicTable() {
    for (int i = 1; i <= NumTopics; ++i) {
        delete[] TopicArray[i].TopicFileName;
        delete[] TopicArray[i].TopicTitle;
    }
}

// With duplicate ids the first record wins. The pointer leads into the table and is valid only as
// long as the table is.
const Topic* TopicTable::find(int id) const {
    for (int i = 1; i <= NumTopics; ++i) {
        if (TopicArray[i].TopicId == id) return &TopicArray[i];
    }
    return nullptr;
}

// ---- text sections ------------------------------------------------------------------

bool ParseSectionMarker(const char* line, int& number) {
    char word[kLineBuffer];
    // The number must be a separate word: "- 12" gives 12, but "-12" is swallowed whole by %99s
    // and is no marker.
    return line[0] == '-' && std::sscanf(line, "%99s %d", word, &number) == 2;
}

std::string ShownHeading(const char* heading) {
    if (heading[0] != '\t') return heading;
    return std::string(kHeadingTabIndent + 1, ' ') + (heading + 1);
}

TopicTexts::TopicTexts(std::string_view plain) {
    LineReader reader(plain, LineReader::Bytes::Plain);
    char buf[kLineBuffer];
    while (reader.getline(buf, kLineBuffer) != 0) lines_.emplace_back(buf);
    const std::size_t n = lines_.size();
    // nextShort_[n] stands for the end of the data, which ends a paragraph too.
    nextShort_.assign(n + 1, n);
    // Filled from the back, so one pass gives each line the index of the first paragraph end at or
    // after it, or n if there is none.
    for (std::size_t i = n; i-- > 0;) nextShort_[i] = EndsParagraph(lines_[i].c_str()) ? i : nextShort_[i + 1];

    // The scan for a number looks at every line from the third on, except the
    // lines of a section it has read; after a section that ran into the end
    // of the data it looks at nothing more.
    std::map<int, std::size_t> looksAgainAt;
    for (std::size_t i = 2; i < n; ++i) {
        int number = 0;
        if (!ParseSectionMarker(lines_[i].c_str(), number)) continue;
        const auto again = looksAgainAt.find(number);
        if (again != looksAgainAt.end() && i < again->second) continue;
        sections_[number].push_back(i);
        const std::size_t last = i + 1 >= n ? n : nextShort_[i + 2];
        looksAgainAt[number] = last >= n ? n : last + 1;
    }
}

std::vector<TopicTexts::Section> TopicTexts::sections(int topic) const {
    std::vector<Section> out;
    const auto found = sections_.find(topic);
    if (found == sections_.end()) return out;
    const std::size_t n = lines_.size();
    for (const std::size_t marker : found->second) {
        Section& s = out.emplace_back();
        if (marker + 1 >= n) continue;  // the heading is the end of the data: no text follows
        s.heading = lines_[marker + 1];
        const std::size_t last = nextShort_[marker + 2];
        for (std::size_t j = marker + 2; j <= last && j < n; ++j) {
            s.paragraph += lines_[j];
            s.paragraph += ' ';
        }
        if (last >= n) s.paragraph += ' ';  // the end of the data, read as an empty line
    }
    return out;
}

std::string TopicTexts::text(int topic) const {
    std::string out;
    for (const Section& s : sections(topic)) {
        out += s.heading;
        out += '\n';
        out += s.paragraph;
    }
    return out;
}

std::vector<int> TopicTexts::topics() const {
    std::vector<int> out;
    for (const auto& [number, markers] : sections_) out.push_back(number);
    return out;
}

// ---- the file -----------------------------------------------------------------------

bool FileStamp::operator==(const FileStamp& o) const {
    // Inode and change time catch a file replaced by another of the same size and modification
    // time.
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
}

FileStamp StampOf(const std::string& path) {
    FileStamp s;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = st.st_mtim;
    s.changed = st.st_ctim;
    return s;
}

bool HoldsTopicTable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    // The first megabyte at most, and no more than the file holds: a buffer
    // of a megabyte would cost more to touch than a guide costs to read.
    const auto size = static_cast<std::size_t>(std::min<off_t>(st.st_size, off_t{1} << 20));
    std::string plain(size, '\0');
    plain.resize(std::fread(plain.data(), 1, plain.size(), f));
    std::fclose(f);
    ScrambleBytes(plain);
    return HoldsTopicTable(std::string_view(plain));
}

bool HoldsTopicTable(std::string_view plain) {
    LineReader reader(plain);
    char buf[kLineBuffer];
    if (reader.getline(buf, kLineBuffer) == 0) return false;  // not even a header
    // The table as the viewer reads it: up to a 9999 line or the end of the
    // data (the end marker, or a line the reader cannot take), whichever
    // comes first. It holds a topic when a line before that end reads as one.
    TopicFields f;
    while (reader.getline(buf, kLineBuffer) != 0) {
        const int parsed = ParseTopicLine(buf, f);
        if (EndsTable(f)) return false;
        if (parsed >= kTopicLineFields) return true;
    }
    return false;
}

// Unlike UnpackBytes, this leaves the end marker and whatever follows it in plain. On a read error
// it returns false, though plain may already hold part of the file.
bool ReadPlain(const std::string& path, std::string& plain) {
    plain.clear();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char chunk[1 << 16];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) plain.append(chunk, n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    ScrambleBytes(plain);
    return ok;
}

namespace {

double Seconds(const std::timespec& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9; }

}  // namespace

// Returns a reference to the cache's own texts, which a later call may replace.
const TopicTexts& TextsCache::of(const std::string& path) {
    // The stamp is taken before the read, so a file changed during reading no longer matches it on
    // the next call and is read again.
    const FileStamp now = StampOf(path);
    if (trusted_ && path == path_ && now == stamp_) return texts_;
    std::timespec readAt{};
    std::timespec_get(&readAt, TIME_UTC);
    std::string plain;
    texts_ = ReadPlain(path, plain) ? TopicTexts(plain) : TopicTexts();
    ++reads_;
    path_ = path;
    stamp_ = now;
    const double newest = std::max(Seconds(now.modified), Seconds(now.changed));
    // A second write within one clock tick could leave the stamp unchanged, so the texts are
    // reused only if the file had been quiet for longer than tick_ when read. With a tick_ of
    // 0.01, a file changed 0.005 seconds before is read again next time, as is a missing one.
    trusted_ = now.exists && Seconds(readAt) - newest > tick_;
    return texts_;
}

}  // namespace guide
