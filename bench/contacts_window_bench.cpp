// The contacts window with 100 and with 10,000 contacts: opening it, typing a letter of a name
// (which finds the contact and loads or clears the fields), and painting the list. The run ends
// with the ratio of each figure at 10,000 to the one at 100.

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
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>

#include "BenchProfile.h"
#include "engine/Sending.h"
#include "messages/Contacts.h"
#include "messages/DataCore.h"
#include "store/Log.h"
#include "store/ProfileContext.h"
#include "store/ScriptedPrompts.h"
#include "ui/ContactsForm.h"
#include "xml/XmlNode.h"

namespace {

// The printed ratios divide each figure at 10,000 contacts by the one at 100, a factor of 100 in
// data.
constexpr int kSmall = 100;
constexpr int kLarge = 10000;

// A profile of the shipped data with `count` contacts in 100 groups.
class TContactsProfile {
public:
    // All 100 groups are created by name first, so every group name a contact lists below is one
    // the book already holds.
    explicit TContactsProfile(int count) {
        const QString root = m_dir.path() + u'/';
        m_ctx = OpenBenchProfile(root, &m_error);
        if (!m_ctx)
            return;
        TContacts& contacts = *m_ctx->Contacts();
        for (int g = 0; g < 100; ++g)
            contacts.GroupByName(QStringLiteral("Grupa %1").arg(g));
        for (int i = 0; i < count; ++i) {
            auto contact = TxdataNode::Create(QStringLiteral("Kontakt"));
            contact->SetAttribute(QStringLiteral("Kraj"), QStringLiteral("48"));
            contact->AddChild(QStringLiteral("Nazwa"))
                ->SetNodeValue(QStringLiteral("Kontakt %1 Źdźbło").arg((i * 7919) % count));
            contact->AddChild(QStringLiteral("Numer"))
                ->SetNodeValue(QString::number(600000000 + i));
            contact->AddChild(QStringLiteral("VIP"))
                ->SetNodeValue(i % 10 ? QStringLiteral("0") : QStringLiteral("1"));
            contact->AddChild(QStringLiteral("Grupy"))
                ->AddChild(QStringLiteral("Grupa"))
                ->AddChild(QStringLiteral("Nazwa"))
                ->SetNodeValue(QStringLiteral("Grupa %1").arg(i % 100));
            // Contacts are built as whole nodes and appended, with group membership given by group
            // name inside the node.
            contacts.AppendContact(std::move(contact));
        }
    }

    ~TContactsProfile() {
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

std::map<int, std::unique_ptr<TContactsProfile>> g_profiles;

// Built once per contact count and kept until main clears the map; a failed profile stays and
// skips every later run of that count.
TContactsProfile* Profile(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    auto& profile = g_profiles[count];
    if (!profile)
        profile = std::make_unique<TContactsProfile>(count);
    if (!profile->Error().isEmpty()) {
        state.SkipWithError(profile->Error().toStdString().c_str());
        return nullptr;
    }
    return profile.get();
}

void BM_OpenWindow(benchmark::State& state) {
    TContactsProfile* profile = Profile(state);
    if (!profile)
        return;
    QImage image(489, 438, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The window is constructed and rendered without being shown, so each iteration times
        // construction, one offscreen picture and destruction.
        TKontaktyForm form(profile->Context());
        form.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_TypeName(benchmark::State& state) {
    TContactsProfile* profile = Profile(state);
    if (!profile)
        return;
    TKontaktyForm form(profile->Context());
    auto* edit = form.findChild<QLineEdit*>(QStringLiteral("NazwaEdit"));
    // Half the count is a name that exists exactly once, Kontakt 50 Źdźbło or Kontakt 5000 Źdźbło,
    // as the names are a permutation of 0..count-1.
    const QString name = QStringLiteral("Kontakt %1 Źdźbło").arg(state.range(0) / 2);
    // The extra x makes a name no contact has, since every generated name ends in Źdźbło.
    bool whole = false;
    for (auto _ : state) {
        // A contact's whole name, then one letter more: edit mode and add mode in turn.
        edit->setText(whole ? name + u'x' : name);
        whole = !whole;
    }
}

void BM_PaintList(benchmark::State& state) {
    TContactsProfile* profile = Profile(state);
    if (!profile)
        return;
    // One window serves all iterations; only the list is redrawn.
    TKontaktyForm form(profile->Context());
    auto* list = form.findChild<QListView*>(QStringLiteral("KontaktyListBox"));
    // The image takes the list's size as laid out at construction, without the window ever being
    // shown.
    QImage image(list->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        list->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

BENCHMARK(BM_OpenWindow)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeName)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintList)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);

// Prints as usual and remembers each benchmark's time per iteration for the ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Keeps processor time, not wall time, per successful plain iteration run, under names
            // such as BM_TypeName/10000.
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                m_times[run.run_name.str()] = run.GetAdjustedCPUTime();
        }
    }

    void PrintRatios() const {
        std::printf("\nTime at %d contacts / time at %d contacts (processor time):\n", kLarge,
                    kSmall);
        for (const char* name : {"BM_OpenWindow", "BM_TypeName", "BM_PaintList"}) {
            const auto small = m_times.find(std::string(name) + '/' + std::to_string(kSmall));
            const auto large = m_times.find(std::string(name) + '/' + std::to_string(kLarge));
            // A pair with a missing or non-positive small figure prints no line.
            if (small == m_times.end() || large == m_times.end() || small->second <= 0)
                continue;
            std::printf("  %-16s %.2f\n", name, large->second / small->second);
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
    // Destroyed before the application and the prompt and log scopes go away, as the profiles own
    // contexts.
    g_profiles.clear();
    benchmark::Shutdown();
    return 0;
}
