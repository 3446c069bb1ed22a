#include "cli/CliApp.h"

int main(int argc, char** argv) {
    return RunCli(argc, argv);
}
