// The compose window, offscreen: the time from a key press in the message text to updated
// counters at 160, 1,600 and 16,000 characters of text (the work is linear in the text, so the
// 16,000 figure should stay within 12 times the 1,600 one), and opening the window on a profile
// with 100 contacts and with 10,000 contacts in 100 groups.

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "BenchProfile.h"
#include "engine/Sending.h"
#include "messages/Contacts.h"
#include "messages/DataCore.h"
#include "reference/Accounts.h"
#include "reference/ReferenceData.h"
#include "store/Log.h"
#include "store/ProfileContext.h"
#include "store/ScriptedPrompts.h"
#include "ui/ComposeWindow.h"
#include "xml/XmlNode.h"

namespace {

// BM_KeyToCounters and BM_OpenWindow/100 both ask for this count, so they share one profile, and
// the typing window kept in it stays open while the opening run makes more windows on the same
// context.
constexpr int kFewContacts = 100;
constexpr int kManyContacts = 10000;
// Contacts go to group i % kGroups, so with 10,000 contacts each group holds 100 (contact 250
// lands in group 50), and with 100 contacts each holds one.
constexpr int kGroups = 100;

// A profile of the shipped data with `contacts` contacts spread over the groups.
class TComposeProfile {
public:
    // When OpenBenchProfile fails, m_error holds the reason and m_ctx stays null; Profile checks
    // Error() and skips the run before anything calls Context().
    explicit TComposeProfile(int contacts) {
        const QString root = m_dir.path() + u'/';
        m_ctx = OpenBenchProfile(root, &m_error);
        if (!m_ctx)
            return;
        // The demo gateway is offered only with an account.
        const TAccountBook accounts = m_ctx->Accounts()->Book();
        const TxdataNode* demo = m_ctx->Reference()->FindGateway(QStringLiteral("Demo"));
        TxdataNode* container = accounts.EnsureAccountContainer(demo, true);
        // FindChild's result is used directly, so the container must already have a Uzytkownicy
        // child here; the new account with the login demo goes under it.
        std::unique_ptr<TxdataNode> account = TAccountBook::NewAccount();
        account->SetValue(QStringLiteral("Login"), QStringLiteral("demo"));
        container->FindChild(QStringLiteral("Uzytkownicy"))->AddChild(std::move(account));
        TContacts* book = m_ctx->Contacts();
        std::vector<TxdataNode*> groups;
        for (int g = 0; g < kGroups; ++g)
            groups.push_back(book->GroupByName(QStringLiteral("Grupa %1").arg(g)));
        // Numbers run from 500000000 to 500000000 + contacts - 1, at most 500009999, so the number
        // typed in TypingWindow belongs to none of them.
        for (int i = 0; i < contacts; ++i) {
            TxdataNode* contact = book->NewContact();
            contact->SetValue(QStringLiteral("Nazwa"), QStringLiteral("Kontakt %1").arg(i), true);
            contact->SetValue(QStringLiteral("Kraj"), QStringLiteral("48"), true);
            contact->SetValue(QStringLiteral("Numer"), QString::number(500000000 + i), true);
            TContacts::AddToGroup(contact, groups[size_t(i % kGroups)]);
        }
    }

    // The destructor body runs before any member is destroyed, so without this reset the window
    // built on *m_ctx would still exist when Release is called.
    ~TComposeProfile() {
        m_form.reset();
        if (m_ctx)
            m_ctx->Release();
    }

    const QString& Error() const { return m_error; }
    TProfileContext& Context() { return *m_ctx; }

    // One window kept open for typing, on the shipped demo gateway with numbered parts.
    TSMSForm& TypingWindow() {
        // Built on the first call only; later calls, including those for other text lengths, get
        // the same window, whose text BM_KeyToCounters replaces each time.
        if (!m_form) {
            m_form = std::make_unique<TSMSForm>(*m_ctx, nullptr);
            m_form->show();
            auto* number = m_form->findChild<QLineEdit*>(QStringLiteral("NumerEdit"));
            number->setText(QStringLiteral("500100200"));
            auto* gateways = m_form->findChild<QComboBox*>(QStringLiteral("BramkaCombo"));
            const int demo = gateways->findData(QStringLiteral("Demo"));
            gateways->setCurrentIndex(demo);
            // setCurrentIndex alone does not emit activated, which Qt sends only for a user's
            // choice, so it is emitted here for the form to react as it would to a pick; without a
            // Demo entry both get -1.
            Q_EMIT gateways->activated(demo);
            QApplication::processEvents();
        }
        return *m_form;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TProfileContext> m_ctx;
    std::unique_ptr<TSMSForm> m_form;
    QString m_error;
};

std::map<int, std::unique_ptr<TComposeProfile>> g_profiles;

// Builds each contact count's profile once and keeps it until main clears the map; a failed
// profile stays stored, so every later run with that count is skipped with the same reason and no
// new attempt.
TComposeProfile* Profile(benchmark::State& state, int contacts) {
    auto& profile = g_profiles[contacts];
    if (!profile)
        profile = std::make_unique<TComposeProfile>(contacts);
    if (!profile->Error().isEmpty()) {
        state.SkipWithError(profile->Error().toStdString().c_str());
        return nullptr;
    }
    return profile.get();
}

// sendEvent delivers both events synchronously, so all handling of the key, counters included, is
// done when Key returns.
void Key(QWidget* widget, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// One key per iteration at the end of a text of the given length, typed and taken back in
// turn; each key recomputes the counters before the event returns.
void BM_KeyToCounters(benchmark::State& state) {
    TComposeProfile* profile = Profile(state, kFewContacts);
    if (!profile)
        return;
    TSMSForm& form = profile->TypingWindow();
    auto* text = form.findChild<QPlainTextEdit*>(QStringLiteral("TrescMemo"));
    auto* remaining = form.findChild<QLabel*>(QStringLiteral("StatusBarPanel1"));
    // Words of a usual message; one unbroken 16,000-letter word would measure Qt's line breaking
    // of such a word instead.
    QString words;
    // The 27-character sentence is repeated until the text reaches the wanted length, then cut:
    // for 160, six copies make 162 characters, truncated to 160.
    while (words.size() < state.range(0))
        words += QStringLiteral("Ala ma kota, a kot ma Alę. ");
    words.truncate(int(state.range(0)));
    text->setPlainText(words);
    text->moveCursor(QTextCursor::End);
    const QString before = remaining->text();
    // Alternating keys keep the text at n or n + 1 characters, so every iteration measures about
    // the same length.
    bool typed = false;
    for (auto _ : state) {
        if (typed)
            Key(text, Qt::Key_Backspace, QString());
        else
            Key(text, Qt::Key_X, QStringLiteral("x"));
        typed = !typed;
    }
    // After an odd count of iterations one x is still there; removing it restores the original
    // text before the counters are compared.
    if (typed)
        Key(text, Qt::Key_Backspace, QString());
    // The run is marked failed when the label after typing differs from its text before, or when
    // it already read this fixed text before typing.
    if (remaining->text() != before || before == QStringLiteral("Pozostało znaków: duuuużooo"))
        state.SkipWithError("the counters did not follow the text");
}

void BM_OpenWindow(benchmark::State& state) {
    TComposeProfile* profile = Profile(state, int(state.range(0)));
    if (!profile)
        return;
    for (auto _ : state) {
        TSMSForm form(profile->Context(), nullptr);
        form.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(
            form.findChild<QComboBox*>(QStringLiteral("KontaktyComboBox"))->count());
    }
}

BENCHMARK(BM_KeyToCounters)->Arg(160)->Arg(1600)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenWindow)->Arg(kFewContacts)->Arg(kManyContacts)->Unit(benchmark::kMillisecond);

// Keeps the wall time per iteration of each successful plain run under names such as
// BM_KeyToCounters/16000; errored runs and aggregate rows leave no entry.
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
        // Gives -1 when either figure is missing or the small one is not positive, so a skipped
        // run shows as -1.00 in the printout.
        auto ratio = [this](const std::string& large, const std::string& small) {
            const auto l = m_times.find(large);
            const auto s = m_times.find(small);
            return l == m_times.end() || s == m_times.end() || s->second <= 0
                       ? -1.0
                       : l->second / s->second;
        };
        std::printf("\nKey to counters, 16,000 / 1,600 characters: %.2f (goal: at most 12)\n",
                    ratio("BM_KeyToCounters/16000", "BM_KeyToCounters/1600"));
        std::printf("Opening, %d / %d contacts: %.2f\n", kManyContacts, kFewContacts,
                    ratio("BM_OpenWindow/10000", "BM_OpenWindow/100"));
    }

private:
    std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv) {
    // offscreen is set only when the caller chose no platform, so an explicit QT_QPA_PLATFORM is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TScriptedPrompts prompts;
    TScopedPromptBoxes scopedPrompts{&prompts};
    TCaptureLogSink log;
    TScopedLogSink scopedLog{&log};
    // Initialize takes out the flags it knows, so any argument left over is reported and ends the
    // program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    // The profiles own windows and contexts, so they are destroyed here while the application and
    // the prompt and log scopes still exist.
    g_profiles.clear();
    benchmark::Shutdown();
    return 0;
}
