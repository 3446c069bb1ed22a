// Exports a 100,000-message queue to kCSV and imports it back, and prints the time per message
// beside the queue's own XML file form (save and load of the same tree) in the same run.
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include "messages/SmsExport.h"
#include "messages/SmsImport.h"
#include "xml/XmlNode.h"

namespace {

constexpr int kRecords = 100000;

// Every message has the same attributes apart from Numer, Dodatkowe and Uzytkownik, which cycles
// konto0 to konto2; even-numbered messages also get Status and Wyslany children, so both shapes
// appear.
std::unique_ptr<TxdataNode> BuildQueue() {
    auto root = TxdataNode::Create(QStringLiteral("SMSy"));
    // The text holds a CRLF line break and Polish letters, so both pass through each format.
    const QString text = QString::fromUtf8(
        "Cześć! Spotkanie przeniesione na jutro, godz. 18:00, sala 12.\r\nProszę potwierdzić "
        "obecność do końca dnia. Zabierzcie dokumenty i długopisy. Pozdrawiam, Łukasz Żółć");
    const char* const flags[] = {"Termin",    "TerminBramka", "TerminTimer", "TylkoRaz",
                                 "Flash",     "Unicode",      "Archiwizuj",  "ArchiwizujNaBramce",
                                 "NieWysylaj"};
    for (int i = 0; i < kRecords; ++i) {
        TxdataNode* sms = root->AddChild(QStringLiteral("SMS"));
        sms->SetAttribute(QStringLiteral("Kraj"), QStringLiteral("48"));
        sms->SetAttribute(QStringLiteral("Numer"), QString::number(601000000 + i));
        sms->SetAttribute(QStringLiteral("Nadawca"), QStringLiteral("Jan Kowalski"));
        sms->SetAttribute(QStringLiteral("Dodatkowe"), QStringLiteral("dodatek %1").arg(i));
        sms->SetAttribute(QStringLiteral("Bramka"), QStringLiteral("Demo"));
        sms->SetAttribute(QStringLiteral("Uzytkownik"), QStringLiteral("konto%1").arg(i % 3));
        sms->SetAttribute(QStringLiteral("TerminData"), QStringLiteral("2026-12-12"));
        sms->SetAttribute(QStringLiteral("TerminGodzina"), QStringLiteral("18:30"));
        sms->SetAttribute(QStringLiteral("TimerIloscProb"), QStringLiteral("0"));
        sms->SetAttribute(QStringLiteral("Wyslany"), QStringLiteral("0"));
        // Each of the nine flag attributes is set to 0 on every message.
        for (const char* flag : flags)
            sms->SetAttribute(QLatin1String(flag), QStringLiteral("0"));
        // Appending the index makes every text distinct.
        sms->AddChild(QStringLiteral("Tresc"))->SetNodeValue(text + QString::number(i));
        if (i % 2 == 0) {
            sms->AddChild(QStringLiteral("Status"))->SetNodeValue(QStringLiteral("Wysłano"));
            // This Wyslany child with 1 sits beside the Wyslany attribute 0 set above.
            sms->AddChild(QStringLiteral("Wyslany"))->SetNodeValue(QStringLiteral("1"));
        }
    }
    return root;
}

// Built on the first call and shared read-only by all benchmarks; main calls it first so that
// building 100,000 nodes is not timed inside any benchmark.
const TxdataNode& Queue() {
    static const std::unique_ptr<TxdataNode> queue = BuildQueue();
    return *queue;
}

// The directory lives until the program ends, and each iteration overwrites its file there.
const QString& Dir() {
    static QTemporaryDir dir;
    static const QString path = dir.path();
    return path;
}

void PerRecord(benchmark::State& state) {
    // Iteration-invariant multiplies kRecords by the iterations, rate divides by the elapsed time
    // and invert turns records per second into seconds per record: 100,000 messages in 200 ms show
    // as 2 us.
    state.counters["per_record"] = benchmark::Counter(
        kRecords, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_KCsvExportImport(benchmark::State& state) {
    const QString path = Dir() + QStringLiteral("/kolejka.kcsv");
    for (auto _ : state) {
        const TSmsFileResult written = ExportSmsFile(Queue(), path, TSmsFileFormat::KCsv);
        auto back = TxdataNode::Create(QStringLiteral("SMSy"));
        const TSmsFileResult read = ImportSmsFile(*back, path, TSmsFileFormat::KCsv);
        // A failed write, a failed read or a message count other than 100,000 marks the run
        // failed, while the loop still goes on.
        if (!written.Ok || !read.Ok || read.Messages != kRecords)
            state.SkipWithError("the round trip failed");
        // Freeing the read tree is kept out of the timing, as in the other import loops.
        state.PauseTiming();
        back.reset();
        state.ResumeTiming();
    }
    PerRecord(state);
}

void BM_KCsvExport(benchmark::State& state) {
    for (auto _ : state) {
        // The bytes stay in memory, so this figure has no file writing in it.
        QByteArray bytes;
        SmsFileBytes(Queue(), TSmsFileFormat::KCsv, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    PerRecord(state);
}

void BM_KCsvImport(benchmark::State& state) {
    QByteArray bytes;
    // The bytes are made once, outside the timed loop, so only the parse into a fresh tree is
    // measured.
    SmsFileBytes(Queue(), TSmsFileFormat::KCsv, bytes);
    for (auto _ : state) {
        auto back = TxdataNode::Create(QStringLiteral("SMSy"));
        ImportSmsBytes(*back, bytes, TSmsFileFormat::KCsv);
        benchmark::DoNotOptimize(back.get());
        state.PauseTiming();
        back.reset();
        state.ResumeTiming();
    }
    PerRecord(state);
}

// The reference: the queue's own file form of the same tree.
void BM_XmlSaveLoad(benchmark::State& state) {
    const QString path = Dir() + QStringLiteral("/smsy.xml");
    for (auto _ : state) {
        Queue().SaveToFile(path);
        // Loaded into a fresh root made without a name.
        auto back = TxdataNode::Create();
        back->LoadFromFile(path);
        benchmark::DoNotOptimize(back.get());
        state.PauseTiming();
        back.reset();
        state.ResumeTiming();
    }
    PerRecord(state);
}

// No arguments: every benchmark works on the whole queue per iteration.
BENCHMARK(BM_KCsvExportImport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KCsvExport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KCsvImport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlSaveLoad)->Unit(benchmark::kMillisecond);

class CollectingReporter : public benchmark::ConsoleReporter {
public:
    // Stores every run under benchmark_name(), errored runs included, before printing it.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Milliseconds per iteration, each iteration being the whole queue.
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    Queue();
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Milliseconds times 1,000 over 100,000 messages gives microseconds per message: 250 ms is
    // 2.50 us. A name with no stored run is inserted as 0 by operator[] and prints 0.00.
    auto perRecord = [&](const char* name) { return reporter.times[name] * 1e3 / kRecords; };
    std::printf("\nQueue: %d messages\n", kRecords);
    std::printf("kCSV export + import: %.2f us per message\n", perRecord("BM_KCsvExportImport"));
    std::printf("  export alone:       %.2f us per message\n", perRecord("BM_KCsvExport"));
    std::printf("  import alone:       %.2f us per message\n", perRecord("BM_KCsvImport"));
    std::printf("XML save + load:      %.2f us per message (reference)\n",
                perRecord("BM_XmlSaveLoad"));
    benchmark::Shutdown();
    return 0;
}
