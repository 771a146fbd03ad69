// Figures of the viewer's main work, each measured beside its floor (the
// least work the same result could take) in the same process. A figure and
// its floor alternate in rounds, their order swapped every round, so that
// whatever else the machine does falls on both; the table gives the medians
// over the rounds and the spread of the ratio (lowest and highest round).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QColorSpace>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/Desktop.h"
#include "app/DrawApp.h"
#include "imagelib/Decode.h"
#include "imagelib/Prepare.h"
#include "imagelib/imagelib.h"
#include "pictures/PictureName.h"
#include "pane/DrawPane.h"
#include "toolkit/Fonts.h"
#include "toolkit/zApp.h"
#include "topics/GuideFormat.h"
#include "topics/MyTextPane.h"

namespace {

// The pane of a maximised window on a 1280 x 1024 screen.
constexpr int kPaneW = 1280, kPaneH = 986;

struct World {
    QTemporaryDir dir;
    DrawApp* findApp = nullptr;  // the find figure's window, with a pane of its own
    zAppFrame* frame = nullptr;
    DrawPane* pane = nullptr;
    PictureLibrary* pictures = nullptr;  // the pane's
    std::string guide99, textGuide, longGuide, picGuide, photoGuide;
    std::string longPara;  // the 100 KB paragraph, as the wrap sees it

    std::string path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
    std::string writeGuide(const std::string& name, const std::string& plain) const {
        const std::string bytes = guide::PackBytes(plain);
        const std::string p = path(name);
        std::FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return p;
    }
};

// A photograph-like picture: shading and fine texture.
QImage Photo(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int t = ((x * 7) ^ (y * 13)) & 31;
            line[x] = qRgb((x * 255 / w + t) & 255, (y * 255 / h + t) & 255, (128 + t * 3) & 255);
        }
    }
    return img;
}

// The name of the i-th small picture.
std::string Thumb(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "t%d.png", i);
    return name;
}

World& W() {
    static World* w = [] {
        auto* x = new World;
        // The find figure's window has a pane and a picture library of its
        // own; the measured pane's pictures go to the measured pane's.
        x->findApp = new DrawApp(nullptr, new zSizer, WS_OVERLAPPEDWINDOW, "find");
        x->findApp->image->SkipNotice();
        x->frame = new zAppFrame(nullptr, new zSizer, WS_OVERLAPPEDWINDOW, "bench");
        x->frame->widget()->resize(kPaneW, kPaneH);
        x->pane = new DrawPane(x->frame, new zSizeWithParent, 0);
        x->pictures = &x->pane->PaneLibrary();
        x->pane->show(1);
        x->pane->SkipNotice();
        x->frame->show(1);
        QApplication::processEvents();
        x->pane->draw(nullptr);

        // A guide of 99 topics with a section each.
        std::string plain = "Benchmark guide\n1 2 1 P.BMP Top\n";
        for (int i = 2; i <= 21; ++i) plain += std::to_string(i) + " " + std::to_string(100 + (i - 2) * 4) + " 2 P.BMP Second " + std::to_string(i) + "\n";
        for (int i = 0; i < 78; ++i) plain += std::to_string(100 + i) + " 0 3 P.BMP Third " + std::to_string(i) + "\n";
        plain += "9999\n";
        for (int i = 1; i <= 99; ++i) plain += "- " + std::to_string(i) + "\nHeading\nSome text for the topic.\n\n";
        x->guide99 = x->writeGuide("g99.kvl", plain);

        // Sections of about 1900 bytes and of 100 KB, one paragraph each.
        auto section = [](std::size_t bytes, std::string* joined) {
            std::string text;
            for (int line = 0; joined->size() < bytes; ++line) {
                std::string l;
                while (l.size() < 80) l += (line % 2 ? "alpha beta gamma " : "delta epsilon zeta ");
                *joined += l + " ";
                text += l + "\n";
            }
            return text;
        };
        std::string shortPara;
        x->textGuide = x->writeGuide("text.kvl", "Text guide\n1 0 2 pic.bmp One\n2 0 2 pic.jpg Two\n9999\n- 1\nA text\n" +
                                                     section(1880, &shortPara) + "\n- 2\nShort\nA short text.\n\n");
        x->longGuide = x->writeGuide("long.kvl", "Long guide\n1 0 2 pic.bmp One\n9999\n- 1\nA long text\n" +
                                                     section(100 * 1024, &x->longPara) + "\n");
        x->picGuide = x->writeGuide("pics.kvl", "Picture guide\n1 0 2 a.jpg One\n9999\n- 1\nPictures\nA short text.\n\n");
        x->photoGuide = x->writeGuide("photo.kvl", "Photo guide\n1 0 1 p12.jpg Photo\n9999\n- 1\nA photograph\n"
                                                   "A short text beside a 12 MP photograph.\n\n");

        QImage big = Photo(1024, 768);
        big.save(QString::fromStdString(x->path("pic.bmp")), "BMP");
        big.save(QString::fromStdString(x->path("pic.jpg")), "JPEG", 85);
        Photo(4000, 3000).save(QString::fromStdString(x->path("p12.jpg")), "JPEG", 90);
        // The same photograph under another name, for the press after a rest
        // (a picture prepared for it must not serve the plain press).
        Photo(4000, 3000).save(QString::fromStdString(x->path("p12r.jpg")), "JPEG", 90);
        Photo(4000, 3000).save(QString::fromStdString(x->path("p12.png")), "PNG");
        // The same photograph tagged Adobe RGB (1998): its profile in an APP2
        // marker after the start of the file, the pixels the same bytes.
        {
            QFile plainFile(QString::fromStdString(x->path("p12.jpg")));
            plainFile.open(QIODevice::ReadOnly);
            const QByteArray plainBytes = plainFile.readAll();
            const QByteArray body = QByteArray("ICC_PROFILE\0\x01\x01", 14) + QColorSpace(QColorSpace::AdobeRgb).iccProfile();
            const int length = static_cast<int>(body.size()) + 2;
            QFile tagged(QString::fromStdString(x->path("p12-wide.jpg")));
            tagged.open(QIODevice::WriteOnly);
            tagged.write(plainBytes.left(2) + QByteArray("\xFF\xE2", 2) + static_cast<char>(length >> 8) +
                         static_cast<char>(length & 0xFF) + body + plainBytes.mid(2));
        }
        Photo(8000, 6000).save(QString::fromStdString(x->path("p48.jpg")), "JPEG", 90);
        for (int i = 0; i < 35; ++i) {
            QImage s(160, 120, QImage::Format_RGB32);
            s.fill(QColor::fromHsv(i * 10, 200, 200));
            s.save(QString::fromStdString(x->path(Thumb(i))), "PNG");
        }
        return x;
    }();
    return *w;
}

template <class T>
void Keep(const T& value) {
    asm volatile("" : : "g"(&value) : "memory");
}

// ---- the figures and their floors --------------------------------------------

void OpenGuide() {
    World& w = W();
    w.pane->ClearPane(w.guide99);
    Keep(w.pane->View().NumTopics);
}

// The same table by the least work: the file read in blocks only as far as
// the end-of-table line (as the viewer's reader stops there), unscrambled,
// and the topic lines parsed into a table of its own.
void OpenGuideFloor() {
    World& w = W();
    std::FILE* f = std::fopen(w.guide99.c_str(), "rb");
    unsigned char block[4096];
    std::size_t have = 0, at = 0, offset = 0;
    auto next = [&]() -> int {
        if (at == have) {
            have = std::fread(block, 1, sizeof block, f);
            at = 0;
            if (have == 0) return -1;
        }
        return block[at++] ^ guide::KeyByte(offset++);
    };
    guide::TopicTable table;
    guide::ReadTopicTable([&next](char* buf, int n) { return guide::ReadLine(next, buf, n); }, table.fields());
    std::fclose(f);
    Keep(table.NumTopics);
}

// A topic's text: the section found in the file and its paragraph wrapped
// into the text pane (the pane itself made once).
void ShowText(const std::string& guide) {
    World& w = W();
    DrawPane& p = *w.pane;
    if (p.View().PaneFileName != guide || p.TextPane() == nullptr) {
        p.ClearPane(guide);
        p.draw(nullptr);
        p.canvas()->lock();
        p.FillTextBuffer(1);
        p.canvas()->unlock();
    }
    p.canvas()->lock();
    auto* font = new zFont(GetStockObject(SYSTEM_FIXED_FONT), true);
    p.canvas()->pushFont(font);
    p.TextPane()->clear();
    p.ReadText(1);
    delete p.canvas()->popFont();
    p.canvas()->unlock();
    Keep(p.TextPane()->rows().size());
}

// Each word measured once with one metrics object: the least the wrap must do.
void MeasureWords(const std::string& para) {
    static const QFontMetrics fm(SystemFixedFont());
    int total = 0;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= para.size(); ++i) {
        if (i < para.size() && para[i] != ' ') continue;
        if (i > begin) total += fm.horizontalAdvance(QString::fromLatin1(para.data() + begin, static_cast<int>(i - begin)));
        begin = i + 1;
    }
    Keep(total);
}

// The same text by the least work: the file read in one go and unscrambled,
// one scan for the topic's section (the scan runs to the end of the data, as
// a second section would be shown too), each word of its text measured once.
void TextFloor(const std::string& path) {
    std::string plain;
    guide::ReadPlain(path, plain);
    guide::LineReader reader(plain);
    std::string para;
    guide::ScanTopicSections([&reader](char* buf, int n) { return reader.getline(buf, n); }, 1,
                             [&para](const std::string&, const std::string& text) { para += text; });
    MeasureWords(para);
}

// Selecting a topic as a press does: text, picture decoded, fitted, drawn and
// its thumbnail made.
void Select(const char* picture) {
    World& w = W();
    DrawPane& p = *w.pane;
    if (p.View().PaneFileName != w.picGuide) {
        p.ClearPane(w.picGuide);
        p.draw(nullptr);
    }
    p.canvas()->lock();
    p.FillTextBuffer(1);
    p.ShowPicture(picture);
    p.canvas()->unlock();
    if (p.View().hdib < 0) std::fprintf(stderr, "bench: %s did not load\n", picture);
}

// The picture read whole and scaled once into the picture area.
void LoadAndScale(const char* picture) {
    World& w = W();
    const QImage img(QString::fromStdString(w.path(picture)));
    Keep(img.scaled(static_cast<int>(w.pane->View().PictW), static_cast<int>(w.pane->View().PictH), Qt::KeepAspectRatio,
                    Qt::SmoothTransformation));
}

// The picture read by Qt at the smallest reduced size that covers the
// picture area (for a JPEG, the DCT-scaled decode), then scaled once into it.
void ReducedLoadAndScale(const char* picture) {
    World& w = W();
    QImageReader reader(QString::fromStdString(w.path(picture)));
    const QSize area(static_cast<int>(w.pane->View().PictW), static_cast<int>(w.pane->View().PictH));
    const QSize full = reader.size();
    QSize read = full;
    if (reader.format() == "jpeg") {
        const int k = imagelib::JpegScale(full, imagelib::KeptSize(full, area));
        read = QSize((full.width() + k - 1) / k, (full.height() + k - 1) / k);
    }
    reader.setScaledSize(read);
    const QImage img = reader.read();
    Keep(img.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// A press after the pointer rested on the box: the picture was decoded on
// the preparing thread during the rest (not timed), the press shows it.
void PrepareForPress(const char* picture) {
    World& w = W();
    DrawPane& p = *w.pane;
    if (p.View().PaneFileName != w.picGuide) {
        p.ClearPane(w.picGuide);
        p.draw(nullptr);
    }
    PictureLibrary* l = w.pictures;
    l->prepare(ResolvePictureName(p.View().PaneFileName, picture).c_str());
    l->preparer()->waitIdle();
}

// Its floor: the same text pane filled, a decoded picture of the area's size
// drawn there and its thumbnail scaled once.
void PressAfterRestFloor() {
    World& w = W();
    DrawPane& p = *w.pane;
    static const QImage ready = [] {
        QImage img;
        QSize full;
        DrawPane& q = *W().pane;
        imagelib::DecodeFile(W().path("p12r.jpg").c_str(), QSize(static_cast<int>(q.View().PictW), static_cast<int>(q.View().PictH)),
                             img, full);
        return img;
    }();
    p.canvas()->lock();
    p.FillTextBuffer(1);
    {
        QPainter painter(&p.canvas()->surface());
        painter.drawImage(static_cast<int>(p.View().PictX), 0, ready);
    }
    Keep(ready.scaled(static_cast<int>(p.View().WhereBoxWidth), static_cast<int>(p.View().WhereBoxHeight), Qt::KeepAspectRatio,
                      Qt::SmoothTransformation));
    p.canvas()->unlock();
}

// What a user waits for: from the press to the photograph on screen (the
// pane repainted and flushed); the floor repaints the same pane.
void PressToScreen() {
    Select("p12.jpg");
    QApplication::processEvents();
}
void PressToScreenFloor() {
    ReducedLoadAndScale("p12.jpg");
    W().pane->widget()->update();
    QApplication::processEvents();
}

// Find: the words of a query in every topic of a 99-topic guide holding
// 100 KB of text (the guide read once, as the find box keeps it).
struct FindWorld {
    Desktop* desktop;
    QString text;
};
FindWorld& F() {
    static FindWorld* f = [] {
        World& w = W();
        auto* x = new FindWorld;
        x->desktop = new Desktop(w.findApp);
        std::string plain = "Find guide\n1 2 1 P.BMP Top\n";
        for (int i = 2; i <= 21; ++i) plain += std::to_string(i) + " " + std::to_string(100 + (i - 2) * 4) + " 2 P.BMP Second " + std::to_string(i) + "\n";
        for (int i = 0; i < 78; ++i) plain += std::to_string(100 + i) + " 0 3 P.BMP Third " + std::to_string(i) + "\n";
        plain += "9999\n";
        std::string all;
        for (int i = 1; i <= 99; ++i) {
            const int id = i <= 21 ? i : 100 + (i - 22);
            plain += "- " + std::to_string(id) + "\nHeading " + std::to_string(id) + "\n";
            for (int line = 0; line < 13; ++line) {
                std::string l;
                while (l.size() < 76) l += (line + i) % 3 ? "alpha beta gamma " : "delta epsilon zeta ";
                plain += l + "\n";
                all += l + " ";
            }
            plain += "\n";
        }
        w.findApp->image->ClearPane(w.writeGuide("find.kvl", plain));
        x->text = QString::fromLatin1(all.c_str());
        return x;
    }();
    return *f;
}

void Find() { Keep(F().desktop->find(QStringLiteral("Gamma third zeta")).size()); }
void FindFloor() {
    const QString& t = F().text;
    int n = 0;
    for (const char* w : {"gamma", "third", "zeta"}) n += t.contains(QLatin1String(w), Qt::CaseInsensitive);
    Keep(n);
}

void WhereBeen() {
    World& w = W();
    DrawPane& p = *w.pane;
    if (p.View().NumWhere < 35) {
        p.ClearPane(w.textGuide);
        p.draw(nullptr);
        p.canvas()->lock();
        for (int i = 0; i < 35; ++i) p.ShowPicture(Thumb(i));
        p.canvas()->unlock();
    }
    p.WhereBeen(nullptr);
}

// Untimed, before each run: the grid is up (the text pane closed), so that
// every run draws the grid over the grid.
void EnterWhereBeen() {
    if (W().pane->View().WhereImage != 1) WhereBeen();
}

// Untimed, after the figure's runs: back to the normal view for the figures after it.
void LeaveWhereBeen() { W().pane->MainMenu(nullptr); }

void WhereBeenFloor() {
    World& w = W();
    QImage& surface = w.pane->canvas()->surface();
    static QImage thumb = [] {
        QImage t(182, 197, QImage::Format_RGB32);
        t.fill(Qt::red);
        return t;
    }();
    QPainter p(&surface);
    p.fillRect(surface.rect(), Qt::white);
    for (int i = 0; i < 35; ++i) {
        const int x = (i % 7) * 182, y = (i / 7) * 197;
        p.drawImage(x, y, thumb);
        p.fillRect(x, y, 1, 197, Qt::black);
        p.fillRect(x, y + 197, 182, 1, Qt::black);
        p.fillRect(x + 182, y, 1, 197, Qt::black);
        p.fillRect(x, y, 182, 1, Qt::black);
    }
}

// A whole process, started and waited for; its peak memory in KiB.
long RunProcess(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // A run that failed measured nothing: no figure is better than a wrong one.
        std::fprintf(stderr, "bench: %s failed (status %d)\n", args[0].c_str(), status);
        std::exit(1);
    }
    return usage.ru_maxrss;
}

struct Figure {
    Figure(const char* n, const char* f, std::function<void()> r, std::function<void()> fr, int k,
           std::function<void()> b = {}, std::function<void()> a = {})
        : name(n), floor(f), run(std::move(r)), floorRun(std::move(fr)), before(std::move(b)), after(std::move(a)), reps(k) {}
    const char* name;
    const char* floor;
    std::function<void()> run, floorRun;
    std::function<void()> before;  // untimed, before each run of the figure (not of the floor)
    std::function<void()> after;   // untimed, once after the runs of the figure in a round
    int reps;
    std::vector<double> times, floors, ratios;
    double first = 0;  // the first run in the process, cold
};

double Time(const std::function<void()>& f, int reps, const std::function<void()>& before = {},
            const std::function<void()>& after = {}) {
    double ms = 0;
    for (int i = 0; i < reps; ++i) {
        if (before) before();
        QElapsedTimer t;
        t.start();
        f();
        ms += static_cast<double>(t.nsecsElapsed()) / 1e6;
    }
    if (after) after();
    return ms / reps;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The first press in the process against the later ones, through the
// pane's own pointer handling. Each press is on another box with another
// copy of the 12 MP photograph, so that every press does the same work (a
// picture read and drawn, a history cell added); with rest, each comes after
// the pointer rested on its box long enough for its picture to be prepared.
int FirstPress(bool rest) {
    World& w = W();
    DrawPane& p = *w.pane;
    constexpr int kPresses = 8;
    // A first-level topic and, below it, a second-level one for each press.
    std::string plain = "Photo guide\n1 1 1 p12.jpg Photos\n";
    for (int i = 2; i <= kPresses + 1; ++i) {
        const std::string name = "p12-" + std::to_string(i) + ".jpg";
        QFile::copy(QString::fromStdString(w.path("p12.jpg")), QString::fromStdString(w.path(name)));
        plain += std::to_string(i) + " " + std::to_string(i) + " 2 " + name + " Photo\n";
    }
    plain += "9999\n";
    for (int i = 1; i <= kPresses + 1; ++i) plain += "- " + std::to_string(i) + "\nA photograph\nA short text.\n\n";
    p.ClearPane(w.writeGuide("presses.kvl", plain));
    p.draw(nullptr);
    QApplication::processEvents();
    std::vector<double> times;
    for (int i = 2; i <= kPresses + 1; ++i) {
        const Box b = p.View().BoxesTop[i];
        const QPointF at((b.BoxXl + b.BoxXr) / 2, (b.BoxYt + b.BoxYb) / 2);
        auto send = [&p, &at](QEvent::Type type) {
            const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
            const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
            QMouseEvent ev(type, at, p.widget()->mapToGlobal(at), button, held, Qt::NoModifier);
            QApplication::sendEvent(p.widget(), &ev);
        };
        if (rest) {
            PictureLibrary* l = w.pictures;
            const int decoded = l->preparer() != nullptr ? l->preparer()->threadDecodes() : 0;
            send(QEvent::MouseMove);
            QElapsedTimer waited;
            waited.start();
            while ((l->preparer() == nullptr || l->preparer()->threadDecodes() == decoded) && waited.elapsed() < 5000) {
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
            }
        }
        QElapsedTimer t;
        t.start();
        send(QEvent::MouseButtonPress);
        send(QEvent::MouseButtonRelease);
        times.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        QApplication::processEvents();
    }
    const double first = times.front();
    times.erase(times.begin());
    std::printf("first press%s: %.2f ms; the next %zu, each on another photograph: median %.2f ms (%.2f to %.2f)\n",
                rest ? " after a rest" : "", first, times.size(), Median(times),
                *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    zAppPrepareEnvironment();
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const int rounds = std::max(3, std::getenv("KORVAL_BENCH_ROUNDS") ? std::atoi(std::getenv("KORVAL_BENCH_ROUNDS")) : 11);
    // KORVAL_BENCH_FIRST=rest or =press: only the first press against the later ones.
    if (const char* first = std::getenv("KORVAL_BENCH_FIRST")) return FirstPress(std::string(first) == "rest");
    World& w = W();
    const std::string helper = KORVAL_STARTUP_HELPER, plain = KORVAL_PLAIN_QT, viewer = KORVAL_VIEWER;
    // The viewer itself ends once its first paint, notice included, is flushed.
    setenv("KORVAL_EXIT_AFTER_FIRST_PAINT", "1", 1);
    const std::string photo = w.path("p48.jpg");

    std::vector<Figure> figures = {
        {"opening a 99-topic guide", "reading up to the end of the table in blocks, the lines parsed", OpenGuide,
         OpenGuideFloor, 200},
        {"a topic's text, 1900-byte paragraph", "one read and scan of the file, each word measured once",
         [&] { ShowText(w.textGuide); }, [&] { TextFloor(w.textGuide); }, 20},
        {"a topic's text, 100 KB paragraph", "one read and scan of the file, each word measured once",
         [&] { ShowText(w.longGuide); }, [&] { TextFloor(w.longGuide); }, 2},
        {"select, 1024 x 768 BMP", "QImage load, one smooth scale", [] { Select("pic.bmp"); },
         [] { LoadAndScale("pic.bmp"); }, 10},
        {"select, 1024 x 768 JPEG", "QImage load, one smooth scale", [] { Select("pic.jpg"); },
         [] { LoadAndScale("pic.jpg"); }, 10},
        {"select, 4000 x 3000 JPEG", "QImageReader reduced decode, one smooth scale", [] { Select("p12.jpg"); },
         [] { ReducedLoadAndScale("p12.jpg"); }, 2},
        {"select, 4000 x 3000 JPEG tagged Adobe RGB", "select of the same picture untagged",
         [] { Select("p12-wide.jpg"); }, [] { Select("p12.jpg"); }, 2},
        {"select, 8000 x 6000 JPEG", "QImageReader reduced decode, one smooth scale", [] { Select("p48.jpg"); },
         [] { ReducedLoadAndScale("p48.jpg"); }, 1},
        {"select, 4000 x 3000 PNG", "QImageReader reduced decode, one smooth scale", [] { Select("p12.png"); },
         [] { ReducedLoadAndScale("p12.png"); }, 1},
        {"a press to a 12 MP photograph on screen", "the reduced decode and one scale, the pane repainted",
         PressToScreen, PressToScreenFloor, 2},
        {"select after a rest, 4000 x 3000 JPEG", "text, the decoded picture drawn, one thumbnail scale",
         [] { Select("p12r.jpg"); }, PressAfterRestFloor, 2, [] { PrepareForPress("p12r.jpg"); }},
        {"find: three words in 99 topics, 100 KB of text", "one case-insensitive search of each word in the text",
         Find, FindFloor, 5},
        {"Where Been, 35 thumbnails", "white fill, 35 images and frames", WhereBeen, WhereBeenFloor, 20, EnterWhereBeen, LeaveWhereBeen},
        {"start-up to the first paint, flushed", "a plain Qt Widgets program, menu bar and message box",
         [&] { RunProcess({viewer}); }, [&] { RunProcess({plain}); }, 1},
    };
    // KORVAL_BENCH_ONLY=word keeps the figures whose name holds the word;
    // words separated by "|" keep the figures that hold any of them.
    if (const char* only = std::getenv("KORVAL_BENCH_ONLY")) {
        std::vector<std::string> words;
        for (std::string rest = only;;) {
            const std::size_t bar = rest.find('|');
            words.push_back(rest.substr(0, bar));
            if (bar == std::string::npos) break;
            rest.erase(0, bar + 1);
        }
        std::erase_if(figures, [&words](const Figure& f) {
            return std::none_of(words.begin(), words.end(),
                                [&f](const std::string& word) { return std::string(f.name).find(word) != std::string::npos; });
        });
    }
    // One untimed run of each: caches, fonts and plugins loaded.
    for (auto& f : figures) {
        f.first = Time(f.run, 1, f.before, f.after);
        f.floorRun();
    }
    std::vector<long> peak, peakFloor;
    for (int r = 0; r < rounds; ++r) {
        for (auto& f : figures) {
            double a, b;
            if (r % 2 == 0) {
                a = Time(f.run, f.reps, f.before, f.after);
                b = Time(f.floorRun, f.reps);
            } else {
                b = Time(f.floorRun, f.reps);
                a = Time(f.run, f.reps, f.before, f.after);
            }
            f.times.push_back(a);
            f.floors.push_back(b);
            f.ratios.push_back(a / b);
        }
        // Peak memory with a 48-megapixel photograph shown (in a full run).
        if (std::getenv("KORVAL_BENCH_ONLY") == nullptr) {
            if (r % 2 == 0) {
                peak.push_back(RunProcess({helper, "korval-photo", photo}));
                peakFloor.push_back(RunProcess({plain, photo}));
            } else {
                peakFloor.push_back(RunProcess({plain, photo}));
                peak.push_back(RunProcess({helper, "korval-photo", photo}));
            }
        }
        std::fprintf(stderr, "round %d of %d\n", r + 1, rounds);
    }

    std::printf("\n| figure | floor | time | floor | ratio | ratio spread | first run |\n|---|---|---|---|---|---|---|\n");
    for (const auto& f : figures) {
        const auto [lo, hi] = std::minmax_element(f.ratios.begin(), f.ratios.end());
        std::printf("| %s | %s | %.2f ms | %.2f ms | %.2f | %.2f to %.2f | %.2f ms |\n", f.name, f.floor,
                    Median(f.times), Median(f.floors), Median(f.ratios), *lo, *hi, f.first);
    }
    std::vector<double> p(peak.begin(), peak.end()), q(peakFloor.begin(), peakFloor.end());
    std::printf("| peak memory, 8000 x 6000 JPEG shown | the plain Qt program showing it | %.0f MiB | %.0f MiB | %+.0f MiB | |\n",
                Median(p) / 1024, Median(q) / 1024, (Median(p) - Median(q)) / 1024);
    std::printf("\n%d rounds; medians; the spread is the lowest and the highest round's ratio; the first run is\n"
                "each figure's first in the process (after the world was set up), cold.\n", rounds);
    return 0;
}
