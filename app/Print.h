// Printing the topic the pane shows: its title, picture and text, on as many
// pages as they take, through the system's print dialog.
#pragma once

class DrawPane;
class QPrinter;
class QWidget;

// True while the pane shows a selected topic: its text, or its picture
// expanded over the pane.
bool HasSelectedTopic(const DrawPane& pane);

// Prints the selected topic on printer; false when no topic is selected or
// the printer cannot be painted on. The pane is only read.
bool PrintSelectedTopicTo(QPrinter& printer, const DrawPane& pane);

// Opens the print dialog for the selected topic and prints it when the user
// confirms; does nothing when no topic is selected.
void PrintSelectedTopic(QWidget* parent, DrawPane* pane);
