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
    g_sink->AddLine(u'[' + FormatTime(CurrentClock().Now().time()) + QStringLiteral("] ") + text);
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
