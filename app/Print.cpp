/*
 * Finds the pane's selected topic and paints it on a printer, with or without a dialog before it.
 * The pane's own table decides whether a topic is selected, while the printed title, sections and
 * picture come from the content read out of the pane. Both are matched by LastTextId.
 */
#include "app/Print.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include "pane/DrawPane.h"
#include "print/TopicPrint.h"

namespace {

const Topic* SelectedTopic(const DrawPane& pane) {
    if (pane.HaveTextPane != 1 && pane.ExpandImage != 1) return nullptr;
    if (pane.WhereImage == 1) return nullptr;
    // Topics are counted from 1, so the last index is NumTopics itself.
    for (int i = 1; i <= pane.NumTopics; ++i) {
        if (pane.TopicArray[i].TopicId == pane.LastTextId) return &pane.TopicArray[i];
    }
    return nullptr;
}

}  // namespace

bool HasSelectedTopic(const DrawPane& pane) { return SelectedTopic(pane) != nullptr; }

bool PrintSelectedTopicTo(QPrinter& printer, const DrawPane& pane) {
    if (SelectedTopic(pane) == nullptr) return false;
    const GuideContent guide = ContentOfPane(pane);
    // Points into guide, which must stay alive until the topic has been copied into printed.
    const GuideTopic* topic = nullptr;
    for (const GuideTopic& t : guide.topics) {
        if (t.id == pane.LastTextId) {
            topic = &t;
            break;
        }
    }
    if (topic == nullptr) return false;
    // Made before the picture is loaded, since the renderer supplies the size it has to fit.
    const TopicPrinter renderer(printer, QRectF(0, 0, printer.width(), printer.height()));
    PrintedTopic printed;
    printed.title = TopicHeading(*topic);
    printed.sections = topic->sections;
    printed.picture = LoadTopicPicture(guide.path, topic->picture, renderer.pictureFit());
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    renderer.paint(painter, printed, [&printer] { printer.newPage(); });
    return painter.end();
}

void PrintSelectedTopic(QWidget* parent, DrawPane* pane) {
    if (pane == nullptr || !HasSelectedTopic(*pane)) return;
    QPrinter printer(QPrinter::HighResolution);
    for (const GuideTopic& t : ContentOfPane(*pane).topics) {
        if (t.id == pane->LastTextId) {
            // Set before the dialog opens, because the dialog works on this same printer.
            printer.setDocName(TopicHeading(t));
            break;
        }
    }
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Print Topic"));
    // The whole topic is printed, so the dialog offers neither a selection nor a page range.
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    if (dialog.exec() != QDialog::Accepted) return;
    PrintSelectedTopicTo(printer, *pane);
}
