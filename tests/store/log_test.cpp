/*
 * Checks that each log line goes to the installed sink, prefixed with the clock's time in the long
 * time format read at that moment, and that nothing is logged while no sink is installed.
 */
#include "store/Log.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

#include <ostream>

#include <gtest/gtest.h>

// Lets gtest show QString values in failure messages as quoted text.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

class LogTest : public ::testing::Test {
protected:
    LogTest() : m_saved(LocaleFormats()) {
        SetLocaleFormats({QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")});
    }
    ~LogTest() override { SetLocaleFormats(m_saved); }

    TLocaleFormats m_saved;
    // Fixed at 09:07:03 so that every line's prefix is known in advance.
    TTestClock m_clock{QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3))};
    TScopedClock m_installedClock{&m_clock};
    TCaptureLogSink m_sink;
    TScopedLogSink m_installedSink{&m_sink};
};

TEST_F(LogTest, LinesCarryTheCurrentTimeInTheLongTimeFormat) {
    LogMessage(QStringLiteral("Rozpoczęcie wysyłania.."));
    // 61.5 s after 09:07:03 is 09:08:04.5, which is printed as 09:08:04 because seconds are whole.
    m_clock.Advance(61'500);
    LogMessage(QStringLiteral("Koniec wysyłania"));
    // The new long time format applies to the very next line: "H.mm" gives "9.08".
    SetLocaleFormats({QStringLiteral("yyyy-MM-dd"), QStringLiteral("H.mm")});
    LogMessage(QStringLiteral("x"));
    EXPECT_EQ(m_sink.Lines(), (QStringList{QStringLiteral("[09:07:03] Rozpoczęcie wysyłania.."),
                                           QStringLiteral("[09:08:04] Koniec wysyłania"),
                                           QStringLiteral("[9.08] x")}));
}

TEST_F(LogTest, EmptyTextLogsNothingButAnEmptyLineIsBare) {
    LogMessage(QString());
    EXPECT_TRUE(m_sink.Lines().isEmpty());
    LogEmptyLine();
    LogMessage(QStringLiteral(" "));
    // An empty line carries no time. A single space gets the prefix plus its own space, hence two
    // spaces.
    EXPECT_EQ(m_sink.Lines(), (QStringList{QString(), QStringLiteral("[09:07:03]  ")}));
    ClearLog();
    EXPECT_TRUE(m_sink.Lines().isEmpty());
}

TEST_F(LogTest, WithoutASinkNothingHappens) {
    {
        TScopedLogSink none(nullptr);
        LogMessage(QStringLiteral("nikt tego nie zobaczy"));
        LogEmptyLine();
        ClearLog();
    }
    LogMessage(QStringLiteral("widoczne"));
    EXPECT_EQ(m_sink.Lines(), QStringList{QStringLiteral("[09:07:03] widoczne")});
}

}  // namespace
