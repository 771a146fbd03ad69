// Bookmarks for a PDF that Qt's writer made: Qt writes no outline, so one is
// added the way PDF provides for changes, as an incremental update appended to
// the file (new objects, a new catalog naming them, a cross-reference section
// for these and a trailer that points back at the original one).
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/kvl/Export.h"

namespace {

// These are the six white-space characters of PDF; isspace would miss the zero byte and accept a
// vertical tab.
bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

// The number after a key in a dictionary's text ("/Size 12" gives 12), or -1.
long NumberAfter(const std::string& text, const std::string& key) {
    std::size_t at = 0;
    while ((at = text.find(key, at)) != std::string::npos) {
        at += key.size();
        // The key must end here: "/Size" is not "/SizeX".
        if (at < text.size() && !IsSpace(text[at])) continue;
        long n = -1;
        // For a reference such as "/Root 5 0 R" this yields 5, the object number. A key followed
        // by anything but a number ends the search with -1.
        if (std::sscanf(text.c_str() + at, "%ld", &n) == 1) return n;
        return -1;
    }
    return -1;
}

// The text of the object at offset, from "N G obj" to "endobj".
bool ObjectAt(const std::string& pdf, long offset, long number, std::string& body) {
    // Free or unlisted objects have offset -1 in the caller's table and are turned away here.
    if (offset < 0 || static_cast<std::size_t>(offset) >= pdf.size()) return false;
    long n = -1, g = -1;
    int used = 0;
    // sscanf does not count %n in its result, so used staying 0 is the sign that "obj" did not
    // follow the two numbers. Comparing n with number catches a table entry that points at some
    // other object.
    if (std::sscanf(pdf.c_str() + offset, "%ld %ld obj%n", &n, &g, &used) != 2 || used == 0 || n != number) return false;
    const std::size_t end = pdf.find("endobj", static_cast<std::size_t>(offset));
    if (end == std::string::npos) return false;
    body = pdf.substr(static_cast<std::size_t>(offset) + static_cast<std::size_t>(used), end - static_cast<std::size_t>(offset) - used);
    return true;
}

// The outermost dictionary of an object's text, without its "<<" and ">>".
bool DictionaryOf(const std::string& body, std::string& inner) {
    const std::size_t open = body.find("<<");
    if (open == std::string::npos) return false;
    int depth = 0;
    for (std::size_t i = open; i + 1 < body.size(); ++i) {
        if (body[i] == '<' && body[i + 1] == '<') {
            ++depth;
            // Skips the second bracket so that "<<<<" counts as two openings and not three; the
            // closing side does the same. For "<< /A << /B 1 >> >>" depth runs 1, 2, 1, 0.
            ++i;
        } else if (body[i] == '>' && body[i + 1] == '>') {
            if (--depth == 0) {
                inner = body.substr(open + 2, i - open - 2);
                return true;
            }
            ++i;
        }
    }
    return false;
}

// The object numbers of "N G R" references in text.
std::vector<long> References(const std::string& text) {
    std::vector<long> refs;
    std::size_t i = 0;
    while (i < text.size()) {
        long n = 0, g = 0;
        int used = 0;
        // used is set only if the "R" matched. In "12 3 0 R" the attempts at "12" and "2" fail,
        // and the one at "3 0 R" gives 3. After a match the scan jumps past the whole reference,
        // so its generation number is not taken for a new start.
        if (std::isdigit(static_cast<unsigned char>(text[i])) != 0 &&
            std::sscanf(text.c_str() + i, "%ld %ld R%n", &n, &g, &used) == 2 && used > 0) {
            refs.push_back(n);
            i += static_cast<std::size_t>(used);
        } else {
            ++i;
        }
    }
    return refs;
}

// A text string of PDF in UTF-16 with its byte-order mark, as hex.
std::string PdfText(const QString& s) {
    std::string out = "<FEFF";
    char hex[8];
    // The loop runs over UTF-16 units, so a character beyond U+FFFF comes out as its surrogate
    // pair, which is what PDF's UTF-16 strings hold. "A" gives <FEFF0041>.
    for (const QChar c : s) {
        std::snprintf(hex, sizeof hex, "%04X", c.unicode());
        out += hex;
    }
    return out + ">";
}

}  // namespace

// Reads the structure from a copy and builds the whole update aside; bytes changes only in the
// append at the end, so a false return leaves it as it was. An entry's page counts from 0, and a
// negative parent puts the entry at the top level.
bool AddPdfOutline(QByteArray& bytes, const std::vector<OutlineEntry>& entries) {
    const std::string pdf = bytes.toStdString();
    // The last startxref is the one in force; 9 is the length of that word.
    const std::size_t sx = pdf.rfind("startxref");
    if (sx == std::string::npos) return false;
    long xref = -1;
    if (std::sscanf(pdf.c_str() + sx + 9, "%ld", &xref) != 1 || xref < 0 || static_cast<std::size_t>(xref) >= pdf.size()) {
        return false;
    }
    // The cross-reference table: subsections of "first count", 20-byte entries.
    if (pdf.compare(static_cast<std::size_t>(xref), 4, "xref") != 0) return false;
    // Indexed by object number; -1 stands for a free object or one that no subsection lists.
    std::vector<long> offsets;
    std::size_t at = static_cast<std::size_t>(xref) + 4;
    for (;;) {
        while (at < pdf.size() && IsSpace(pdf[at])) ++at;
        long first = 0, count = 0;
        int used = 0;
        if (pdf.compare(at, 7, "trailer") == 0) break;
        if (std::sscanf(pdf.c_str() + at, "%ld %ld%n", &first, &count, &used) != 2 || first < 0 || count < 0 ||
            count > 10000000) {
            return false;
        }
        at += static_cast<std::size_t>(used);
        while (at < pdf.size() && IsSpace(pdf[at])) ++at;
        // A subsection "0 6" covers objects 0 to 5 and needs six slots. Gaps between subsections
        // are filled with -1.
        if (offsets.size() < static_cast<std::size_t>(first + count)) offsets.resize(static_cast<std::size_t>(first + count), -1);
        for (long k = 0; k < count; ++k, at += 20) {
            if (at + 18 > pdf.size()) return false;
            long offset = 0;
            if (std::sscanf(pdf.c_str() + at, "%10ld", &offset) != 1) return false;
            // An entry is a ten-digit offset, a blank, a five-digit generation, a blank and then
            // the type letter, at index 17: "n" in use, "f" free. The two bytes after it are the
            // line end, hence the step of 20.
            offsets[static_cast<std::size_t>(first + k)] = pdf[at + 17] == 'n' ? offset : -1;
        }
    }
    const std::size_t trailerAt = pdf.find("trailer", at);
    std::string trailer;
    if (trailerAt == std::string::npos || !DictionaryOf(pdf.substr(trailerAt, sx - trailerAt), trailer)) return false;
    // One section only: a file already updated (a /Prev) is not what Qt writes.
    if (NumberAfter(trailer, "/Prev") >= 0) return false;
    // /Size is one more than the highest object number in use, so it is also the first number open
    // to new objects.
    const long size = NumberAfter(trailer, "/Size");
    const long root = NumberAfter(trailer, "/Root");
    const long info = NumberAfter(trailer, "/Info");
    // /Info may be absent: info is then -1 and the new trailer leaves the key out.
    if (size <= 0 || root <= 0 || static_cast<std::size_t>(root) >= offsets.size()) return false;

    std::string body, catalog, pagesDict;
    if (!ObjectAt(pdf, offsets[static_cast<std::size_t>(root)], root, body) || !DictionaryOf(body, catalog)) return false;
    // A second /Outlines key in the same dictionary would be ambiguous, so a catalog that has one
    // is refused.
    if (catalog.find("/Outlines") != std::string::npos) return false;
    const long pagesObj = NumberAfter(catalog, "/Pages");
    if (pagesObj <= 0 || static_cast<std::size_t>(pagesObj) >= offsets.size() ||
        !ObjectAt(pdf, offsets[static_cast<std::size_t>(pagesObj)], pagesObj, body) || !DictionaryOf(body, pagesDict)) {
        return false;
    }
    const std::size_t kids = pagesDict.find("/Kids");
    const std::size_t open = pagesDict.find('[', kids);
    const std::size_t close = pagesDict.find(']', open);
    // find returns npos when told to start at npos, so a missing /Kids carries through and one
    // test after the three searches is enough.
    if (kids == std::string::npos || open == std::string::npos || close == std::string::npos) return false;
    // The order of /Kids gives the page numbers: entry page 0 is the first reference. This rests
    // on a flat page tree, with /Kids naming the pages themselves.
    const std::vector<long> pages = References(pagesDict.substr(open + 1, close - open - 1));
    for (const OutlineEntry& e : entries) {
        if (e.page < 0 || static_cast<std::size_t>(e.page) >= pages.size()) return false;
    }

    // Object numbers: the outline root, then one per entry.
    const long outlineRoot = size;
    // With /Size 20 the outline root becomes object 20, entry 0 object 21 and entry 1 object 22.
    auto objectOf = [outlineRoot](int entry) { return outlineRoot + 1 + entry; };
    const int n = static_cast<int>(entries.size());
    std::vector<std::vector<int>> children(static_cast<std::size_t>(n) + 1);  // the last: the root's
    for (int i = 0; i < n; ++i) {
        const int parent = entries[static_cast<std::size_t>(i)].parent;
        // Besides fixing the order, this rules out an entry that is its own parent and any cycle,
        // and the backward count below depends on it.
        if (parent >= i) return false;  // parents come before their children
        children[static_cast<std::size_t>(parent < 0 ? n : parent)].push_back(i);
    }
    std::vector<int> descendants(static_cast<std::size_t>(n) + 1, 0);
    // Runs backwards so that an entry's own total is complete before it is added to its parent's.
    // For a chain of entries 0, 1 and 2, each the parent of the next, the totals are 2, 1 and 0,
    // and 3 for the root.
    for (int i = n - 1; i >= 0; --i) {
        const int parent = entries[static_cast<std::size_t>(i)].parent;
        descendants[static_cast<std::size_t>(parent < 0 ? n : parent)] += 1 + descendants[static_cast<std::size_t>(i)];
    }

    // The line feed keeps the first new object off the file's last line, whether or not that line
    // was ended.
    std::string update = "\n";
    std::vector<std::pair<long, std::size_t>> written;  // object number, offset
    auto object = [&](long number, const std::string& dict) {
        // The offset is where the object will lie after the append, so it must be taken before its
        // text is added, and bytes must keep its size until then.
        written.emplace_back(number, bytes.size() + update.size());
        update += std::to_string(number) + " 0 obj\n<<" + dict + ">>\nendobj\n";
    };
    auto ref = [](long number) { return std::to_string(number) + " 0 R"; };
    const std::vector<int>& top = children[static_cast<std::size_t>(n)];
    // A positive /Count means the items are shown open, so the root's number covers entries of all
    // levels. Without entries /First and /Last are left out.
    object(outlineRoot, "/Type /Outlines" +
                            (top.empty() ? std::string()
                                         : " /First " + ref(objectOf(top.front())) + " /Last " + ref(objectOf(top.back()))) +
                            " /Count " + std::to_string(descendants[static_cast<std::size_t>(n)]));
    for (int i = 0; i < n; ++i) {
        const OutlineEntry& e = entries[static_cast<std::size_t>(i)];
        const std::vector<int>& siblings = children[static_cast<std::size_t>(e.parent < 0 ? n : e.parent)];
        // The search ends because the loop above put i into exactly this list.
        std::size_t k = 0;
        while (siblings[k] != i) ++k;
        std::string dict = "/Title " + PdfText(e.title) + " /Parent " + ref(e.parent < 0 ? outlineRoot : objectOf(e.parent));
        if (k > 0) dict += " /Prev " + ref(objectOf(siblings[k - 1]));
        if (k + 1 < siblings.size()) dict += " /Next " + ref(objectOf(siblings[k + 1]));
        const std::vector<int>& mine = children[static_cast<std::size_t>(i)];
        if (!mine.empty()) {
            dict += " /First " + ref(objectOf(mine.front())) + " /Last " + ref(objectOf(mine.back())) + " /Count " +
                    std::to_string(descendants[static_cast<std::size_t>(i)]);
        }
        // /Fit scales the view so that the whole page is shown.
        dict += " /Dest [" + ref(pages[static_cast<std::size_t>(e.page)]) + " /Fit]";
        object(objectOf(i), dict);
    }
    // Reuses the old catalog's number, so /Root stays the same and the newer table entry takes
    // precedence. It has to be the last object written, since the table below takes its offset
    // from written.back().
    object(root, catalog + " /Outlines " + ref(outlineRoot) + " /PageMode /UseOutlines ");

    const std::size_t xrefAt = bytes.size() + update.size();
    update += "xref\n";
    char line[64];
    // The new catalog replaces the old one; the outline's objects are new.
    std::snprintf(line, sizeof line, "%ld 1\n%010zu 00000 n \n", root, written.back().second);
    update += line;
    // One subsection covers the outline root and its n entries. It states only the first number,
    // so the offsets must follow in number order, as they were written.
    std::snprintf(line, sizeof line, "%ld %d\n", outlineRoot, n + 1);
    update += line;
    for (std::size_t i = 0; i + 1 < written.size(); ++i) {
        // The blank before the line feed brings the entry to the 20 bytes that the format
        // requires.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", written[i].second);
        update += line;
    }
    // The new /Size counts the added objects: 20 before and three entries give 24. /Prev leads
    // readers to the old table for all objects not replaced here.
    update += "trailer\n<< /Size " + std::to_string(outlineRoot + n + 1) + " /Root " + ref(root) +
              (info > 0 ? " /Info " + ref(info) : std::string()) + " /Prev " + std::to_string(xref);
    // The file identifier is copied through its closing bracket, as this trailer is the one
    // readers take first.
    if (const std::size_t id = trailer.find("/ID"); id != std::string::npos) {
        const std::size_t end = trailer.find(']', id);
        if (end != std::string::npos) update += " " + trailer.substr(id, end - id + 1);
    }
    // Readers start from the last startxref, so it must give the position of the new table, not
    // the old one.
    update += " >>\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
    bytes.append(update.data(), static_cast<qsizetype>(update.size()));
    return true;
}
