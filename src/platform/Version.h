#pragma once

#include <QString>

// The program's version, "1.84". Fixed by the build; an executable built as another version
// (the update tests need one) overrides it in main() before anything reads it.
QString ProgramVersion();
// The version without its dot, as the vendor's server expects it: "184".
QString ProgramVersionNumber();
// "Kurinos R2 1.84", what --version prints.
QString ProgramVersionLine();
void OverrideProgramVersion(const QString& version);
