// Modal dialogs: the open-file form and the message box.
#pragma once

#include "toolkit/zTypes.h"

class zWindow;

// Runs the open-file dialog modally inside the constructor. filters is a
// null-terminated list of description, pattern pairs.
class zFileOpenForm {
public:
    zFileOpenForm(zWindow* parent, const char* title, const char* initialName,
                  const char* const* filters);
    // 1 when the user confirmed a file, 0 when the dialog was cancelled.
    int completed() const { return completed_; }
    // The full path of the chosen file.
    const zString& name() const { return name_; }
    // Where the dialog starts, and folders it offers in its sidebar besides
    // the usual ones; set by the program, kept for every later dialog.
    static void startIn(const std::string& folder);
    static void offer(const std::string& folder);

private:
    int completed_ = 0;
    zString name_;
};

// A modal message box with an OK button and no icon; returns once dismissed.
class zMessage {
public:
    zMessage(zWindow* parent, const char* body, const char* caption, int style = 0);
};
