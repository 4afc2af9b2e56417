#include <iostream>

#include "cli/commands.h"
#include "cli/interrupt.h"

int main(int argc, char** argv) {
  kelvra::cli::InstallInterruptHandler();
  return kelvra::cli::RunCli(argc, argv, std::cout, std::cerr);
}
