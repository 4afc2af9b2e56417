// Board pictures and exports: drawing the master picture, scaling it,
// encoding GIFs, and writing RTF and HTML for a game with variations.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "export/html_export.h"
#include "export/rtf_export.h"
#include "render/board_picture.h"
#include "render/picture_io.h"
#include "rules/movegen.h"

namespace {

using namespace kelvra;

// A 60-ply random International game.
TGame SampleGame() {
  TGame game;
  ClearGame(game, kInternational);
  game.StartBoard = PackBoard(StartPosition(kInternational));
  std::mt19937 rng(7);
  TMoveList legal;
  int node = 0;
  for (int ply = 0; ply < 60; ++ply) {
    GoToMove(game, node);
    GenerateMoves(game.CurBoard, game.SideToMove == black, legal, kInternational);
    if (legal.empty()) break;
    node = AddMove(game, legal[rng() % legal.size()], node, true);
  }
  game.WhiteName = "White";
  game.BlackName = "Black";
  return game;
}

void BM_DrawBoard(benchmark::State& state) {
  const TBoard board = StartPosition(kInternational);
  render::TDrawOptions options;
  options.show_coords = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(render::DrawBoard(board, kInternational, options));
}
BENCHMARK(BM_DrawBoard)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ScaleTo(benchmark::State& state) {
  const auto master = render::DrawBoard(StartPosition(kRussian), kRussian, {});
  for (auto _ : state)
    benchmark::DoNotOptimize(render::ScalePicture(master, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ScaleTo)->Arg(230)->Arg(460)->Unit(benchmark::kMillisecond);

void BM_EncodeGif(benchmark::State& state) {
  const auto picture = render::ScalePicture(
      render::DrawBoard(StartPosition(kRussian), kRussian, {}), static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(render::EncodeGif(picture));
}
BENCHMARK(BM_EncodeGif)->Arg(230)->Arg(920)->Unit(benchmark::kMillisecond);

void BM_RtfGame(benchmark::State& state) {
  const TGame game = SampleGame();
  for (auto _ : state) {
    TRtfDocument doc;
    doc.WriteGame(1, game);
    benchmark::DoNotOptimize(doc.Text());
  }
}
BENCHMARK(BM_RtfGame)->Unit(benchmark::kMicrosecond);

void BM_ActiveHtmlGame(benchmark::State& state) {
  const TGame game = SampleGame();
  const auto dir =
      std::filesystem::temp_directory_path() / ("kelvra_bench_" + std::to_string(::getpid()));
  THtmlOptions html;
  html.active = true;
  for (auto _ : state)
    benchmark::DoNotOptimize(ExportHtml(SingleGameSource(game), (dir / "page").string(), html, {}));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ActiveHtmlGame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
