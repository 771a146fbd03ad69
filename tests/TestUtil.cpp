/*
 * Drives a real pane and its dialogs from test code, with nobody at the screen. Guide text is put
 * together, scrambled, written to a temporary folder and opened in the pane, which then gets
 * pointer input and is read back as rows or counted pixels. A modal dialog or popup menu can block
 * the code that opens it, so its answer is armed beforehand as a polling timer that fires in the
 * event loop running meanwhile.
 */
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include "topics/MyTextPane.h"
#include "topics/GuideFormat.h"

TempFolder::TempFolder() { EXPECT_TRUE(dir_.isValid()); }

std::string TempFolder::path(const std::string& name) const {
    return dir_.path().toStdString() + "/" + name;
}

// The length is passed along, so zero bytes survive. The file is closed on return, ready for a
// reader.
std::string TempFolder::writeRaw(const std::string& name, const std::string& bytes) const {
    const std::string p = path(name);
    QFile f(QString::fromStdString(p));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return p;
}

std::string TempFolder::writeGuide(const std::string& name, const std::string& plain) const {
    std::string bytes = plain;
    guide::ScrambleBytes(bytes);
    return writeRaw(name, bytes);
}

// The last line gets its newline too: {"h", "9999"} becomes "h\n9999\n" and then the end marker.
std::string GuideText(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    s += static_cast<char>(guide::kEndMarker);
    return s;
}

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of 0.
bool ProcessUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void ProcessPending() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Call this before the step that opens the dialog; it returns at once and answers one dialog. The
// two pointers are written later, from the timer, so what they point to must still exist then.
void AnswerNextModal(const std::string& filePath, QString* seenTitle, QString* seenText) {
    auto* poll = new QTimer;
    auto* started = new QElapsedTimer;
    started->start();
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, started, filePath, seenTitle, seenText] {
        QWidget* modal = QApplication::activeModalWidget();
        // deleteLater, because the timer is still emitting the signal that runs this lambda. The
        // clock goes at once, so nothing may read it after finish().
        auto finish = [poll, started] {
            poll->stop();
            poll->deleteLater();
            delete started;
        };
        // A dialog that is up but not yet the active window is left for the next tick. After 3
        // seconds it is rejected, so that it can't hold the test forever.
        if (modal == nullptr || modal != QApplication::activeWindow()) {
            if (started->elapsed() > 3000) {
                if (modal) static_cast<QDialog*>(modal)->reject();
                finish();
            }
            return;
        }
        if (seenTitle != nullptr) *seenTitle = modal->windowTitle();
        // Message and file boxes are QDialogs too, so the general case must come last. The box
        // needs an Ok button.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (seenText != nullptr) *seenText = box->text();
            box->button(QMessageBox::Ok)->click();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            if (filePath.empty()) {
                dialog->reject();
            } else {
                // This is the object name inside Qt's own file dialog; a native one has no such
                // child.
                auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                edit->setText(QString::fromStdString(filePath));
                QTest::keyClick(edit, Qt::Key_Return);
            }
        } else if (auto* d = qobject_cast<QDialog*>(modal)) {
            d->reject();
        }
        finish();
    });
    poll->start();
}

// Arm this before the click that opens the menu. The text must match exactly, including any & in
// it.
void ChooseFromNextPopup(const QString& text) {
    auto* poll = new QTimer;
    auto* started = new QElapsedTimer;
    started->start();
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, started, text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        const bool late = started->elapsed() > 3000;
        if (menu == nullptr && !late) return;
        // Stopped before the item is triggered: its handler may run an event loop, where a live
        // timer would fire again.
        poll->stop();
        poll->deleteLater();
        delete started;
        if (menu == nullptr) {
            ADD_FAILURE() << "no popup menu came up for " << text.toStdString();
            return;
        }
        for (QAction* item : menu->actions()) {
            if (item->text() != text) continue;
            EXPECT_TRUE(item->isEnabled()) << text.toStdString();
            menu->close();
            item->trigger();
            return;
        }
        ADD_FAILURE() << "no item " << text.toStdString();
        menu->close();
    });
    poll->start();
}

PaneFixture::PaneFixture(int w, int h) {
    frame_ = std::make_unique<zAppFrame>(nullptr, new zSizer, WS_OVERLAPPEDWINDOW, "test");
    frame_->widget()->resize(w, h);
    pane_ = new DrawPane(frame_.get(), new zSizeWithParent, 0);
    pane_->show(SW_SHOWNORMAL);
    // Armed before the frame shows, so a dialog raised by the first paint gets its answer while
    // the wait below runs.
    AnswerNextModal();
    frame_->show(SW_SHOWNORMAL);
    EXPECT_TRUE(ProcessUntil([this] { return pane_->View().FirstPaint == 0; }));
    ProcessPending();
    EXPECT_EQ(pane_->widget()->width(), w);
    EXPECT_EQ(pane_->widget()->height(), h);
}

PaneFixture::~PaneFixture() {
    // The pane goes while the frame it was built on still exists.
    delete pane_;
    frame_.reset();
}

void PaneFixture::open(const std::string& path) {
    pane_->ClearPane(path);
    pane_->canvas()->setDirty(1);
    ProcessPending();
}

void PaneFixture::resize(int w, int h) {
    frame_->widget()->resize(w, h);
    ProcessPending();
}

// Each input comes through the event loop, as a user's does: what was queued
// before it is handled first.
void PaneFixture::move(int x, int y) {
    ProcessPending();
    // Sent as an event of its own: Qt drops a move to where the pointer already is.
    QWidget* w = pane_->widget();
    // Carries the buttons held at that moment, so a move between press() and release() can act as
    // a drag.
    QMouseEvent ev(QEvent::MouseMove, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                   QApplication::mouseButtons(), Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}
void PaneFixture::press(int x, int y) {
    ProcessPending();
    QTest::mousePress(pane_->widget(), Qt::LeftButton, {}, QPoint(x, y));
}
void PaneFixture::release(int x, int y) {
    ProcessPending();
    QTest::mouseRelease(pane_->widget(), Qt::LeftButton, {}, QPoint(x, y));
}
void PaneFixture::click(int x, int y) {
    press(x, y);
    release(x, y);
}

std::vector<std::string> TextRows(DrawPane& pane) {
    if (pane.View().HaveTextPane != 1 || pane.TextPane() == nullptr) return {};
    return pane.TextPane()->rows();
}

// Pads but never cuts: "ab" to 4 gains two spaces, "abcde" stays whole.
std::string Padded(const std::string& s, std::size_t n) {
    std::string r = s;
    if (r.size() < n) r.append(n - r.size(), ' ');
    return r;
}

// Alpha is ignored, and parts of r outside the picture count nothing. QRect's bottom and right are
// inclusive, hence <=.
int CountColor(const QImage& img, const QRect& r, QRgb c) {
    int n = 0;
    const QRect clipped = r.intersected(img.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            if ((img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF)) ++n;
        }
    }
    return n;
}

void RightClick(QWidget* w, QPoint at) {
    const QPointF global = w->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    // What Qt makes of a right press, right after delivering it.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, global.toPoint());
    // If the handler runs a menu here, this call returns only once it closes, so
    // ChooseFromNextPopup must come first.
    QApplication::sendEvent(w, &menu);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

std::string Numbered(const char* prefix, int number, const char* suffix) {
    std::string s(prefix);
    s += std::to_string(number);
    s += suffix;
    return s;
}

ProcessRun RunCommand(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    // A crashed program has no meaningful exit code and is reported as -1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
            p.readAllStandardError().toStdString()};
}

ProcessRun Kvl(const QStringList& args) { return RunCommand(QStringLiteral(KVL_BINARY), args); }
