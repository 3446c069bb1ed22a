// The general statistics and the gateway catalogue commands on real profile directories.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include "cli/CliCommand.h"
#include "cli/support/CliRunner.h"
#include "TestPaths.h"
#include "messages/Contacts.h"
#include "messages/DataCore.h"
#include "messages/Statistics.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "store/ProfileContext.h"
#include "xml/XmlNode.h"

namespace {

// Checks the stats and gateways list commands against sandbox profiles that the tests fill
// in-process before running the command-line program. Run pins the current time and the date and
// time formats on every call, so the printed dates and the per-day average stay stable.
// OpenDirectly opens the same profile in-process with the data subsystems registered. Each test
// prepares its data in an inner scope, so the context is destroyed before the program reads the
// profile.
class CliStatsTest : public CliSandboxTest {
protected:
    // Puts back the formats saved in m_formats, so a format set by one test does not reach the
    // next.
    void TearDown() override { SetLocaleFormats(m_formats); }

    TCliRun Run(const QStringList& args) const {
        return RunCliCaptured(
            QStringList{QStringLiteral("--program-dir"), ProgramDir(),
                        QStringLiteral("--profile-root"), ProfileRoot(), QStringLiteral("--now"),
                        QStringLiteral("2024-05-06 12:00:00"), QStringLiteral("--date-format"),
                        QStringLiteral("yyyy-MM-dd"), QStringLiteral("--time-format"),
                        QStringLiteral("HH:mm:ss")} +
            args);
    }

    // Uses EXPECT rather than ASSERT because gtest's fatal assertions need a function returning
    // void; a context that failed to open is still returned.
    std::unique_ptr<TProfileContext> OpenDirectly() const {
        TProfileEnvironment env;
        env.ProgramDir = ProgramDir();
        env.ProfileIniPath = ProgramDir() + QStringLiteral("profile.ini");
        env.ProfileRootOverride = ProfileRoot();
        auto context = std::make_unique<TProfileContext>(env);
        AddDataCoreSubsystems(*context);
        EXPECT_TRUE(context->Open()) << context->Error().toStdString();
        return context;
    }

    // Captured when the fixture is built, before any test body changes the formats.
    TLocaleFormats m_formats = LocaleFormats();
};

TEST_F(CliStatsTest, StatsShowTheCountersMostMessagesFirst) {
    {
        SetLocaleFormats({QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")});
        TTestClock clock(QDateTime(QDate(2024, 5, 1), QTime(8, 0)));
        // While this scope lasts, the statistics read the test clock, so counting starts at
        // 2024-05-01 08:00.
        const TScopedClock useClock(&clock);
        auto context = OpenDirectly();
        // Jan is a contact for 48 601000001, so that recipient prints as Jan with the joined
        // number 48601000001 in parentheses, while 602000002 prints as a bare number.
        context->Contacts()->AddContact(QStringLiteral("48"), QStringLiteral("Jan"),
                                        QStringLiteral("601000001"), true);
        TStatistics& statistics = *context->Statistics();
        // Counted in this order, the most frequent recipient is not the first.
        for (const char* numer : {"602000002", "601000001", "601000001"}) {
            auto message = TxdataNode::Create(QStringLiteral("SMS"));
            message->SetAttribute(QStringLiteral("Kraj"), QStringLiteral("48"));
            message->SetAttribute(QStringLiteral("Numer"), QLatin1String(numer));
            statistics.CountSent(message.get());
            clock.Advance(60 * 1000);
        }
        // Close must succeed before the separate program run reads the counters.
        EXPECT_TRUE(context->Close());
    }
    // The average is printed with the locale's decimal point and two decimals, so the expectation
    // takes the point from QLocale: 3 messages give 0, the point, then 50.
    const TCliRun run = Run({QStringLiteral("stats")});
    ASSERT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
    // Five whole days since the counting began: 3 / 6.
    EXPECT_EQ(run.OutText(), QStringLiteral("Statystyki od: 2024-05-01 08:00:00\n"
                                            "Wysłane wiadomości: 3\n"
                                            "Średnio wiadomości/dzień: 0") +
                                 QLocale().decimalPoint() +
                                 QStringLiteral("50\n"
                                                "Odbiorca\tIlość wiadomości\n"
                                                "Jan (48601000001)\t2\n"
                                                "602000002\t1\n"));
}

TEST_F(CliStatsTest, StatsWithoutCountersSayNoData) {
    // With no counters the start prints as b/d, the average as a bare 0, and the recipient table
    // has only its header.
    const TCliRun run = Run({QStringLiteral("stats")});
    ASSERT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
    EXPECT_EQ(run.OutText(), QStringLiteral("Statystyki od: b/d\n"
                                            "Wysłane wiadomości: 0\n"
                                            "Średnio wiadomości/dzień: 0\n"
                                            "Odbiorca\tIlość wiadomości\n"));
}

TEST_F(CliStatsTest, GatewaysListNamesEveryCatalogueGatewayWithItsOperators) {
    {
        auto context = OpenDirectly();
        // The own gateways file is copied inside the scope, so the context is gone before the
        // program reads it.
        ASSERT_TRUE(QFile::copy(QStringLiteral(KURINOS_FIXTURES_DIR "/cli/bramkiu.xml"),
                                context->Paths().DataFile(QStringLiteral("bramkiu.xml"))));
    }
    const TCliRun run = Run({QStringLiteral("gateways"), QStringLiteral("list")});
    ASSERT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
    // SkipEmptyParts drops only empty lines, such as the one after the final line feed; an empty
    // operator field inside a line is kept, so Zepsuta still splits into three fields.
    const QStringList lines = run.OutText().split(u'\n', Qt::SkipEmptyParts);

    auto shipped = TxdataNode::Create();
    shipped->LoadFromFile(ProgramDir() + QStringLiteral("dane/bramki.xml"));
    // Each shipped gateway gives one line in file order, followed by the three own gateways. Child
    // is indexed from 1, hence i + 1. Only the name and description are compared for shipped
    // gateways.
    ASSERT_EQ(lines.size(), shipped->ChildCount() + 3);
    for (int i = 0; i < shipped->ChildCount(); ++i) {
        const QStringList fields = lines[i].split(u'\t');
        ASSERT_EQ(fields.size(), 3) << lines[i].toStdString();
        EXPECT_EQ(fields[0], shipped->Child(i + 1)->Name());
        EXPECT_EQ(fields[1], shipped->Child(i + 1)->GetValue(QStringLiteral("Opis")));
    }
    // The own gateways come last; the operators they name list them. A gateway that is switched
    // off is in the catalogue all the same.
    EXPECT_EQ(lines[lines.size() - 3], QStringLiteral("Testowa\tBramka testowa\tOrange,Play"));
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("Zepsuta\tBramka z błędnym limitem\t"));
    EXPECT_EQ(lines.last(), QStringLiteral("Wylaczona\tBramka wyłączona\tPlus"));
}

}  // namespace
