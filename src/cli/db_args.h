#pragma once

// Database arguments shared by the command groups.

#include <string>
#include <vector>

#include "db/database.h"

namespace kelvra::cli {

// The database base name: a given .ksd/.ksn/.ksm ending is dropped.
std::string BaseOf(const std::string& text);
// Opens an existing database; InputError when it is missing or cannot be opened.
void OpenExisting(const std::string& base_text, TKelvraDB& db);
// "1-10,15" as record numbers, each in 1..size; empty text: every game.
std::vector<int> ParseGameList(const std::string& text, int size);

}  // namespace kelvra::cli
