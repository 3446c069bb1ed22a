#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The built kurinos-vendor-server, run for the object's lifetime on free loopback ports with its
// data folder (usage reports, received mail) in a temporary directory of its own.
class TVendorServerProcess {
public:
    TVendorServerProcess() = default;
    ~TVendorServerProcess();
    TVendorServerProcess(const TVendorServerProcess&) = delete;
    TVendorServerProcess& operator=(const TVendorServerProcess&) = delete;

    // Starts with --port 0 --smtp-port 0 --data <own folder> and the given options; returns once
    // both address lines are printed.
    bool Start(const QStringList& options, QString* error);
    quint16 HttpPort() const { return m_httpPort; }
    quint16 SmtpPort() const { return m_smtpPort; }
    // "127.0.0.1:PORT", the value of the vendor server setting.
    QString Host() const;
    QString DataDir() const { return m_dir.path(); }
    // Event lines printed so far.
    QStringList Events();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_output;
    quint16 m_httpPort = 0;
    quint16 m_smtpPort = 0;
};

// Runs one of the built tools (kurinos-release, …) with the arguments; its standard output, or
// a null string on failure (the reason in error).
QString RunTool(const QString& tool, const QStringList& arguments, QString* error);
