// Printing the topic the guide view shows: its title, picture and text, on as many
// pages as they take, through the system's print dialog.
#pragma once

class GuideView;
class QPrinter;
class QWidget;

// True while the view shows a selected topic: its text, or its picture
// expanded over the pane.
bool HasSelectedTopic(const GuideView& view);

// Prints the selected topic on printer; false when no topic is selected or
// the printer cannot be painted on. Titles are the guide's, as read.
bool PrintSelectedTopicTo(QPrinter& printer, const GuideView& view);

// Opens the print dialog for the selected topic and prints it when the user
// confirms; does nothing when no topic is selected.
void PrintSelectedTopic(QWidget* parent, const GuideView& view);
