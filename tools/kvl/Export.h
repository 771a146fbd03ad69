// kvl export: a guide as a static web site or as a PDF book.
#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <string>
#include <vector>

#include "print/GuideContent.h"

// kvl export GUIDE -o DIR [--force] [--lang CODE]
// kvl export --pdf GUIDE -o FILE.pdf [--page a4|letter]
int Export(const std::vector<std::string>& args);

// The topics in the shape the box column gives them: the first-level topics,
// the second-level topics under the first of them, and under each
// second-level topic its children (the topics whose parent it is, as its
// third strip shows them). Topics no box shows follow at the top level.
struct TreeEntry {
    std::size_t topic;  // index into GuideContent::topics
    int depth;
    int parent;                 // entry index, or -1
    std::vector<int> children;  // entry indices
    bool boxless;               // a topic no box of the column shows
};
struct TopicTree {
    std::vector<TreeEntry> entries;  // depth first: a topic, then its subtree
};
TopicTree BuildTree(const GuideContent& guide);

// The guide's name: its first-level topic's title, else its first topic's,
// else the file's name.
QString GuideName(const GuideContent& guide);

// True once a signal asked the export to stop; writers stop at the next file.
bool ExportInterrupted();

// Writes the site's files into dir, which exists and is empty, the marker
// last. Warnings (a picture missing or unreadable) are added, errors returned
// as false; messages name the files as in shown, the folder the user named.
bool WriteSite(const GuideContent& guide, const std::string& dir, const std::string& shown, const std::string& lang,
               std::vector<std::string>& warnings, std::string& error);

// The file a site's folder carries to say that kvl export wrote it: a header
// line, then each folder ("folder  NAME/") and each file ("SHA256  NAME")
// written, so that --force can tell a site of its own, unchanged, from a
// folder that holds anything else.
extern const char* const kSiteMarker;
QByteArray SiteMarker(const std::vector<std::pair<std::string, QByteArray>>& files);
// The files and folders a marker lists (a folder's name ends in "/" and has
// no hash). False when it is not a marker.
bool ParseSiteMarker(const QByteArray& marker, std::map<std::string, std::string>& files);

// The bytes of the PDF book.
bool MakeBook(const GuideContent& guide, bool letter, QByteArray& pdf, std::vector<std::string>& warnings,
              std::string& error);

// An outline (bookmarks) added to a PDF as an incremental update: one item
// per entry, nested as the entries' parents give, each leading to its page
// (0-based). False when the PDF's structure is not one this understands.
struct OutlineEntry {
    QString title;
    int page;
    int parent;  // entry index, or -1
};
bool AddPdfOutline(QByteArray& pdf, const std::vector<OutlineEntry>& entries);
