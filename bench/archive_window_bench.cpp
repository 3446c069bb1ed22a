// The archive window with 1,000 and with 100,000 archived messages, offscreen: the time from
// creating the window to its first picture, and the time of sorting the archive by the sending
// date (from the order by recipient). The run ends with the ratio of each figure at 100,000 to
// the one at 1,000, beside the bars: opening at most 20 times the small figure, sorting no worse
// than n log n.

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QTemporaryDir>

#include "BenchProfile.h"
#include "messages/Archive.h"
#include "platform/Platform.h"
#include "store/Log.h"
#include "store/ProfileContext.h"
#include "store/ScriptedPrompts.h"
#include "ui/ArchiveForm.h"
#include "xml/XmlNode.h"

namespace {

constexpr int kSmall = 1000;
constexpr int kLarge = 100000;

// A profile of the shipped data with `count` archived messages to 500 recipients through four
// gateways over two years, in an order that is none of the sort orders.
class TArchiveProfile {
public:
    explicit TArchiveProfile(int count) {
        m_ctx = OpenBenchProfile(m_dir.path() + u'/', &m_error);
        if (!m_ctx)
            return;
        const QString gateways[] = {QStringLiteral("Demo"), QStringLiteral("SMSAPI"),
                                    QStringLiteral("Twilio"), QStringLiteral("Kannel")};
        const QDateTime start(QDate(2023, 1, 1), QTime(8, 0));
        std::vector<std::unique_ptr<TxdataNode>> entries;
        entries.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            const int scrambled = int((qint64(i) * 7919) % count);
            auto entry = TxdataNode::Create(QStringLiteral("SMS"));
            entry->SetAttribute(QStringLiteral("Kraj"), QStringLiteral("48"));
            entry->SetAttribute(QStringLiteral("Numer"), QString::number(600000000 + i % 500));
            entry->SetAttribute(QStringLiteral("Bramka"), gateways[i % 4]);
            entry->SetAttribute(QStringLiteral("Uzytkownik"), QStringLiteral("jan"));
            entry->AddChild(QStringLiteral("Tresc"))
                ->SetNodeValue(QStringLiteral("Wiadomość numer %1 z archiwum").arg(i));
            entry->AddChild(QStringLiteral("DataWyslania"))
                ->SetNodeValue(FormatDateTime(start.addSecs(qint64(scrambled) * 631)));
            entries.push_back(std::move(entry));
        }
        m_ctx->Archive()->Append(std::move(entries));
    }

    ~TArchiveProfile() {
        // Nothing of the generated archive is written.
        if (m_ctx)
            m_ctx->Release();
    }

    const QString& Error() const { return m_error; }
    TProfileContext& Context() { return *m_ctx; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TProfileContext> m_ctx;
    QString m_error;
};

std::map<int, std::unique_ptr<TArchiveProfile>> g_profiles;

TArchiveProfile* Profile(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    auto& profile = g_profiles[count];
    if (!profile)
        profile = std::make_unique<TArchiveProfile>(count);
    if (!profile->Error().isEmpty()) {
        state.SkipWithError(profile->Error().toStdString().c_str());
        return nullptr;
    }
    return profile.get();
}

void BM_OpenArchiveWindow(benchmark::State& state) {
    TArchiveProfile* profile = Profile(state);
    if (!profile)
        return;
    QImage image(720, 520, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        TArchiwumForm form(profile->Context());
        form.resize(image.size());
        form.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_SortByDate(benchmark::State& state) {
    TArchiveProfile* profile = Profile(state);
    if (!profile)
        return;
    TArchive& archive = *profile->Context().Archive();
    // With the window open, as the user sorts.
    TArchiwumForm form(profile->Context());
    for (auto _ : state) {
        state.PauseTiming();
        archive.Sort(TArchiveSort::Recipient);
        state.ResumeTiming();
        archive.Sort(TArchiveSort::SentDate);
    }
}

BENCHMARK(BM_OpenArchiveWindow)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByDate)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

// Prints as usual and remembers each benchmark's time per iteration for the ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                m_times[run.run_name.str()] = run.GetAdjustedRealTime();
        }
    }

    void PrintRatios() const {
        const double nLogN = (double(kLarge) * std::log2(double(kLarge))) /
                             (double(kSmall) * std::log2(double(kSmall)));
        std::printf("\nTime at %d messages / time at %d messages (wall time):\n", kLarge, kSmall);
        const struct {
            const char* name;
            double bar;
        } rows[] = {{"BM_OpenArchiveWindow", 20.0}, {"BM_SortByDate", nLogN}};
        for (const auto& row : rows) {
            const auto small = m_times.find(std::string(row.name) + '/' + std::to_string(kSmall));
            const auto large = m_times.find(std::string(row.name) + '/' + std::to_string(kLarge));
            if (small == m_times.end() || large == m_times.end() || small->second <= 0)
                continue;
            const double ratio = large->second / small->second;
            std::printf("  %-22s %8.2f  (bar %.0f: %s)\n", row.name, ratio, row.bar,
                        ratio <= row.bar ? "met" : "MISSED");
        }
    }

private:
    std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetLocaleFormats({QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")});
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
