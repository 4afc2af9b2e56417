// Build-time tool: writes the ballot opening databases into a folder.
#include <iostream>

#include "db/ballots.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kelvra-make-ballots FOLDER\n";
    return 2;
  }
  std::string error;
  if (!kelvra::MakeBallotDatabases(argv[1], error)) {
    std::cerr << "kelvra-make-ballots: " << error << "\n";
    return 1;
  }
  return 0;
}
