#include <iostream>

#include "cli/commands.h"

int main(int argc, char** argv) {
  return kelvra::cli::RunCli(argc, argv, std::cout, std::cerr);
}
