// What kvl says it does: its commands, shared by the front (index, search)
// and the full tool (every other command).
#pragma once

// Printed by main.cpp in two ways: alone, for --help or when no command is given, and after the
// message of each usage error. The text is the only place there where index and search appear,
// since main.cpp does not dispatch them. The exit statuses in the last line are the values of its
// Status enum, so a change to a command or a status has to be made in both places.
inline constexpr const char* kUsageText =
    "usage: kvl COMMAND ...\n"
    "  pack PLAIN OUT.kvl      scramble a plain guide into a topic file\n"
    "  unpack IN.kvl [OUT]     the plain text of a topic file\n"
    "  dump IN.kvl [--json]    the topic table as the viewer builds it\n"
    "  check IN.kvl            problems the viewer would show or hide\n"
    "  render IN.kvl -o OUT.png [--size WxH] [--select ID] [--scale N] [--where]\n"
    "                          the window as the viewer shows it, as a picture\n"
    "  export IN.kvl -o DIR [--force] [--lang CODE]\n"
    "                          a static web site: the tree, a page a topic, search\n"
    "  export --pdf IN.kvl -o OUT.pdf [--page a4|letter]\n"
    "                          a PDF book: cover, contents, topics, bookmarks\n"
    "  index [--db FILE] DIR...\n"
    "                          the library: add the guides under the folders, read\n"
    "                          changed ones again, drop gone ones\n"
    "  search [--db FILE] [--json] [--limit N] WORDS...\n"
    "                          the library's topics holding every word, best first:\n"
    "                          GUIDE<TAB>TOPIC<TAB>TITLE a line\n"
    "Each command takes --help. Exit status: 0 done, 1 a problem in the guide, 2 usage or I/O error.\n";
