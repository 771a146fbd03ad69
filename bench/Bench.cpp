// Figures of the viewer's main work, each beside the floor it is measured
// against in the same run. Prints a table of the ratios at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <string>

#include "pane/DrawPane.h"
#include "toolkit/zApp.h"
#include "topics/MyTextPane.h"
#include "topics/Scramble.h"

namespace {

struct World {
    QTemporaryDir dir;
    zAppFrame* frame = nullptr;
    DrawPane* pane = nullptr;
    std::string guide99, textGuide, picGuide;

    std::string path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
    std::string writeGuide(const std::string& name, std::string plain) const {
        plain += static_cast<char>(kTopicEndMarker);
        ScrambleTopicBytes(plain);
        const std::string p = path(name);
        std::FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(plain.data(), 1, plain.size(), f);
        std::fclose(f);
        return p;
    }
};

World& W() {
    static World* w = [] {
        auto* x = new World;
        x->frame = new zAppFrame(nullptr, new zSizer, WS_OVERLAPPEDWINDOW, "bench");
        // A 960 x 720 pane: a text area of 640 x 240.
        x->frame->widget()->resize(960, 720);
        x->pane = new DrawPane(x->frame, new zSizeWithParent, 0);
        x->pane->show(1);
        x->frame->show(1);
        x->pane->FirstPaint = 0;  // no notice to answer
        QApplication::processEvents();
        x->pane->draw(nullptr);
        x->pane->InitWhereArray();

        // A guide of 99 topics with a section each.
        std::string plain = "Benchmark guide\n1 2 1 P.BMP Top\n";
        for (int i = 2; i <= 21; ++i) plain += std::to_string(i) + " " + std::to_string(100 + (i - 2) * 4) + " 2 P.BMP Second " + std::to_string(i) + "\n";
        for (int i = 0; i < 78; ++i) plain += std::to_string(100 + i) + " 0 3 P.BMP Third " + std::to_string(i) + "\n";
        plain += "9999\n";
        for (int i = 1; i <= 99; ++i) plain += "- " + std::to_string(i) + "\nHeading\nSome text for the topic.\n\n";
        x->guide99 = x->writeGuide("g99.kvl", plain);

        // A section whose paragraph joins to about 1900 bytes.
        std::string text = "Text guide\n1 0 2 pic.bmp One\n2 0 2 pic.jpg Two\n9999\n- 1\nA long text\n";
        std::string para;
        for (int line = 0; para.size() < 1880; ++line) {
            std::string l;
            while (l.size() < 80) l += (line % 2 ? "alpha beta gamma " : "delta epsilon zeta ");
            para += l + " ";
            text += l + "\n";
        }
        text += "\n- 2\nShort\nA short text.\n\n";
        x->textGuide = x->writeGuide("text.kvl", text);

        // 1024 x 768 pictures, and 35 small ones for the history.
        QImage big(1024, 768, QImage::Format_RGB32);
        {
            QPainter p(&big);
            QLinearGradient g(0, 0, 1024, 768);
            g.setColorAt(0, Qt::darkBlue);
            g.setColorAt(1, Qt::yellow);
            p.fillRect(big.rect(), g);
            p.setBrush(Qt::red);
            for (int i = 0; i < 40; ++i) p.drawEllipse(QPoint((i * 97) % 1024, (i * 61) % 768), 40, 30);
        }
        big.save(QString::fromStdString(x->path("pic.bmp")), "BMP");
        big.save(QString::fromStdString(x->path("pic.jpg")), "JPEG", 85);
        for (int i = 0; i < 35; ++i) {
            QImage s(160, 120, QImage::Format_RGB32);
            s.fill(QColor::fromHsv(i * 10, 200, 200));
            s.save(QString::fromStdString(x->path("t" + std::to_string(i) + ".png")), "PNG");
        }
        return x;
    }();
    return *w;
}

// Opening a 99-topic guide.
void OpenGuide(benchmark::State& state) {
    World& w = W();
    for (auto _ : state) {
        w.pane->ClearPane(w.guide99);
        benchmark::DoNotOptimize(w.pane->NumTopics);
    }
    if (w.pane->NumTopics != 99) state.SkipWithError("the guide did not read");
}

void OpenGuideFloor(benchmark::State& state) {
    World& w = W();
    for (auto _ : state) {
        std::FILE* f = std::fopen(w.guide99.c_str(), "rb");
        unsigned n = 0, lines = 0;
        bool lineStart = true;
        for (int c; (c = std::getc(f)) != EOF; ++n) {
            const unsigned plain = (static_cast<unsigned>(c) ^ TopicKeyByte(n)) & 0xFF;
            if (plain == kTopicEndMarker && lineStart) break;
            lineStart = plain == '\n';
            lines += lineStart;
        }
        std::fclose(f);
        benchmark::DoNotOptimize(lines);
    }
}

// The text of a topic: its section found, its 1900-byte paragraph wrapped.
void ReadText(benchmark::State& state) {
    World& w = W();
    DrawPane& p = *w.pane;
    p.ClearPane(w.textGuide);
    p.draw(nullptr);
    p.canvas()->lock();
    p.FillTextBuffer(1);
    auto* font = new zFont(GetStockObject(SYSTEM_FIXED_FONT), true);
    p.canvas()->pushFont(font);
    for (auto _ : state) {
        p.WordPane->clear();
        p.ReadText(1);
    }
    delete p.canvas()->popFont();
    p.canvas()->unlock();
    if (p.WordPane->rows().size() < 20) state.SkipWithError("the text did not wrap");
}

// The measurements alone: every candidate row the wrap measures.
void ReadTextFloor(benchmark::State& state) {
    World& w = W();
    DrawPane& p = *w.pane;
    std::string para;
    for (int line = 0; para.size() < 1880; ++line) {
        std::string l;
        while (l.size() < 80) l += (line % 2 ? "alpha beta gamma " : "delta epsilon zeta ");
        para += l + " ";
    }
    const float limit = p.TextW - 30.0f;
    p.canvas()->lock();
    auto* font = new zFont(GetStockObject(SYSTEM_FIXED_FONT), true);
    p.canvas()->pushFont(font);
    for (auto _ : state) {
        std::size_t begin = 0;
        for (std::size_t i = 1; i < para.size(); ++i) {
            if (para[i] != ' ') continue;
            const std::string candidate = para.substr(begin, i - begin);
            if (static_cast<float>(p.canvas()->getTextDim(candidate.c_str(), 0).width) >= limit) {
                begin = para.rfind(' ', i - 1) + 1;
            }
        }
        benchmark::DoNotOptimize(begin);
    }
    delete p.canvas()->popFont();
    p.canvas()->unlock();
}

// Selecting a topic whose picture is 1024 x 768: text, decode, fit, draw.
void Select(benchmark::State& state, int topic, const char* picture) {
    World& w = W();
    DrawPane& p = *w.pane;
    p.ClearPane(w.textGuide);
    p.draw(nullptr);
    for (auto _ : state) {
        p.canvas()->lock();
        p.FillTextBuffer(static_cast<int16>(topic));
        p.CurImageName = picture;
        p.GetImageArea();
        p.DisplayImage(static_cast<int16>(p.PictX), static_cast<int16>(p.PictY), static_cast<int16>(p.PictW),
                       static_cast<int16>(p.PictH));
        p.canvas()->unlock();
    }
    if (p.hdib < 0) state.SkipWithError("the picture did not load");
    QApplication::processEvents();
}
void SelectBmp(benchmark::State& state) { Select(state, 2, "pic.bmp"); }
void SelectJpeg(benchmark::State& state) { Select(state, 2, "pic.jpg"); }

void LoadAndScaleFloor(benchmark::State& state, const char* picture) {
    World& w = W();
    DrawPane& p = *w.pane;
    p.GetImageArea();
    const QString path = QString::fromStdString(w.path(picture));
    for (auto _ : state) {
        QImage img(path);
        benchmark::DoNotOptimize(img.scaled(static_cast<int>(p.PictW), static_cast<int>(p.PictH), Qt::KeepAspectRatio,
                                            Qt::SmoothTransformation));
    }
}
void SelectBmpFloor(benchmark::State& state) { LoadAndScaleFloor(state, "pic.bmp"); }
void SelectJpegFloor(benchmark::State& state) { LoadAndScaleFloor(state, "pic.jpg"); }

// Where Been with 35 thumbnails.
void WhereBeen(benchmark::State& state) {
    World& w = W();
    DrawPane& p = *w.pane;
    p.ClearPane(w.textGuide);
    p.draw(nullptr);
    p.canvas()->lock();
    for (int i = 0; i < 35; ++i) {
        p.CurImageName = "t" + std::to_string(i) + ".png";
        p.GetImageArea();
        p.DisplayImage(static_cast<int16>(p.PictX), 0, static_cast<int16>(p.PictW), static_cast<int16>(p.PictH));
    }
    p.canvas()->unlock();
    if (p.NumWhere != 35) state.SkipWithError("the history did not fill");
    for (auto _ : state) p.WhereBeen(nullptr);
    p.MainMenu(nullptr);
    QApplication::processEvents();
}

void WhereBeenFloor(benchmark::State& state) {
    World& w = W();
    QImage& surface = w.pane->canvas()->surface();
    QImage thumb(137, 144, QImage::Format_RGB32);
    thumb.fill(Qt::red);
    for (auto _ : state) {
        QPainter p(&surface);
        p.fillRect(surface.rect(), Qt::white);
        for (int i = 0; i < 35; ++i) {
            const int x = (i % 7) * 137, y = (i / 7) * 144;
            p.drawImage(x, y, thumb);
            p.fillRect(x, y, 1, 144, Qt::black);
            p.fillRect(x, y + 144, 137, 1, Qt::black);
            p.fillRect(x + 137, y, 1, 144, Qt::black);
            p.fillRect(x, y, 137, 1, Qt::black);
        }
    }
}

// Start-up of a whole process to its first paint.
void Startup(benchmark::State& state, const char* mode) {
    const QString helper = QStringLiteral(KORVAL_STARTUP_HELPER);
    for (auto _ : state) {
        QProcess proc;
        proc.start(helper, {QString::fromLatin1(mode)});
        if (!proc.waitForFinished(10000) || proc.exitCode() != 0) {
            state.SkipWithError("the start-up helper failed");
            break;
        }
    }
}
void StartupKorval(benchmark::State& state) { Startup(state, "korval"); }
void StartupBare(benchmark::State& state) { Startup(state, "bare"); }

// Collects the runs and prints each figure beside its floor.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            if (!r.error_occurred && r.run_type == Run::RT_Iteration) times_[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-28s %12s %12s %8s\n", "figure", "time (ms)", "floor (ms)", "ratio");
        const std::pair<const char*, const char*> pairs[] = {
            {"OpenGuide", "OpenGuideFloor"},   {"ReadText", "ReadTextFloor"},
            {"SelectBmp", "SelectBmpFloor"},   {"SelectJpeg", "SelectJpegFloor"},
            {"WhereBeen", "WhereBeenFloor"},   {"StartupKorval", "StartupBare"},
        };
        for (const auto& [figure, floor] : pairs) {
            if (!times_.count(figure) || !times_.count(floor)) continue;
            // Times are in the unit each benchmark asked for: all milliseconds here.
            std::printf("%-28s %12.3f %12.3f %8.2f\n", figure, times_[figure], times_[floor],
                        times_[figure] / times_[floor]);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

BENCHMARK(OpenGuide)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenGuideFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadText)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadTextFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(SelectBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(SelectBmpFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(SelectJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(SelectJpegFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(WhereBeen)->Unit(benchmark::kMillisecond);
BENCHMARK(WhereBeenFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(StartupKorval)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(StartupBare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    zAppPrepareEnvironment();
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
