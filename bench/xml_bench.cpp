// Parses and saves a queue-like document with our tree and with pugixml in the same run, and
// prints how our (CPU) times and memory compare (bars: parse and save at most 3x pugixml, loaded
// tree at most 8x the file size).
#include <malloc.h>

#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <QByteArray>
#include <QString>

#include "xml/Cp1250.h"
#include "xml/XmlNode.h"

namespace {

// The number of SMS records in the generated document, which sets the document size behind every
// ratio in main.
constexpr int kRecords = 100000;

// Builds a root SMSy element with kRecords SMS children, each with twenty attributes and four
// child values. It serialises the tree once into the bytes every benchmark uses.
QByteArray BuildQueueDocument() {
    auto root = TxdataNode::Create(QStringLiteral("SMSy"));
    const QString text = QString::fromUtf8(
        "Cześć! Spotkanie przeniesione na jutro, godz. 18:00, sala 12. Proszę potwierdzić "
        "obecność do końca dnia. Zabierzcie dokumenty i długopisy. Pozdrawiam, Łukasz Żółć");
    for (int i = 0; i < kRecords; ++i) {
        TxdataNode* sms = root->AddChild(QStringLiteral("SMS"));
        const QString n = QString::number(i);
        // Only Numer, Dodatkowe and Uzytkownik differ between records: record 5 gets Numer
        // 601000005, Dodatkowe "dodatek 5" and Uzytkownik konto2, since 5 % 3 is 2.
        const struct {
            const char* name;
            QString value;
        } attrs[] = {
            {"Kraj", QStringLiteral("48")},
            {"Numer", QStringLiteral("60%1").arg(1000000 + i)},
            {"Nadawca", QStringLiteral("Jan Kowalski")},
            {"Dodatkowe", QStringLiteral("dodatek ") + n},
            {"Bramka", QStringLiteral("Demo")},
            {"Uzytkownik", QStringLiteral("konto") + QString::number(i % 3)},
            {"Termin", QStringLiteral("0")},
            {"TerminBramka", QStringLiteral("0")},
            {"TerminTimer", QStringLiteral("0")},
            {"TerminData", QStringLiteral("2026-12-12")},
            {"TerminGodzina", QStringLiteral("18:30")},
            {"TylkoRaz", QStringLiteral("0")},
            {"TimerIloscProb", QStringLiteral("0")},
            {"Flash", QStringLiteral("0")},
            {"Unicode", QStringLiteral("0")},
            {"Archiwizuj", QStringLiteral("1")},
            {"ArchiwizujNaBramce", QStringLiteral("0")},
            {"Wyslany", QStringLiteral("0")},
            {"NieWysylaj", QStringLiteral("0")},
            {"Numeruj", QStringLiteral("1")},
        };
        for (const auto& a : attrs)
            sms->SetAttribute(QString::fromLatin1(a.name), a.value);
        // Tresc is at most the first 150 characters of the text, followed by the record number
        // padded to ten digits, so record 42 ends in 0000000042.
        sms->SetValue(QStringLiteral("Tresc"), text.left(150) + n.rightJustified(10, u'0'));
        sms->SetValue(QStringLiteral("Status"), QStringLiteral("Wysłano"));
        sms->SetValue(QStringLiteral("Wyslany"), QStringLiteral("1"));
        sms->SetValue(QStringLiteral("DataWyslania"), QStringLiteral("2026-12-12 18:31:07"));
    }
    return root->PlainFileBytes();
}

const QByteArray& Document() {
    // The static is built on the first call only. main calls Document() before the benchmarks run,
    // so building the document stays out of every timed loop.
    static const QByteArray doc = BuildQueueDocument();
    return doc;
}

void BM_ParseOurs(benchmark::State& state) {
    const QByteArray& doc = Document();
    for (auto _ : state) {
        auto root = TxdataNode::Create();
        root->LoadFromText(doc);
        benchmark::DoNotOptimize(root.get());
        // Freeing the tree is not part of parsing.
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * doc.size());
}

void BM_ParsePugixml(benchmark::State& state) {
    const QByteArray& doc = Document();
    for (auto _ : state) {
        // The document is held by unique_ptr so that its destruction can move into the paused
        // section, the same way our tree is freed.
        auto pdoc = std::make_unique<pugi::xml_document>();
        pdoc->load_buffer(doc.constData(), size_t(doc.size()), pugi::parse_default,
                          pugi::encoding_utf8);
        benchmark::DoNotOptimize(pdoc->first_child());
        state.PauseTiming();
        pdoc.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * doc.size());
}

// The tree is loaded once before the loop. Each iteration only serialises it, and freeing the
// output at the end of the iteration is timed.
void BM_SaveOurs(benchmark::State& state) {
    auto root = TxdataNode::Create();
    root->LoadFromText(Document());
    for (auto _ : state) {
        QByteArray out = root->PlainFileBytes();
        benchmark::DoNotOptimize(out.data());
    }
}

// Collects pugixml's output in memory so that its save, like ours, only builds a buffer and writes
// no file.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
};

void BM_SavePugixml(benchmark::State& state) {
    pugi::xml_document pdoc;
    pdoc.load_buffer(Document().constData(), size_t(Document().size()), pugi::parse_default,
                     pugi::encoding_utf8);
    for (auto _ : state) {
        StringWriter writer;
        writer.out.reserve(size_t(Document().size()));
        // format_raw with an empty indent writes no indentation and no line breaks between
        // elements.
        pdoc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
        benchmark::DoNotOptimize(writer.out.data());
    }
}

BENCHMARK(BM_ParseOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParsePugixml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePugixml)->Unit(benchmark::kMillisecond);

// Prints the usual console table and also keeps each benchmark's adjusted CPU time, in
// milliseconds, by name for the ratios in main.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // A later run with the same name overwrites the earlier one, so only the last time
        // reported for each name is kept.
        for (const Run& run : runs)
            times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// Bytes the glibc allocator reports as handed out by malloc and not yet freed.
size_t HeapInUse() {
    return mallinfo2().uordblks;
}

}  // namespace

int main(int argc, char** argv) {
    const QByteArray& doc = Document();
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Heap use is sampled around one extra load after the benchmarks end. root stays alive past
    // the second sample, so the whole tree is counted.
    const size_t before = HeapInUse();
    auto root = TxdataNode::Create();
    root->LoadFromText(doc);
    const size_t treeBytes = HeapInUse() - before;

    // The ratio of our CPU time to pugixml's: 30 ms against 12 ms gives 2.50, which passes the 3x
    // bar.
    const double parse = reporter.times["BM_ParseOurs"] / reporter.times["BM_ParsePugixml"];
    const double save = reporter.times["BM_SaveOurs"] / reporter.times["BM_SavePugixml"];
    // Heap growth per byte of file: a 40 MB tree for a 5 MB document gives 8.00, which still
    // passes because the check uses <=.
    const double memory = double(treeBytes) / double(doc.size());
    std::printf("\nDocument: %d records, %.1f MB\n", kRecords, double(doc.size()) / 1e6);
    std::printf("parse time vs pugixml: %.2fx (bar 3x) %s\n", parse, parse <= 3 ? "OK" : "OVER");
    std::printf("save time vs pugixml:  %.2fx (bar 3x) %s\n", save, save <= 3 ? "OK" : "OVER");
    std::printf("tree memory vs file:   %.2fx (bar 8x) %s\n", memory, memory <= 8 ? "OK" : "OVER");
    benchmark::Shutdown();
    // Exits with 1 when any of the three bars is exceeded, so a script that runs the benchmark can
    // fail on it.
    return (parse <= 3 && save <= 3 && memory <= 8) ? 0 : 1;
}
