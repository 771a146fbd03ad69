/*
 * Takes the topic selected in the view, looks it up by id in the guide's content and paints it
 * page by page on a printer. PrintSelectedTopic asks the user first and then goes through
 * PrintSelectedTopicTo, which can also be called with a printer already set up.
 */
#include "app/Print.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include "view/GuideView.h"
#include "print/TopicPrint.h"

namespace {

// Either flag, the text pane or the expanded picture, is enough, but WhereImage at 1 overrules
// both.
const Topic* SelectedTopic(const GuideView& view) {
    if (view.HaveTextPane != 1 && view.ExpandImage != 1) return nullptr;
    if (view.WhereImage == 1) return nullptr;
    return view.TopicOf(view.LastTextId);
}

}  // namespace

bool HasSelectedTopic(const GuideView& view) { return SelectedTopic(view) != nullptr; }

bool PrintSelectedTopicTo(QPrinter& printer, const GuideView& view) {
    if (SelectedTopic(view) == nullptr) return false;
    const GuideContent guide = ContentOfView(view);
    const GuideTopic* topic = nullptr;
    for (const GuideTopic& t : guide.topics) {
        if (t.id == view.LastTextId) {
            topic = &t;
            break;
        }
    }
    if (topic == nullptr) return false;
    // Built before the picture is loaded, because LoadTopicPicture needs the renderer's
    // pictureFit().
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

void PrintSelectedTopic(QWidget* parent, const GuideView& view) {
    if (!HasSelectedTopic(view)) return;
    QPrinter printer(QPrinter::HighResolution);
    for (const GuideTopic& t : ContentOfView(view).topics) {
        if (t.id == view.LastTextId) {
            printer.setDocName(TopicHeading(t));
            break;
        }
    }
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Print Topic"));
    // PrintSelectedTopicTo prints the whole topic, so the dialog offers neither a selection nor a
    // page range.
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    if (dialog.exec() != QDialog::Accepted) return;
    PrintSelectedTopicTo(printer, view);
}
