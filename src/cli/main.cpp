/*
 * Handles a lone --version argument first by printing the version line and returning 0; every
 * other command line goes to RunCli.
 */
#include <cstdio>
#include <cstring>

#include "cli/CliApp.h"
#include "platform/Version.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", qPrintable(ProgramVersionLine()));
        return 0;
    }
    return RunCli(argc, argv);
}
