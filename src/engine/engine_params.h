#pragma once

// Per-type engine settings and where their parameter files live.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/eng_file.h"
#include "engine/eval.h"
#include "engine/pattern_eval.h"

namespace kelvra {

// Search generation of TEngineParams::Engine.
inline constexpr std::uint8_t kBoardSearch = 0;  // plain alpha-beta on the cell board
inline constexpr std::uint8_t kMaskSearch = 1;   // the search on 64-bit masks
inline constexpr std::uint8_t kSearch2 = 2;      // principal variation search on 64-bit masks

// Engine settings of one game type.
struct TEngineParams {
  bool UseBook = false;
  std::string EngineName;  // parameter file name inside EvalFunc/<TypeName>/
  std::string Book;        // path of the opening book
  std::uint8_t Engine = kBoardSearch;
  // Generation 2 only: rules left out (kSearch2No... bits in search2.h),
  // for measuring what each is worth; DefaultEngineParams sets the type's
  // Search2DefaultOff.
  std::uint8_t Search2Off = 3;
  // Generation 2's learned evaluation of the type; null: it evaluates with
  // EvalFunc like generation 1.
  std::shared_ptr<const TPatternWeights> Weights;
  TEvalFuncNew EvalFunc;  // the loaded parameter set
};

// The search a type plays with unless told otherwise: generation 2 wherever
// the type has a mask form (with its trained weights it beat generation 1 in
// every one of them, see the README's match table), the board search elsewhere.
std::uint8_t DefaultGeneration(std::uint8_t type);

// Settings of a type before any configuration is read: its default parameter
// file and DefaultGeneration.
void DefaultEngineParams(std::uint8_t type, TEngineParams& params);

// EvalFunc/<TypeName> inside the program folder.
std::filesystem::path EvalFuncFolder(const std::filesystem::path& program_folder,
                                     std::uint8_t type);
// The type's default parameter file: EvalFunc/<TypeName>/<TypeName>.eng.
std::filesystem::path DefaultEngineFile(const std::filesystem::path& program_folder,
                                        std::uint8_t type);

// Loads the type's parameter file into params.EvalFunc. When the file named
// by EngineName does not exist, EngineName falls back to the default file
// name; a missing default file leaves EvalFunc unchanged.
TEngReadStatus LoadEvalFunc(const std::filesystem::path& program_folder, std::uint8_t type,
                            TEngineParams& params);

// The parameter set the mask search evaluates with (EvalParams): a copy of the
// current type's EvalFunc, taken when the type is switched and at the start of
// every root search, so that loading or editing a set never changes it under a
// running search.
void SelectEvalParams(const TEngineParams& params, TEvalFuncNew& eval_params);

// For generation 2: loads the type's learned weights (Weights/<TypeName>.kpw
// in the program folder) into params.Weights. Without a file generation 2
// evaluates with the parameter set. A file that is refused leaves Weights
// null, switches params.Engine to generation 1 and returns the message;
// otherwise the result is empty.
std::string LoadSearch2Weights(const std::filesystem::path& program_folder, std::uint8_t type,
                               TEngineParams& params);

}  // namespace kelvra
