// The queue list with 100 and with 100,000 queued messages: one screen painted, one page
// scrolled, the hint built, one message printed. The list paints only what is visible straight
// from the queue, so every figure should stay about the same however long the queue is; the run
// ends with the ratio of each figure at 100,000 to the one at 100.

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPrinter>
#include <QTemporaryDir>

#include "BenchProfile.h"
#include "engine/Sending.h"
#include "messages/DataCore.h"
#include "messages/Queue.h"
#include "store/Log.h"
#include "store/ProfileContext.h"
#include "store/ScriptedPrompts.h"
#include "ui/QueueList.h"
#include "xml/XmlNode.h"

namespace {

constexpr int kSmall = 100;
constexpr int kLarge = 100000;

// A profile of the shipped data with `count` queued messages, shown in a list of a usual size.
class TListProfile {
public:
    explicit TListProfile(int count) {
        const QString root = m_dir.path() + u'/';
        m_ctx = OpenBenchProfile(root, &m_error);
        if (!m_ctx)
            return;
        std::vector<std::unique_ptr<TxdataNode>> records;
        records.reserve(count);
        for (int i = 1; i <= count; ++i) {
            auto sms = TxdataNode::Create(QStringLiteral("SMS"));
            sms->SetAttribute(QStringLiteral("Kraj"), QStringLiteral("48"));
            sms->SetAttribute(QStringLiteral("Numer"), QString::number(600000000 + i));
            sms->SetAttribute(QStringLiteral("Bramka"), QStringLiteral("Demo"));
            sms->SetAttribute(QStringLiteral("Wyslany"),
                              i % 3 ? QStringLiteral("0") : QStringLiteral("1"));
            sms->SetValue(QStringLiteral("Status"), QStringLiteral("Wiadomość czeka"));
            // The same text in both queues, so that both paint the same glyphs.
            sms->SetValue(QStringLiteral("Tresc"),
                          QStringLiteral("Wiadomość próbna\r\nZażółć gęślą jaźń"));
            records.push_back(std::move(sms));
        }
        m_ctx->Queue()->Append(std::move(records));
        m_list = std::make_unique<TQueueList>();
        m_list->resize(700, 420);
        m_list->SetProfile(m_ctx.get());
        m_list->RefreshList();
        m_list->SelectRow(0);
        m_image = QImage(m_list->size(), QImage::Format_ARGB32_Premultiplied);
        m_pdf = root + QStringLiteral("wydruk.pdf");
    }

    ~TListProfile() {
        if (m_list)
            m_list->SetProfile(nullptr);
        if (m_ctx)
            m_ctx->Release();
    }

    const QString& Error() const { return m_error; }
    TQueueList& List() { return *m_list; }
    int Count() const { return m_ctx->Queue()->Count(); }

    void Paint() {
        m_list->render(&m_image);
        benchmark::DoNotOptimize(m_image.constBits());
    }

    void Move(int y) {
        const QPointF pos(60, y);
        QMouseEvent event(QEvent::MouseMove, pos, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(m_list.get(), &event);
    }

    bool Print() {
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_pdf);
        return m_list->PrintRecord(m_list->SelectedRecord(), printer);
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TProfileContext> m_ctx;
    std::unique_ptr<TQueueList> m_list;
    QImage m_image;
    QString m_pdf;
    QString m_error;
};

// Made on first use and freed before the application object goes.
std::map<int, std::unique_ptr<TListProfile>> g_profiles;

TListProfile* Profile(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    auto& profile = g_profiles[count];
    if (!profile)
        profile = std::make_unique<TListProfile>(count);
    if (!profile->Error().isEmpty()) {
        state.SkipWithError(profile->Error().toStdString().c_str());
        return nullptr;
    }
    return profile.get();
}

void BM_PaintScreen(benchmark::State& state) {
    TListProfile* profile = Profile(state);
    if (!profile)
        return;
    profile->List().SelectRow(profile->Count() / 2);
    for (auto _ : state)
        profile->Paint();
}

void BM_ScrollPage(benchmark::State& state) {
    TListProfile* profile = Profile(state);
    if (!profile)
        return;
    TQueueList& list = profile->List();
    list.SelectRow(0);
    for (auto _ : state) {
        if (list.SelectedRow() + list.VisibleRows() + 1 >= profile->Count())
            list.HandleKey(Qt::Key_Home, Qt::NoModifier);
        list.HandleKey(Qt::Key_PageDown, Qt::NoModifier);
        profile->Paint();
    }
}

void BM_BuildHint(benchmark::State& state) {
    TListProfile* profile = Profile(state);
    if (!profile)
        return;
    bool lower = false;
    for (auto _ : state) {
        // Another row every time, so the hint is built anew.
        profile->Move(lower ? 58 : 42);
        lower = !lower;
        benchmark::DoNotOptimize(profile->List().CurrentHint().size());
    }
}

void BM_PrintOut(benchmark::State& state) {
    TListProfile* profile = Profile(state);
    if (!profile)
        return;
    profile->List().SelectRow(profile->Count() / 2);
    for (auto _ : state) {
        if (!profile->Print()) {
            state.SkipWithError("printing to PDF failed");
            return;
        }
    }
}

BENCHMARK(BM_PaintScreen)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollPage)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildHint)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrintOut)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);

// Prints as usual and remembers each benchmark's time per iteration for the ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            // With repetitions the median stands for the benchmark.
            if (run.run_type == Run::RT_Iteration && !m_medians.count(run.run_name.str()))
                m_times[run.run_name.str()] = run.GetAdjustedCPUTime();
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_times[run.run_name.str()] = run.GetAdjustedCPUTime();
                m_medians.insert(run.run_name.str());
            }
        }
    }

    void PrintRatios() const {
        std::printf(
            "\nTime at %d messages / time at %d messages (processor time; goal: at most 1.2):\n",
            kLarge, kSmall);
        for (const char* name :
             {"BM_PaintScreen", "BM_ScrollPage", "BM_BuildHint", "BM_PrintOut"}) {
            const auto small = m_times.find(std::string(name) + '/' + std::to_string(kSmall));
            const auto large = m_times.find(std::string(name) + '/' + std::to_string(kLarge));
            if (small == m_times.end() || large == m_times.end() || small->second <= 0)
                continue;
            std::printf("  %-16s %.2f\n", name, large->second / small->second);
        }
    }

private:
    std::map<std::string, double> m_times;
    std::set<std::string> m_medians;
};

}  // namespace

int main(int argc, char** argv) {
    // Painted off any screen, as the window tests are.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Nobody answers: the start's notices go nowhere, and nothing is logged to the terminal.
    TScriptedPrompts prompts;
    TScopedPromptBoxes scopedPrompts{&prompts};
    TCaptureLogSink log;
    TScopedLogSink scopedLog{&log};
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    g_profiles.clear();
    benchmark::Shutdown();
    return 0;
}
