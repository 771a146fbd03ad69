// kvl: writes topic files, reads them back, and tells an author what the
// viewer will make of a guide.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QHashFunctions>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "imagelib/Decode.h"
#include "pictures/PictureName.h"
#include "toolkit/Charset.h"
#include "toolkit/RuntimeDir.h"
#include "toolkit/zApp.h"
#include "tools/kvl/Export.h"
#include "tools/kvl/Guide.h"
#include "tools/kvl/Output.h"
#include "tools/kvl/Render.h"
#include "tools/kvl/Usage.h"
#include "topics/GuideFormat.h"

namespace {

// The exit statuses promised by the usage text. Failures to read or write share kUsage, so a
// script can tell a guide with problems (1) from a run that did not get its work done (2).
enum Status { kOk = 0, kGuideProblem = 1, kUsage = 2 };

struct Usage {
    const char* synopsis;
    const char* help;
};

// Looks at every position, and the commands call it before they check their arguments, so "pack
// --help" works without the two files.
bool WantsHelp(const std::vector<std::string>& args) {
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

// Returns the status, so that a caller can report and leave in one statement.
int UsageError(const std::string& what) {
    std::cerr << "kvl: " << what << "\n" << kUsageText;
    return kUsage;
}

// A command's files and its one flag; an unknown option is a usage error.
bool SplitArgs(const std::vector<std::string>& args, const char* flag, bool& set, std::vector<std::string>& files) {
    // On failure the message is already printed, and the caller just returns kUsage. Anything
    // starting with "-" that is not the flag is refused, a lone "-" included, so a file of such a
    // name has to be given as "./-name". An empty argument counts as a file.
    for (const auto& a : args) {
        if (a == flag) {
            set = true;
        } else if (!a.empty() && a[0] == '-') {
            UsageError("unknown option " + a);
            return false;
        } else {
            files.push_back(a);
        }
    }
    return true;
}

bool ReadFile(const std::string& path, std::string& out, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // Checked before opening, because opening a FIFO would wait for a writer. stat follows
    // symbolic links, so a link to a regular file can be read, unlike the stricter rule for output
    // in WriteTemp.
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
    out = s.str();
    return true;
}

bool ReadOrReport(const std::string& path, std::string& out) {
    std::string error;
    if (ReadFile(path, out, error)) return true;
    std::cerr << "kvl: " << error << "\n";
    return false;
}

// The temporary file being written, removed if the process is interrupted.
char gPendingTemp[4096];

void RemovePendingTemp(int sig) {
    // Runs as a signal handler, so it keeps to unlink, signal and raise, which POSIX allows there,
    // and to a plain char array that needs no allocation.
    if (gPendingTemp[0] != '\0') ::unlink(gPendingTemp);
    // With the default action back in place, raising the signal again ends the process by that
    // signal, and the parent sees an interrupted run rather than a normal exit.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void SetPendingTemp(const std::string& tmp) {
    // The initialiser of a static runs once, so the handlers are installed with the first
    // temporary file. Commands that write no file keep the default signal behaviour.
    static const bool installed = [] {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, RemovePendingTemp);
        return true;
    }();
    (void)installed;
    // A name that does not fit with its final zero byte is not recorded. An interrupt then leaves
    // that file for RemoveStaleTemps to clear in a later run.
    if (tmp.size() < sizeof gPendingTemp) {
        std::memcpy(gPendingTemp, tmp.c_str(), tmp.size() + 1);
    }
}

// An empty first byte is what RemovePendingTemp tests. It has to be set once the file is renamed
// or deleted, or a later signal would act on a name that is no longer ours.
void ClearPendingTemp() { gPendingTemp[0] = '\0'; }

// The mode a written file gets: that of the file it replaces, or what a new
// file gets (0666 less the umask).
mode_t ModeFor(const std::string& path) {
    // mkstemp creates its file readable by the owner alone, so without this mode a replaced guide
    // would lose the permissions it had.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    // The umask can be read only by setting it, so it is set to 0 and put back at once. With a
    // umask of 022 a new file gets 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Writes bytes to a new temporary file beside path; tmp names it.
// Only a new file or a regular one is written: never through or over a
// symbolic link, a FIFO or a device.
bool WriteTemp(const std::string& path, const std::string& bytes, std::string& tmp, std::string& error) {
    struct stat target {};
    // lstat looks at the link itself where stat would look at its target. A path that does not
    // exist fails here and goes on as a new file.
    if (::lstat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        error = path + ": " + (S_ISLNK(target.st_mode) ? "is a symbolic link" : S_ISDIR(target.st_mode) ? "is a folder" : "is not a regular file") +
                "; kvl writes only a new file or over a regular one";
        return false;
    }
    RemoveStaleTemps(path);
    tmp = TempBeside(path);
    const mode_t mode = ModeFor(path);
    // mkstemp writes the chosen letters over the XXXXXX in tmp, so from here on tmp is the real
    // name, which the caller needs for Commit or Discard.
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // Recorded as soon as the file exists, so that an interrupt during the writing below removes
    // it.
    SetPendingTemp(tmp);
    std::size_t done = 0;
    // write may take fewer bytes than it is offered, so the loop goes on from done until all are
    // out. Empty content skips the loop and leaves an empty file.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // A signal that arrived before anything was written is no error; the same bytes are
            // offered again.
            if (errno == EINTR) continue;
            // The message is built before close and unlink, since either may change errno.
            error = path + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            ClearPendingTemp();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    ::fchmod(fd, mode);
    // The data is forced to disk before the caller renames the file. Otherwise a crash could leave
    // the new name on a file whose content never arrived. Errors held back until fsync or close
    // also count as failed writes.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        error = path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        ClearPendingTemp();
        return false;
    }
    return true;
}

// Puts a finished temporary file in place of path.
bool Commit(const std::string& tmp, const std::string& path, std::string& error) {
    // The temporary file lies in the same folder as path, so rename replaces the old file in one
    // step: a reader sees the old content or the new, never a mixture.
    const bool done = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!done) {
        error = path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
    }
    // Cleared after success and failure alike, since the temporary name is given up in both cases.
    // A signal just before this line finds nothing under that name, and its unlink simply fails.
    ClearPendingTemp();
    return done;
}

// Drops a temporary file that is not to be committed.
void Discard(const std::string& tmp) {
    ::unlink(tmp.c_str());
    ClearPendingTemp();
}

}  // namespace

// Writes the whole file or nothing: a temporary file beside it, then a rename.
bool WriteWhole(const std::string& path, const std::string& bytes, std::string& error) {
    std::string tmp;
    // Commit runs only if WriteTemp succeeded; each removes the temporary file on its own failure,
    // so nothing is left to do here.
    return WriteTemp(path, bytes, tmp, error) && Commit(tmp, path, error);
}

namespace {

// Standard output written whole: an I/O error (a full disk, /dev/full) is
// the command's failure, not a silent loss.
int FinishStdout() {
    // Data can wait in the stream and in stdio, so a full disk may show up only when they are
    // flushed. Commands call this last and return its status.
    std::cout.flush();
    const bool ok = static_cast<bool>(std::cout) && std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (ok) return kOk;
    // A stream can fail without setting errno; EIO then gives the message some text instead of
    // "Success".
    std::cerr << "kvl: standard output: " << std::strerror(errno != 0 ? errno : EIO) << "\n";
    return kUsage;
}

// A topic file as stored and its unscrambled lines, or a message that it
// cannot be read.
bool ReadPackedGuide(const std::string& path, std::string& stored, std::string& plain) {
    if (!ReadOrReport(path, stored)) return false;
    // Both forms are handed back because the callers need both: TopicTable is built from the
    // stored bytes, the line checks from the plain text.
    plain = UnpackBytes(stored);
    return true;
}

int NotAGuide(const std::string& path) {
    std::cerr << "kvl: " << path << ": not a packed guide (no topic table in it)\n";
    return kGuideProblem;
}

// Two names of one file.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    // Device and inode together identify a file, so hard links, symbolic links and different
    // spellings of one path are all recognised. An output that does not exist yet fails its stat
    // and counts as different.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A counted topic line names one picture, so topics and pictures rise together; found is the part
// of them that exists as regular files.
struct Summary {
    int topics = 0, sections = 0, pictures = 0, found = 0;
};

// Counts what a guide holds; pictures are looked up as the viewer looks them
// up beside the guide at guidePath.
Summary Summarise(const PlainGuide& g, const std::string& guidePath) {
    Summary s;
    s.sections = static_cast<int>(ScanSections(g).size());
    const int tableEnd = g.endOfTable > 0 ? g.endOfTable : static_cast<int>(g.lines.size()) + 1;
    for (int line = 2; line < tableEnd && s.topics < guide::kMaxTopics; ++line) {
        const TopicLine t = ReadTopicLine(g.lines[static_cast<std::size_t>(line - 1)]);
        // The picture is the fourth field, so a line with fewer has none to look up. It is not
        // counted as a topic either and does not use up the kMaxTopics limit.
        if (t.fields < 4) continue;
        ++s.topics;
        ++s.pictures;
        struct stat st {};
        const std::string resolved = ResolvePictureName(guidePath, t.picture);
        if (::stat(resolved.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ++s.found;
    }
    return s;
}

std::string SummaryLine(const Summary& s) {
    return std::to_string(s.topics) + " topics, " + std::to_string(s.sections) + " sections, " +
           std::to_string(s.found) + " of " + std::to_string(s.pictures) + " pictures found";
}

// Why the viewer would not show a picture, or nothing: it is read with the
// viewer's own decoder and bounds, at the size of a usual pane. (The decoder
// needs no application object; Qt finds its format plugins without one.)
std::string PictureProblem(const std::string& path) {
    QImage img;
    QSize full;
    // The decoded image and its full size are thrown away; only the result matters here.
    switch (imagelib::DecodeFile(path.c_str(), QSize(1024, 768), img, full)) {
        case imagelib::Result::Ok:
            return {};
        case imagelib::Result::NoFile:
            return "it cannot be opened";
        case imagelib::Result::TooLarge:
            return "it is larger than the viewer shows (64 megapixels, 16384 pixels a side)";
        // Leaves the switch for the message below it, which serves as the general answer.
        case imagelib::Result::Format:
            break;
    }
    return "it is damaged or in a format the viewer does not read";
}

void Report(const std::string& file, const Finding& f, const char* kind, std::ostream& out) {
    out << file << ":";
    if (f.line > 0) out << f.line << ":";
    out << " " << kind << ": " << f.text << "\n";
}

bool HasControlByte(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would pass as less than 0x20.
        // The cast keeps accented Windows-1252 letters from being reported.
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

std::string Trimmed(const char* s) {
    // Null gives an empty string. Only blanks at the end go, such as the padding of a title; those
    // in front stay.
    std::string t = s != nullptr ? s : "";
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// Turns every CR LF into LF; a CR elsewhere stays. The number of line ends changed.
std::size_t DropCarriageReturns(std::string& text) {
    std::size_t changed = 0, to = 0;
    for (std::size_t from = 0; from < text.size(); ++from) {
        // Looks one byte ahead in the original text, which is still intact there because to never
        // passes from. In "a\r\r\nb" the first CR is followed by a CR and stays, the second is
        // dropped: the result is "a\r\nb" with a count of 1, and it is not scanned again.
        if (text[from] == '\r' && from + 1 < text.size() && text[from + 1] == '\n') {
            ++changed;
            continue;
        }
        text[to++] = text[from];
    }
    text.resize(to);
    return changed;
}

// Checks in stages, each of which can refuse: first the character set, then the lines and markers,
// and last the topic numbers, read from the packed bytes. OUT is replaced only after the last
// stage, so a refused guide leaves an earlier OUT as it was.
int Pack(const std::vector<std::string>& args) {
    if (WantsHelp(args)) {
        std::cout << "usage: kvl pack PLAIN OUT.kvl [--raw]\n"
                     "Reads a plain guide (header line, topic lines, the 9999 line, the text sections),\n"
                     "refuses what the viewer would misread, appends the end marker, scrambles it and\n"
                     "writes OUT.kvl whole or not at all. UTF-8 input is stored in Windows-1252, the\n"
                     "guides' character set; other input is stored byte for byte. CR LF line ends are\n"
                     "stored as LF (the viewer would show each CR as a blank). With --raw the input is\n"
                     "stored exactly as it is. On success it prints one line of summary on standard error.\n";
        return kOk;
    }
    bool raw = false;
    std::vector<std::string> files;
    if (!SplitArgs(args, "--raw", raw, files)) return kUsage;
    if (files.size() != 2) return UsageError("pack takes PLAIN and OUT.kvl");
    std::string input, error;
    if (!ReadOrReport(files[0], input)) return kUsage;
    if (SameFile(files[0], files[1])) {
        std::cerr << "kvl: " << files[1] << ": is the input itself; the plain guide would be lost\n";
        return kUsage;
    }
    const std::size_t crlf = raw ? 0 : DropCarriageReturns(input);
    StoredText text;
    if (raw) {
        text.bytes = input;
    } else {
        text = ToStoredText(input);
    }
    // Takes over just the findings; text.bytes stays in place and is used as plain below.
    std::vector<Finding> errors = std::move(text.errors);
    // Holds errors by reference, so each call reports what the list contains at that moment. The
    // same lambda thus serves all three stages.
    auto refuse = [&files, &errors] {
        for (const auto& e : errors) Report(files[0], e, "error", std::cerr);
        std::cerr << "kvl: " << files[1] << " not written\n";
        return kGuideProblem;
    };
    // Must come before SplitGuide: after a conversion error the bytes are empty, and the guide
    // would also be reported as an empty file.
    if (!errors.empty()) return refuse();
    const std::string& plain = text.bytes;
    const PlainGuide g = SplitGuide(plain);
    errors = ByteLayerErrors(g);
    std::vector<int> falseMarkers;
    // Called for its falseMarkers; the sections it returns are not needed until the topic numbers
    // are known.
    ScanSections(g, nullptr, &falseMarkers);
    for (int line : falseMarkers) {
        errors.push_back({line, "the viewer takes this line for a section marker; do not start a heading or "
                                "text line with \"-\" and a number"});
    }
    std::stable_sort(errors.begin(), errors.end(), [](const Finding& a, const Finding& b) { return a.line < b.line; });
    if (!errors.empty()) return refuse();
    // The packed file is written once, beside OUT; the topic numbers are read
    // from it as the viewer reads them, and it takes OUT's place only if every
    // section belongs to a topic.
    std::string tmp;
    const std::string packed = PackBytes(plain);
    if (!WriteTemp(files[1], packed, tmp, error)) {
        std::cerr << "kvl: " << error << "\n";
        return kUsage;
    }
    {
        // Built from packed, the same bytes that went into the temporary file, and not from the
        // plain lines. A section is thus matched against the table that a reader of the finished
        // file gets.
        const guide::TopicTable table(packed, guide::LineReader::Bytes::Stored);
        for (const Section& s : ScanSections(g)) {
            if (table.find(s.topic) == nullptr) {
                errors.push_back({s.markerLine, "section for topic " + std::to_string(s.topic) + ", which is not in the topic table"});
            }
        }
    }
    if (!errors.empty()) {
        // The temporary file has to go before the refusal returns, since nothing after this point
        // would remove it.
        Discard(tmp);
        return refuse();
    }
    if (!Commit(tmp, files[1], error)) {
        std::cerr << "kvl: " << error << "\n";
        return kUsage;
    }
    // Pictures are looked up beside OUT and not beside the plain input, because the viewer will
    // open the guide there. The summary goes to standard error.
    std::cerr << "kvl: " << files[1] << ": " << SummaryLine(Summarise(g, files[1]))
              << (crlf > 0 ? ", " + std::to_string(crlf) + " CR LF line ends stored as LF" : std::string()) << "\n";
    return kOk;
}

int Unpack(const std::vector<std::string>& args) {
    if (WantsHelp(args)) {
        std::cout << "usage: kvl unpack IN.kvl [OUT] [--raw]\n"
                     "Writes the plain text of a topic file, without its end marker, to OUT or to\n"
                     "standard output, in UTF-8; with --raw, the stored Windows-1252 bytes.\n";
        return kOk;
    }
    bool raw = false;
    std::vector<std::string> files;
    if (!SplitArgs(args, "--raw", raw, files)) return kUsage;
    // SplitArgs sets no limit on files, so the count is checked here; the optional second one
    // decides between a file and standard output.
    if (files.empty() || files.size() > 2) return UsageError("unpack takes IN.kvl and an optional OUT");
    std::string stored, plain, error;
    if (!ReadPackedGuide(files[0], stored, plain)) return kUsage;
    // Tested on the unscrambled text before anything is written, so a file that is no guide cannot
    // overwrite OUT with noise.
    if (!guide::HoldsTopicTable(std::string_view(plain))) return NotAGuide(files[0]);
    // Done after the table test, which works on the guide's own bytes. Without --raw the text is
    // UTF-8, which Pack turns back into Windows-1252.
    if (!raw) plain = Cp1252ToUtf8(plain);
    if (files.size() == 2) {
        if (!WriteWhole(files[1], plain, error)) {
            std::cerr << "kvl: " << error << "\n";
            return kUsage;
        }
        return kOk;
    }
    // main leaves standard output unfiltered for this command, so the text arrives as it is,
    // control bytes included.
    std::cout.write(plain.data(), static_cast<std::streamsize>(plain.size()));
    return FinishStdout();
}

int Dump(const std::vector<std::string>& args) {
    if (WantsHelp(args)) {
        std::cout << "usage: kvl dump IN.kvl [--json]\n"
                     "The topic table exactly as the viewer builds it: number, child start, level,\n"
                     "parent, colour number and colour, picture name and title. With --json, one JSON\n"
                     "document with the record's field names.\n";
        return kOk;
    }
    bool json = false;
    std::vector<std::string> files;
    if (!SplitArgs(args, "--json", json, files)) return kUsage;
    if (files.size() != 1) return UsageError("dump takes one IN.kvl");
    std::string stored, plain;
    if (!ReadPackedGuide(files[0], stored, plain)) return kUsage;
    if (!guide::HoldsTopicTable(std::string_view(plain))) return NotAGuide(files[0]);
    const guide::TopicTable p(stored, guide::LineReader::Bytes::Stored);
    if (json) {
        nlohmann::ordered_json doc;
        doc["file"] = files[0];
        doc["topics"] = nlohmann::ordered_json::array();
        // The records of TopicArray are numbered from 1 to NumTopics; index 0 is not a topic of
        // the table.
        for (int i = 1; i <= p.NumTopics; ++i) {
            const Topic& t = p.TopicArray[i];
            const BoxFill c = BoxFillFor(t.TopicColor);
            nlohmann::ordered_json row;
            row["TopicId"] = t.TopicId;
            row["TopicChild"] = t.TopicChild;
            row["TopicLevel"] = t.TopicLevel;
            row["TopicParent"] = t.TopicParent;
            row["TopicColor"] = t.TopicColor;
            row["ColorName"] = c.name;
            row["ColorRGB"] = {c.red, c.green, c.blue};
            // Guides are Windows-1252 text; the document is UTF-8.
            row["TopicFileName"] = Cp1252ToUtf8(t.TopicFileName != nullptr ? t.TopicFileName : "");
            row["TopicTitle"] = Cp1252ToUtf8(t.TopicTitle != nullptr ? t.TopicTitle : "");
            doc["topics"].push_back(row);
        }
        // Every character past ASCII as an escape: the document reads the same
        // anywhere, and no control character reaches a terminal.
        std::cout << doc.dump(2, ' ', true) << "\n";
        return FinishStdout();
    }
    char row[512];
    // The widths here have to match those of the rows below, including the 12 columns that the
    // picture name gets by hand.
    std::snprintf(row, sizeof row, "%6s %6s %5s %6s  %-16s %-12s ", "topic", "child", "level", "parent", "colour",
                  "picture");
    std::cout << row << "title\n";
    for (int i = 1; i <= p.NumTopics; ++i) {
        const Topic& t = p.TopicArray[i];
        const std::string colour = std::to_string(t.TopicColor) + " " + BoxFillFor(t.TopicColor).name;
        const std::string picture = Cp1252ToUtf8(t.TopicFileName != nullptr ? t.TopicFileName : "");
        // The picture name is left out of the format because snprintf pads by bytes, and a UTF-8
        // name can have more bytes than characters.
        std::snprintf(row, sizeof row, "%6d %6d %5d %6d  %-16s ", t.TopicId, t.TopicChild, t.TopicLevel,
                      t.TopicParent, colour.c_str());
        std::cout << row << picture;
        // Padded to 12 characters, not bytes.
        const auto chars = std::count_if(picture.begin(), picture.end(), [](char c) { return (c & 0xC0) != 0x80; });
        for (auto pad = chars; pad < 12; ++pad) std::cout << ' ';
        std::cout << ' ' << Cp1252ToUtf8(Trimmed(t.TopicTitle)) << "\n";
    }
    return FinishStdout();
}

// Works on two views of one guide: the lines of the plain text, which give the line numbers, and
// the TopicTable built from the stored bytes, which gives parents, levels and colours as the
// viewer has them. Findings from both are gathered first, then sorted and printed together.
int Check(const std::vector<std::string>& args) {
    if (WantsHelp(args)) {
        std::cout << "usage: kvl check IN.kvl\n"
                     "Reports what the viewer would misread, hide or show in an unexpected way:\n"
                     "third-level topics without a parent or outside every second-level range, topics\n"
                     "without a text section and sections without a topic, a second section for one\n"
                     "number, overlong titles, picture names and paragraphs, missing pictures, lines\n"
                     "starting with \"-\" that are no marker, more than 99 topics, colours drawn white.\n";
        return kOk;
    }
    if (args.size() != 1) return UsageError("check takes one IN.kvl");
    std::string stored, plain;
    if (!ReadPackedGuide(args[0], stored, plain)) return kUsage;
    const PlainGuide g = SplitGuide(plain);
    if (!guide::HoldsTopicTable(std::string_view(plain))) return NotAGuide(args[0]);
    std::vector<Finding> errors = ByteLayerErrors(g);
    // A packed file always ends its last line; what follows the marker is not read.
    std::erase_if(errors, [](const Finding& f) { return f.text == "has no line end (LF)"; });
    std::vector<Finding> warnings;
    // Without a 9999 line the table runs to the end of the data: the viewer
    // reads the topics, and there is no text for them.
    const int tableEnd = g.endOfTable > 0 ? g.endOfTable : static_cast<int>(g.lines.size()) + 1;
    // Also tied to the wording in ByteLayerErrors. The number of erased findings tells whether the
    // line was missing, and the error comes back as a warning, since such a guide can still be
    // read.
    if (std::erase_if(errors, [](const Finding& f) { return f.line == 0 && f.text.starts_with("no end-of-table line"); }) > 0) {
        warnings.push_back({0, "no end-of-table line (a line starting with 9999): the table runs to the end of the "
                               "file, so no topic has a text"});
    }

    const guide::TopicTable p(stored, guide::LineReader::Bytes::Stored);
    const int topicLines = g.endOfTable > 0 ? g.endOfTable - 2 : static_cast<int>(g.lines.size()) - 1;
    if (topicLines > guide::kMaxTopics) {
        errors.push_back({guide::kMaxTopics + 2, std::to_string(topicLines) + " topics; the viewer reads the first " +
                                                     std::to_string(guide::kMaxTopics)});
    }
    // A topic's level, or -1 for a number that is not in the table.
    auto levelOf = [&p](int id) {
        const Topic* t = p.find(id);
        return t != nullptr ? static_cast<int>(t->TopicLevel) : -1;
    };
    std::vector<Section> sections;
    std::vector<int> dashes, falseMarkers;
    sections = ScanSections(g, &dashes, &falseMarkers);
    for (int i = 1; i <= p.NumTopics; ++i) {
        const Topic& t = p.TopicArray[i];
        // Record 1 comes from the line after the header, so record i is taken to stand on line i +
        // 1.
        const int line = i + 1;
        const std::string name = "topic " + std::to_string(t.TopicId);
        // Parent 0 means that none was found, and it must be tested first: the next branch looks
        // the parent up and names its level.
        if (t.TopicLevel >= 3 && t.TopicParent == 0) {
            warnings.push_back({line, name + " (level 3) finds no parent, so its box never shows; is it placed "
                                             "directly after its parent, or before the ranges are complete?"});
        } else if (t.TopicLevel >= 3 && levelOf(t.TopicParent) != 2) {
            warnings.push_back({line, name + " (level 3) falls in no second-level range: its parent is topic " +
                                          std::to_string(t.TopicParent) + " of level " +
                                          std::to_string(levelOf(t.TopicParent))});
        }
        if (t.TopicColor > 22) warnings.push_back({line, name + " has colour number " + std::to_string(t.TopicColor) + ", drawn white"});
        const std::string picture = t.TopicFileName != nullptr ? t.TopicFileName : "";
        if (picture.size() > guide::kMaxPictureName) {
            warnings.push_back({line, "picture name " + picture + " is " + std::to_string(picture.size()) +
                                          " characters; DOS names hold " + std::to_string(guide::kMaxPictureName)});
        }
        struct stat st {};
        const std::string resolved = ResolvePictureName(args[0], picture);
        // An empty name is tested before the stat, since what it resolves to might exist without
        // being a picture. PictureProblem then decodes only files that were found.
        if (picture.empty() || ::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            warnings.push_back({line, "picture " + picture + " not found (looked for " + resolved + ")"});
        } else if (const std::string why = PictureProblem(resolved); !why.empty()) {
            warnings.push_back({line, "picture " + picture + " cannot be shown: " + why});
        }
        // A separate test and not another else branch, because a picture can be readable and still
        // lie outside the folder; both findings are then wanted.
        if (!picture.empty() && ::stat(resolved.c_str(), &st) == 0 && PictureOutsideGuideFolder(args[0], resolved)) {
            warnings.push_back({line, "picture " + picture + " lies outside the guide's folder (" + resolved +
                                          "); kvl export leaves it out"});
        }
        if (HasControlByte(picture)) {
            warnings.push_back({line, "picture name " + picture + " holds a control character"});
        }
        // Uses the trimmed title, as Dump does, so the padding plays no part in the check.
        if (HasControlByte(Trimmed(t.TopicTitle))) {
            warnings.push_back({line, name + " has a control character in its title; its box shows a blank"});
        }
        bool hasSection = false;
        for (const auto& s : sections) hasSection = hasSection || s.topic == t.TopicId;
        if (!hasSection) warnings.push_back({line, name + " has no text section"});
    }
    // The topic lines as the viewer reads them: fields, levels, numbers, titles.
    std::vector<std::pair<int, int>> numbers;  // topic number, line
    // Stops at whichever comes first, the end of the table or the last line the viewer reads, so
    // lines beyond the limit bring no further findings.
    for (int line = 2; line < tableEnd && line <= guide::kMaxTopics + 1; ++line) {
        const TopicLine t = ReadTopicLine(g.lines[static_cast<std::size_t>(line - 1)]);
        // Four fields are enough to go on; the title is judged further down by what is left of it
        // without its blanks. A line with fewer is skipped entirely, and its number is not
        // remembered.
        if (t.fields < 4) {
            errors.push_back({line, "the topic line does not read as number, child number, level, picture and "
                                    "title; the viewer keeps the fields of the line before"});
            continue;
        }
        if (t.level < 1 || t.level > 3) {
            errors.push_back({line, "topic " + std::to_string(t.id) + " has level " + std::to_string(t.level) +
                                        "; a level is 1, 2 or 3"});
        }
        // Compares with all earlier lines and does not stop at the first match, so a number on its
        // third line is reported twice, once for each earlier one.
        for (const auto& [id, at] : numbers) {
            if (id == t.id) {
                errors.push_back({line, "topic " + std::to_string(t.id) + " is in the table already (line " +
                                            std::to_string(at) + ")"});
            }
        }
        numbers.emplace_back(t.id, line);
        // The title field is padded with blanks, which would otherwise count towards its length
        // and make short titles look too long.
        std::string shown = t.title;
        while (!shown.empty() && shown.back() == ' ') shown.pop_back();
        if (shown.empty()) {
            warnings.push_back({line, "topic " + std::to_string(t.id) + " has an empty title"});
        } else if (shown.size() > ShownTitleLength(t)) {
            warnings.push_back({line, "title of " + std::to_string(shown.size()) + " characters; its box shows the first " +
                                          std::to_string(ShownTitleLength(t))});
        }
    }
    std::vector<int> seen;
    for (const auto& s : sections) {
        if (levelOf(s.topic) < 0) errors.push_back({s.markerLine, "section for topic " + std::to_string(s.topic) + ", which is not in the topic table"});
        // The number is added to seen even when it is a repeat, so a third section for a topic
        // gets one warning, like the second.
        if (std::find(seen.begin(), seen.end(), s.topic) != seen.end()) {
            warnings.push_back({s.markerLine, "a second section for topic " + std::to_string(s.topic)});
        }
        seen.push_back(s.topic);
        // paragraphBytes includes one byte for each line beyond its text, as ScanSections counts
        // it. A text of exactly kMaxParagraph bytes passes.
        if (s.paragraphBytes > guide::kMaxParagraph) {
            warnings.push_back({s.markerLine, "the text of topic " + std::to_string(s.topic) + " joins to " +
                                                  std::to_string(s.paragraphBytes) + " bytes; keep it to " +
                                                  std::to_string(guide::kMaxParagraph)});
        }
    }
    for (int line : dashes) warnings.push_back({line, "starts with \"-\" but is no section marker"});
    for (int line : falseMarkers) {
        errors.push_back({line, "the viewer takes this line for a section marker; do not start a heading or "
                                "text line with \"-\" and a number"});
    }
    for (Finding& w : TextWarnings(g)) warnings.push_back(std::move(w));

    // Sorted only now that all checks have added their findings. Errors and warnings stay in
    // separate lists, so the errors are printed first, whatever their lines.
    auto byLine = [](const Finding& a, const Finding& b) { return a.line < b.line; };
    std::stable_sort(errors.begin(), errors.end(), byLine);
    std::stable_sort(warnings.begin(), warnings.end(), byLine);
    for (const auto& e : errors) Report(args[0], e, "error", std::cout);
    for (const auto& w : warnings) Report(args[0], w, "warning", std::cout);
    const bool clean = errors.empty() && warnings.empty();
    if (clean) std::cout << args[0] << ": " << SummaryLine(Summarise(g, args[0])) << "\n";
    const int written = FinishStdout();
    // A failed output outranks the findings, because the report may not have reached the reader.
    // Otherwise warnings alone are enough for status 1, and 0 means that nothing was found.
    return written != kOk ? written : clean ? kOk : kGuideProblem;
}

// Passes what is written on through TerminalSafe, a line (or what a flush
// asks for) at a time: names and titles from a guide, and the file names a
// user gave, cannot drive the terminal.
class TerminalSafeBuffer : public std::streambuf {
public:
    // Keeps the target without owning it; the target has to outlive this buffer.
    explicit TerminalSafeBuffer(std::streambuf* to) : to_(to) {}

protected:
    // No put area is ever set up, so single characters arrive here one by one and blocks arrive in
    // xsputn. An eof argument carries no character, and not_eof answers it with success.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        pending_ += traits_type::to_char_type(c);
        if (c == '\n' && !pass()) return traits_type::eof();
        return c;
    }
    // Once a block brings a line end, all that is pending goes out, including the start of the
    // next line. Returning 0 tells the stream that the write failed.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<std::size_t>(n));
        if (pending_.find('\n') != std::string::npos && !pass()) return 0;
        return n;
    }
    // Passes on an unfinished line too, so that a flush shows it, and then flushes the target.
    // std::cerr flushes after each output operation, so its text usually comes through here.
    int sync() override { return pass() && to_->pubsync() == 0 ? 0 : -1; }

private:
    bool pass() {
        // The pending text is filtered as one piece, so a sequence put together from several small
        // writes is seen whole, as far as no flush came between them.
        const std::string safe = TerminalSafe(pending_);
        // Emptied before the write is tried, so text that failed to go out is not sent a second
        // time by the next flush.
        pending_.clear();
        return to_->sputn(safe.data(), static_cast<std::streamsize>(safe.size())) == static_cast<std::streamsize>(safe.size());
    }
    std::streambuf* to_;
    std::string pending_;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Messages, and every output but a plain guide's text and JSON, go through the filter.
    // Never destroyed: the streams are flushed at exit, after local objects are gone.
    static auto* const safeErr = new TerminalSafeBuffer(std::cerr.rdbuf());
    // Each filter takes the stream's present buffer as its target, so both are created before
    // rdbuf is called to replace it; the other way round a filter would write to itself.
    static auto* const safeOut = new TerminalSafeBuffer(std::cout.rdbuf());
    std::cerr.rdbuf(safeErr);
    // For dump the flag may stand anywhere after the command, hence the search. The choice is made
    // here because the command's own argument check runs later.
    const bool rawOut = !args.empty() && (args[0] == "unpack" || (args[0] == "dump" && std::find(args.begin(), args.end(),
                                                                                                "--json") != args.end()));
    if (!rawOut) std::cout.rdbuf(safeOut);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        (args.empty() ? std::cerr : std::cout) << kUsageText;
        // Asking for help is a success on standard output; giving no command is a usage error on
        // standard error.
        return args.empty() ? kUsage : kOk;
    }
    // Copied before the erase, which moves the next argument into its place. The commands then see
    // only their own arguments.
    const std::string command = args[0];
    args.erase(args.begin());
    // Qt's own chatter (a picture decoder's complaints) is not for the tool's user.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        // A fatal message is still shown, since Qt ends the program after it and the user would
        // otherwise get no reason.
        if (type == QtFatalMsg) std::cerr << "kvl: " << msg.toStdString() << "\n";
    });
    // Reading and checking guides needs no window system.
    if (command == "unpack") return Unpack(args);
    if (command == "pack") return Pack(args);
    if (command == "dump") return Dump(args);
    if (command == "check") return Check(args);
    // Unknown commands end here, before the environment is changed, so from this point on the
    // command is either render or export.
    if (command != "render" && command != "export") return UsageError("unknown command " + command);

    // render draws through the viewer's own pane, offscreen; export draws the
    // book's pages and encodes pictures.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // This and the settings around it come before the QApplication below, because Qt picks its
    // platform plugin and scale factor from the environment when that object is built.
    EnsureRuntimeDir();
    zAppPrepareEnvironment();
    // render --scale N draws the pane as a screen scaled N times shows it.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        // The pair stays in args, so the command receives it as well. A --scale at the very end
        // has no value to look at, and the loop leaves it to the command.
        if (args[i] != "--scale") continue;
        const std::string& n = args[i + 1];
        // Requires a single digit from 1 to 4, so "2.5", "10" and an empty value are all refused
        // before Qt can see them.
        if (n.size() != 1 || n[0] < '1' || n[0] > '4') return UsageError("--scale takes a whole factor, 1 to 4");
        setenv("QT_SCALE_FACTOR", n.c_str(), 1);
    }
    // The PDF writer lays out its fonts in the order of Qt's hash tables: a
    // fixed hash order makes the same guide give the same book, byte for byte.
    if (command == "export") QHashSeed::setDeterministicGlobalSeed();
    // Qt is shown the program name alone, so it cannot take kvl's options for its own.
    // QApplication keeps a reference to this count, which therefore has to live as long as app.
    int qargc = 1;
    QApplication app(qargc, argv);
    // app is a local of main, so it exists for as long as the command draws and is destroyed only
    // after the command has returned its status.
    return command == "export" ? Export(args) : Render(args);
}
