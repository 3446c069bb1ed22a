#pragma once

#include <QString>
#include <QStringList>

#include "platform/ScopedInstall.h"

// Where log lines go: the main window's log pane, the terminal, or a test's capture.
class ILogSink {
public:
    virtual ~ILogSink();
    virtual void AddLine(const QString& line) = 0;
    virtual void Clear() = 0;
};

// Keeps the lines in memory.
class TCaptureLogSink : public ILogSink {
public:
    void AddLine(const QString& line) override { m_lines.append(line); }
    void Clear() override { m_lines.clear(); }
    const QStringList& Lines() const { return m_lines; }

private:
    QStringList m_lines;
};

// nullptr removes the sink; until one is installed logging does nothing. Not owned.
void InstallLogSink(ILogSink* sink);
ILogSink* InstalledLogSink();

using TScopedLogSink = TScopedInstall<ILogSink, InstalledLogSink, InstallLogSink>;

// Adds "[" + the current time in the long time format + "] " + text. An empty text adds nothing.
void LogMessage(const QString& text);
// Adds a line with no text and no time stamp, as the send runs use to set off their parts.
void LogEmptyLine();
void ClearLog();
