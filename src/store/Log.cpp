/*
 * Sends time-stamped log lines to one process-wide sink that callers install and remove. When no
 * sink is installed, every call returns without doing anything.
 */
#include "store/Log.h"

#include "platform/Clock.h"
#include "platform/Platform.h"

namespace {

ILogSink* g_sink = nullptr;

}  // namespace

ILogSink::~ILogSink() = default;

void InstallLogSink(ILogSink* sink) {
    g_sink = sink;
}

ILogSink* InstalledLogSink() {
    return g_sink;
}

void LogMessage(const QString& text) {
    if (text.isEmpty() || !g_sink) {
        return;
    }
    const QString time = FormatTime(CurrentClock().Now().time());
    QString line;
    // Three extra characters: the opening bracket, the closing bracket and the space after it.
    line.reserve(time.size() + text.size() + 3);
    line += u'[';
    line += time;
    line += QLatin1String("] ");
    line += text;
    g_sink->AddLine(line);
}

void LogEmptyLine() {
    if (g_sink) {
        g_sink->AddLine(QString());
    }
}

void ClearLog() {
    if (g_sink) {
        g_sink->Clear();
    }
}
