/*
 * Sets up and loads one game type's engine settings. The defaults pick the search generation and a
 * parameter file named after the type, and every path is built under EvalFunc/<TypeName> in the
 * program folder. LoadEvalFunc fills params.EvalFunc from that file. LoadSearch2Weights reads
 * params.Engine, so it must run after the generation is set; a refused weights file drops Engine
 * to the mask search.
 */
#include "engine/engine_params.h"

#include <system_error>

#include "engine/search2.h"
#include "rules/bitboard64.h"

namespace kelvra {

std::uint8_t DefaultGeneration(std::uint8_t type) {
  return HasMaskLayout(type) ? kSearch2 : kBoardSearch;
}

void DefaultEngineParams(std::uint8_t type, TEngineParams& params) {
  params.UseBook = false;
  params.EngineName = std::string(GameTypeName[type]) + ".eng";
  params.Book.clear();
  params.Engine = DefaultGeneration(type);
  params.Search2Off = Search2DefaultOff(type);
}

std::filesystem::path EvalFuncFolder(const std::filesystem::path& program_folder,
                                     std::uint8_t type) {
  return program_folder / "EvalFunc" / std::string(GameTypeName[type]);
}

std::filesystem::path DefaultEngineFile(const std::filesystem::path& program_folder,
                                        std::uint8_t type) {
  return EvalFuncFolder(program_folder, type) / (std::string(GameTypeName[type]) + ".eng");
}

TEngReadStatus LoadEvalFunc(const std::filesystem::path& program_folder, std::uint8_t type,
                            TEngineParams& params) {
  std::error_code ec;
  // The empty test must come first: with an empty name `named` is the folder itself, which exists.
  // When exists fails with an error code it returns false, so an unreadable entry also falls back
  // to <TypeName>.eng.
  const std::filesystem::path named = EvalFuncFolder(program_folder, type) / params.EngineName;
  if (params.EngineName.empty() || !std::filesystem::exists(named, ec))
    params.EngineName = std::string(GameTypeName[type]) + ".eng";
  return ReadEngine(EvalFuncFolder(program_folder, type) / params.EngineName, params.EvalFunc);
}

std::string LoadSearch2Weights(const std::filesystem::path& program_folder, std::uint8_t type,
                               TEngineParams& params) {
  // Reset first, so every early return leaves Weights null and only an accepted file sets it.
  params.Weights.reset();
  if (params.Engine != kSearch2) return {};
  const std::filesystem::path file = PatternWeightsFile(program_folder, type);
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return {};
  // Read into a fresh object so that a failed read never leaves partly filled weights in params.
  auto weights = std::make_shared<TPatternWeights>();
  const std::string error = ReadPatternWeights(file, type, *weights);
  if (!error.empty()) {
    // Generation 2 without its weights falls back to generation 1, the mask search.
    params.Engine = kMaskSearch;
    return error + "; Kelvra 3.0 plays instead";
  }
  params.Weights = std::move(weights);
  return {};
}

void SelectEvalParams(const TEngineParams& params, TEvalFuncNew& eval_params) {
  // A full copy, so later edits to params.EvalFunc do not reach eval_params.
  eval_params = params.EvalFunc;
}

}  // namespace kelvra

// The default of TEngineParams::Search2Off, written as a number there.
static_assert(kelvra::kSearch2DefaultOff == 3);
