/*
 * Searches the topics of the guide on display for words and offers the matches in a box that
 * filters as the user types. Each change of the words field calls find with a fresh report from
 * the shown function, and find lists the topics that hold every word, in the report's order.
 * Choosing a hit hides the box and hands the topic number and the words to the select function.
 * The box is built once and kept for later calls.
 */
#include "app/Find.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>

#include "toolkit/Charset.h"

namespace {

// About 80 characters of text around a match, cut at word boundaries.
QString Around(const QString& text, qsizetype at, qsizetype length) {
    constexpr qsizetype kBefore = 30, kWidth = 80;
    qsizetype from = std::max<qsizetype>(0, at - kBefore);
    // The window is 80 characters from its start, longer only when the match itself runs past it.
    // A match of 5 at 100 gives 70 to 150; one of 60 at 100 gives 70 to 160.
    qsizetype to = std::min(text.size(), std::max(from + kWidth, at + length));
    // Whole words: back to the start of the word cut, on to the end of the last.
    while (from > 0 && !text.at(from - 1).isSpace()) --from;
    while (to < text.size() && !text.at(to).isSpace()) ++to;
    QString around = text.mid(from, to - from).simplified();
    if (from > 0) around.prepend(QStringLiteral("… "));
    if (to < text.size()) around.append(QStringLiteral(" …"));
    return around;
}

}  // namespace

// Returns true for Up and Down even when the row cannot move, so the words field never sees these
// keys. With no current row, currentRow() is -1: Down picks row 0, and Up gives -2, which the
// range check drops.
bool ListArrows::eventFilter(QObject*, QEvent* e) {
    if (e->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key != Qt::Key_Down && key != Qt::Key_Up) return false;
    QListWidget* list = list_();
    const int row = list->currentRow() + (key == Qt::Key_Down ? 1 : -1);
    if (row >= 0 && row < list->count()) list->setCurrentRow(row);
    return true;
}

QStringList Finder::words(const QString& text) {
    return text.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

std::vector<Finder::Hit> Finder::find(const QString& text, const PaneReport& shown) {
    std::vector<Hit> hits;
    const QStringList wanted = words(text);
    // Blank input has no words, and the test below would otherwise accept every topic.
    if (wanted.isEmpty()) return hits;
    // Read again whenever the file changed: a guide written again while open is followed.
    const guide::TopicTexts& all = texts_.of(shown.guide);
    for (const ShownTopic& t : shown.topics) {
        const QString title =
            ShownText(t.title.data(), static_cast<int>(t.title.size())).trimmed().replace(QLatin1Char('@'), QLatin1Char(' '));
        QString heading, body;
        if (all.has(t.id)) {
            // The heading line, then the text; each byte shown as the pane shows it.
            const std::string section = all.text(t.id);
            // Without a line break find gives npos, and min turns that into the whole length: the
            // section is all heading and body stays empty.
            const std::size_t end = std::min(section.find('\n'), section.size());
            heading = ShownText(section.data(), static_cast<int>(end)).trimmed();
            if (end < section.size()) {
                body = ShownText(section.data() + end + 1, static_cast<int>(section.size() - end - 1));
            }
            body.replace(QStringLiteral("@@"), QStringLiteral(" "));
            body = body.simplified();
        }
        // The line breaks keep the parts apart: a word holds no white space, so none can match
        // across the end of title or heading.
        const QString haystack = title + QLatin1Char('\n') + heading + QLatin1Char('\n') + body;
        bool every = true;
        for (const QString& w : wanted) every = every && haystack.contains(w, Qt::CaseInsensitive);
        if (!every) continue;
        // The words around the first match in the text, or the text's start.
        qsizetype at = -1, length = 0;
        // The earliest place of any word wins, not the place of the first word typed. If the words
        // stand only in title or heading, at stays -1 and the context starts at 0.
        for (const QString& w : wanted) {
            const qsizetype i = body.indexOf(w, 0, Qt::CaseInsensitive);
            if (i >= 0 && (at < 0 || i < at)) {
                at = i;
                length = w.size();
            }
        }
        hits.push_back({t.id, title, Around(body, std::max<qsizetype>(at, 0), length)});
    }
    return hits;
}

void Finder::showBox(QWidget* parent, std::function<const PaneReport&()> shown,
                     std::function<void(int, const QStringList&)> select) {
    // The first call fixes parent, shown and select; later calls reuse the box and its
    // connections. The parent owns the box, while its handlers use this Finder, which must outlive
    // them.
    if (box_ == nullptr) {
        box_ = new QDialog(parent);
        box_->setWindowTitle(QStringLiteral("Find Topic"));
        auto* layout = new QVBoxLayout(box_);
        auto* words = new QLineEdit(box_);
        words->setObjectName(QStringLiteral("words"));
        words->setPlaceholderText(QStringLiteral("Words in a topic's title or text"));
        words->setAccessibleName(QStringLiteral("Words to find"));
        auto* list = new QListWidget(box_);
        list->setObjectName(QStringLiteral("hits"));
        list->setAccessibleName(QStringLiteral("Topics found"));
        auto* none = new QLabel(box_);
        none->setObjectName(QStringLiteral("status"));
        layout->addWidget(words);
        layout->addWidget(list);
        layout->addWidget(none);
        box_->resize(560, 360);
        QObject::connect(words, &QLineEdit::textChanged, box_, [this, list, none, shown](const QString& text) {
            list->clear();
            for (const Hit& h : find(text, shown())) {
                auto* item = new QListWidgetItem(h.title + QStringLiteral("\n    ") + h.context, list);
                item->setData(Qt::UserRole, h.topic);
            }
            none->setText(text.trimmed().isEmpty() ? QString()
                          : list->count() == 0   ? QStringLiteral("No topic holds these words.")
                          : list->count() == 1   ? QStringLiteral("1 topic")
                                                 : QStringLiteral("%1 topics").arg(list->count()));
            if (list->count() > 0) list->setCurrentRow(0);
        });
        words->installEventFilter(new ListArrows(box_, [list] { return list; }));
        auto choose = [this, list, words, select] {
            QListWidgetItem* item = list->currentItem();
            if (item == nullptr) return;
            const int topic = item->data(Qt::UserRole).toInt();
            box_->hide();
            select(topic, Finder::words(words->text()));
        };
        QObject::connect(words, &QLineEdit::returnPressed, box_, choose);
        QObject::connect(list, &QListWidget::itemActivated, box_, choose);
    }
    auto* words = box_->findChild<QLineEdit*>(QStringLiteral("words"));
    // The last search is kept but selected, so typing replaces it.
    words->selectAll();
    box_->show();
    box_->raise();
    box_->activateWindow();
    words->setFocus();
}
