// The desktop program kurinos.
#include "platform/Version.h"
#include "ui/DesktopProgram.h"

int main(int argc, char** argv) {
#ifdef KURINOS_VERSION_OVERRIDE
    // A build of the next version, for the update tests.
    OverrideProgramVersion(QStringLiteral(KURINOS_VERSION_OVERRIDE));
#endif
    return RunDesktopProgram(argc, argv);
}
