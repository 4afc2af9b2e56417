// Configuration files: any bytes load; what was read writes and reads back
// to the same file, and a value written into it survives the round trip.

#include <cstdlib>

#include "app/ini_file.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  fuzz::TempFile file("kelvra36.ini", fuzz::AsText(data, size));
  TIniFile ini;
  if (!ini.Load(file.path()).ok()) return 0;
  const std::string bytes = ini.ToBytes();
  if (TIniFile::FromBytes(bytes).ToBytes() != bytes) std::abort();

  // Every key listed can be found again.
  for (const std::string& section : ini.Sections())
    for (const auto& kv : ini.Keys(section))
      if (!ini.HasKey(section, kv.key)) std::abort();

  // The first bytes as a value of a new and of an existing key.
  const std::string_view text = fuzz::AsText(data, size < 64 ? size : 64);
  for (const char* key : {"FuzzKey", "LanguageName"}) {
    if (!ini.WriteText("Main", key, text)) std::abort();
    const TIniFile back = TIniFile::FromBytes(ini.ToBytes());
    if (back.ReadText("Main", key, "<missing>") != ini.ReadText("Main", key, "<none>"))
      std::abort();
  }
  return 0;
}
