#include "app/Find.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "toolkit/Charset.h"
#include "topics/Scramble.h"

const std::map<int, std::string>& Finder::texts(const std::string& guide) {
    // Keyed on the file's size and time as well as its name: a guide written
    // again while it is open is read again.
    struct stat st {};
    const bool found = ::stat(guide.c_str(), &st) == 0;
    const long long size = found ? static_cast<long long>(st.st_size) : -1;
    const long long time = found ? static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec : -1;
    if (guide == textsOf_ && size == textsSize_ && time == textsTime_) return texts_;
    textsOf_ = guide;
    textsSize_ = size;
    textsTime_ = time;
    texts_.clear();
    std::ifstream in(guide, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string plain = bytes.str();
    ScrambleTopicBytes(plain);
    // The lines as the viewer reads them: up to the end marker, CR as a blank.
    std::vector<std::string> lines;
    std::string line;
    for (char c : plain) {
        if (static_cast<unsigned char>(c) == kTopicEndMarker && line.empty()) break;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c == '\r' ? ' ' : c;
        }
    }
    lines.push_back(line);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        char word[100];
        int number = 0;
        const std::string head = lines[i].substr(0, 99);
        if (head.empty() || head[0] != '-' || std::sscanf(head.c_str(), "%99s %d", word, &number) != 2) continue;
        std::string& text = texts_[number];
        if (++i < lines.size()) text += lines[i] + "\n";
        while (++i < lines.size()) {
            text += lines[i] + " ";
            if (lines[i].size() <= 1) break;
        }
    }
    return texts_;
}

std::vector<Finder::Hit> Finder::find(const QString& words, const PaneReport& shown) {
    std::vector<Hit> hits;
    const QStringList wanted = words.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (wanted.isEmpty()) return hits;
    const auto& all = texts(shown.guide);
    for (const ShownTopic& t : shown.topics) {
        const QString title =
            ShownText(t.title.data(), static_cast<int>(t.title.size())).trimmed().replace(QLatin1Char('@'), QLatin1Char(' '));
        const auto text = all.find(t.id);
        QString body = text != all.end() ? ShownText(text->second.data(), static_cast<int>(text->second.size())) : QString();
        body.replace(QStringLiteral("@@"), QStringLiteral(" "));
        const QString haystack = (title + QLatin1Char('\n') + body).toLower();
        bool every = true;
        for (const QString& w : wanted) every = every && haystack.contains(w);
        if (!every) continue;
        // The line around the first match in the text, or the text's start.
        const qsizetype at = body.toLower().indexOf(wanted.first());
        const qsizetype from = std::max<qsizetype>(0, at - 30);
        QString context = body.mid(at < 0 ? 0 : from, 80).simplified();
        if (at > 30) context.prepend(QStringLiteral("…"));
        hits.push_back({t.id, title, context});
    }
    return hits;
}

void Finder::showBox(QWidget* parent, std::function<const PaneReport&()> shown, std::function<void(int)> select) {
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
                                                 : QStringLiteral("%1 topics").arg(list->count()));
            if (list->count() > 0) list->setCurrentRow(0);
        });
        auto choose = [this, list, select] {
            QListWidgetItem* item = list->currentItem();
            if (item == nullptr) return;
            const int topic = item->data(Qt::UserRole).toInt();
            box_->hide();
            select(topic);
        };
        QObject::connect(words, &QLineEdit::returnPressed, box_, choose);
        QObject::connect(list, &QListWidget::itemActivated, box_, choose);
    }
    auto* words = box_->findChild<QLineEdit*>(QStringLiteral("words"));
    words->selectAll();
    box_->show();
    box_->raise();
    box_->activateWindow();
    words->setFocus();
}
