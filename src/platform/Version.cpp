/*
 * Keeps the version in one function-local string from the build's KURINOS_VERSION; every reader
 * formats it, and OverrideProgramVersion replaces it.
 */
#include "platform/Version.h"

namespace {

QString& CurrentVersion() {
    static QString version = QStringLiteral(KURINOS_VERSION);
    return version;
}

}  // namespace

QString ProgramVersion() {
    return CurrentVersion();
}

QString ProgramVersionNumber() {
    QString number = CurrentVersion();
    // Every dot is removed.
    number.remove(u'.');
    return number;
}

QString ProgramVersionLine() {
    return QStringLiteral("Kurinos R2 ") + CurrentVersion();
}

void OverrideProgramVersion(const QString& version) {
    CurrentVersion() = version;
}
