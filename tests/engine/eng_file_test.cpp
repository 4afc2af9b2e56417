/*
 * Checks reading and writing of parameter files and the per-type loader. The layout shown here is
 * a name line, pattern lines with three 16-digit hex masks and four values, and "." parameter
 * lines with four stage values. Every line ends in CR LF and ";" starts a comment. A fixture gives
 * each test a fresh folder. The tests require exact writer output and tolerant parsing. They
 * require errors that stop reading with a line number while keeping the earlier lines. Writes must
 * go through a ".tmp" file, and a missing file must fall back to the type's default set.
 */
#include "engine/eng_file.h"
#include "common/test_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_params.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class EngFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kelvra::testing::FreshTestDir("eng"); }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps the given line endings byte for byte.
  fs::path Write(const std::string& name, const std::string& text) const {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

// Splits only at CR LF, so a bare LF stays inside a line. The check after the loop fails if text
// follows the last CR LF, which means the writer must end every line with CR LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t eol; (eol = text.find("\r\n", start)) != std::string::npos; start = eol + 2)
    lines.push_back(text.substr(start, eol - start));
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

TEST_F(EngFileTest, WriterProducesTheFileLayout) {
  auto f = std::make_unique<TEvalFuncNew>();
  f->Name = "Test set";
  f->Patt = {TPattern{{0x41, 0xABCDEF0000000000ull, 0}, {5, -6, 0, 2147483647}}};
  f->Param[0][0] = 100;
  f->Param[3][0] = -7;
  f->Param[2][1] = 250;
  f->Param[1][63] = 9;
  const auto lines = Lines(EngineFileText(*f));
  // One name line, one pattern line and 64 parameter lines, because all 64 parameters are written
  // even when they are zero.
  ASSERT_EQ(lines.size(), 1u + 1u + 64u);
  EXPECT_EQ(lines[0], "Test set");
  // Masks are written as 16 zero-padded uppercase hex digits, and the line ends with a trailing
  // space.
  EXPECT_EQ(lines[1], "0000000000000041 ABCDEF0000000000 0000000000000000 5 -6 0 2147483647 ");
  // The four values are stages 0 to 3, followed by "; index.label". The label is empty for some
  // indices, such as 22 and 63.
  EXPECT_EQ(lines[2], ".100 0 0 -7 ; 0.man value");
  EXPECT_EQ(lines[3], ".0 0 250 0 ; 1.king value (=/100*man)");
  EXPECT_EQ(lines[23], ".0 0 0 0 ; 21.Use learning");
  EXPECT_EQ(lines[24], ".0 0 0 0 ; 22.");
  EXPECT_EQ(lines[65], ".0 9 0 0 ; 63.");
}

TEST_F(EngFileTest, ReadsCommentsMixedLinesAndEitherLineEnding) {
  const fs::path path = Write("mixed.eng",
                              "My set ; the name line keeps its semicolon\n"
                              "; values in hundredths of a man\r\n"
                              "  .100   100 90 80 ; man\n"
                              "0000000000000001 0 0 3 3 3 3\r\n"
                              ".250 250 250 250\r\n"
                              "\t1 0 0 4 4 4 4   \r\n"  // same square again: replaces the value
                              "3 0 0 +1 -1 0 0 ;\r\n"
                              "ffffffffffffffff 0 0 0 0 0 0\r\n");
  auto f = std::make_unique<TEvalFuncNew>();
  const TEngReadStatus status = ReadEngine(path, *f);
  ASSERT_TRUE(status.ok()) << status.error_line << ": " << status.error;
  // The first line is the name, so its ";" is not treated as a comment.
  EXPECT_EQ(f->Name, "My set ; the name line keeps its semicolon");
  EXPECT_EQ(f->Param[0][0], 100);
  EXPECT_EQ(f->Param[3][0], 80);
  EXPECT_EQ(f->Param[2][1], 250);
  // All four pattern lines are kept in Patt, including the repeated square and the all-bits mask.
  // Single-square masks go to WhiteFields, and an all-zero pattern is left out of RealPatt. That
  // leaves only mask 3, two squares with nonzero values, in RealPatt.
  ASSERT_EQ(f->Size, 4);
  // The later line for square bit 0 wins in the table, so the value is 4 rather than 3.
  EXPECT_EQ(f->WhiteFields[0][0], 4);
  ASSERT_EQ(f->RealSize, 1);
  EXPECT_EQ(f->RealPatt[0].B.w, 3u);
  // The written "+1" and "-1" were read as signed values.
  EXPECT_EQ(f->RealPatt[0].value[1], -1);

  // Writing back keeps both lines of the repeated square, in file order.
  ASSERT_TRUE(WriteEngine(path, *f));
  const auto lines = Lines(Read(path));
  // Both lines for the repeated square survive the write, in the order they were read.
  EXPECT_EQ(lines[1], "0000000000000001 0000000000000000 0000000000000000 3 3 3 3 ");
  EXPECT_EQ(lines[2], "0000000000000001 0000000000000000 0000000000000000 4 4 4 4 ");
}

TEST_F(EngFileTest, WriteReadRoundTripKeepsEverything) {
  auto f = std::make_unique<TEvalFuncNew>();
  f->Name = "Round trip \xC0\xE1";  // 8-bit text stays bytes
  for (int i = 0; i < 30; ++i)
    f->Patt.push_back(
        TPattern{{1ull << i, i % 3 ? 1ull << (40 + i % 20) : 0, 0x8000000000000000ull},
                 {i, -i, i * 1000, -2147483647 - 1}});
  for (std::size_t s = 0; s < 4; ++s)
    for (std::size_t i = 0; i < kParamCount; ++i)
      f->Param[s][i] =
          static_cast<std::int16_t>(static_cast<int>(i * 97 + s * 1000) % 65536 - 32768);
  DeriveEvalTables(*f);
  const fs::path path = dir_ / "round.eng";
  ASSERT_TRUE(WriteEngine(path, *f));
  auto g = std::make_unique<TEvalFuncNew>();
  ASSERT_TRUE(ReadEngine(path, *g).ok());
  EXPECT_EQ(g->Name, f->Name);
  EXPECT_EQ(g->Patt, f->Patt);
  EXPECT_EQ(g->Param, f->Param);
  EXPECT_EQ(g->RealPatt, f->RealPatt);
  EXPECT_EQ(g->w, f->w);
  EXPECT_EQ(g->b, f->b);
  EXPECT_EQ(g->c, f->c);
  EXPECT_FALSE(fs::exists(dir_ / "round.eng.tmp"));
}

TEST_F(EngFileTest, NameOnlyFileClearsTheSetAndEmptyNameBecomesTheFileName) {
  auto f = std::make_unique<TEvalFuncNew>();
  ASSERT_TRUE(
      ReadEngine(Write("a.eng", ".100 100 100 100\r\n1 0 0 5 5 5 5\r\n0 0 0 0 0 0 0\r\n"), *f)
          .ok());
  // Reading only a name resets patterns, parameters and derived tables to a default TEvalFuncNew.
  ASSERT_TRUE(ReadEngine(Write("only.eng", "Only a name\r\n"), *f).ok());
  EXPECT_EQ(f->Name, "Only a name");
  EXPECT_EQ(f->Size, 0);
  EXPECT_EQ(f->RealSize, 0);
  EXPECT_EQ(f->Param, (TEvalFuncNew{}.Param));
  EXPECT_EQ(f->w, (TEvalFuncNew{}.w));

  // An empty name line takes the file name without its last extension, so "Unnamed Set.v2.eng"
  // gives "Unnamed Set.v2". An empty file does the same.
  ASSERT_TRUE(ReadEngine(Write("Unnamed Set.v2.eng", "\r\n.100 100 100 100\r\n"), *f).ok());
  EXPECT_EQ(f->Name, "Unnamed Set.v2");
  ASSERT_TRUE(ReadEngine(Write("empty.eng", ""), *f).ok());
  EXPECT_EQ(f->Name, "empty");
}

TEST_F(EngFileTest, MissingFileLeavesTheSetUnchanged) {
  auto f = std::make_unique<TEvalFuncNew>();
  ASSERT_TRUE(ReadEngine(Write("set.eng", "Kept\r\n.100 0 0 0\r\n"), *f).ok());
  // A missing file reports found false with no error text, and the set is left as it was.
  const TEngReadStatus status = ReadEngine(dir_ / "missing.eng", *f);
  EXPECT_FALSE(status.found);
  EXPECT_TRUE(status.error.empty());
  EXPECT_EQ(f->Name, "Kept");
  EXPECT_EQ(f->Param[0][0], 100);
}

TEST_F(EngFileTest, MalformedLinesStopTheReadingWithTheirLineNumber) {
  struct Case {
    const char* line;  // the third line of the file
    const char* error_part;
  };
  const std::string params64 = [] {
    std::string text;
    for (int i = 0; i < 62; ++i) text += ".1 1 1 1\r\n";
    return text;
  }();
  const Case cases[] = {
      {"00G1 0 0 1 1 1 1", "bad mask"},
      {"0x1 0 0 1 1 1 1", "bad mask"},
      {"10000000000000000 0 0 1 1 1 1", "bad mask"},  // 17 digits
      {"1 0 0 1 1 1", "3 masks and 4 values"},
      {"1 0 0 1 1 1 1 1", "3 masks and 4 values"},
      {"1 0 0 1 1 1 2147483648", "bad pattern value"},
      {"1 0 0 1 +-1 1 1", "bad pattern value"},
      {".1 1 1 1x", "bad parameter value"},
      {".1 1 1 32768", "bad parameter value"},
      {".1 1 1", "4 values"},
      {".", "4 values"},
      {"", "empty line"},
      {"   ", "empty line"},
  };
  for (const Case& c : cases) {
    auto f = std::make_unique<TEvalFuncNew>();
    const fs::path path =
        Write("bad.eng", std::string("Bad\r\n1 0 0 7 7 7 7\r\n.100 100 100 100\r\n") + c.line +
                             "\r\n2 0 0 9 9 9 9\r\n");
    const TEngReadStatus status = ReadEngine(path, *f);
    EXPECT_TRUE(status.found);
    EXPECT_EQ(status.error_line, 4) << c.line;
    EXPECT_NE(status.error.find(c.error_part), std::string::npos) << c.line << ": " << status.error;
    // Read up to the error: the lines before it are in force, the ones after are not.
    EXPECT_EQ(f->WhiteFields[0][0], 7) << c.line;
    EXPECT_EQ(f->Param[0][0], 100) << c.line;
    EXPECT_EQ(f->WhiteFields[0][1], 0) << c.line;
  }

  // A 65th parameter line.
  auto f = std::make_unique<TEvalFuncNew>();
  const TEngReadStatus status = ReadEngine(
      Write("many.eng", "Many\r\n.5 5 5 5\r\n.6 6 6 6\r\n" + params64 + ".7 7 7 7\r\n"), *f);
  EXPECT_EQ(status.error_line, 66);
  EXPECT_NE(status.error.find("more than 64"), std::string::npos) << status.error;
  EXPECT_EQ(f->Param[0][1], 6);
  EXPECT_EQ(f->Param[0][63], 1);
}

TEST_F(EngFileTest, DamagedFilesAreReadUpToTheDamage) {
  // Random bytes written over a valid file, and cuts of it: every read ends
  // cleanly, either complete or with an error on a line of the file.
  auto f = std::make_unique<TEvalFuncNew>();
  f->Name = "Damaged";
  f->Patt = {TPattern{{0x41, 0x8000, 0x2}, {5, -6, 0, 7}}, TPattern{{0x1, 0, 0}, {1, 2, 3, 4}}};
  f->Param[0][0] = 100;
  const std::string good = EngineFileText(*f);
  std::mt19937_64 gen(11);
  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL in the string, so NUL and 0xff bytes are part of the
  // noise.
  const std::string noise = " ;.-+0123456789ABCDEFabcdefxyz\r\n\t\0\xff"s;
  for (int trial = 0; trial < 300; ++trial) {
    std::string text = good;
    // Each trial overwrites 1 to 8 random bytes, and every third trial also cuts the text at a
    // random length.
    for (int i = 0; i < 1 + trial % 8; ++i) text[gen() % text.size()] = noise[gen() % noise.size()];
    if (trial % 3 == 0) text.resize(gen() % text.size());
    const fs::path path = Write("damaged.eng", text);
    const TEngReadStatus status = ReadEngine(path, *f);
    ASSERT_TRUE(status.found);
    if (status.ok()) continue;
    const auto lines = std::count(text.begin(), text.end(), '\n') + 1;
    EXPECT_GE(status.error_line, 2) << text;
    EXPECT_LE(status.error_line, lines) << text;
  }
}

TEST_F(EngFileTest, FailedWriteLeavesNoFileBehind) {
  auto f = std::make_unique<TEvalFuncNew>();
  f->Name = "x";
  // The write fails and creates no folder along the way.
  EXPECT_FALSE(WriteEngine(dir_ / "no such folder" / "x.eng", *f));
  EXPECT_FALSE(fs::exists(dir_ / "no such folder"));

  // Replacing a file: the old one stays until the new one is complete.
  const fs::path path = Write("keep.eng", "Old\r\n");
  // A folder named like the temporary file blocks the write, and the old content must stay in
  // place. This shows that the write goes through path + ".tmp".
  fs::create_directory(dir_ / "keep.eng.tmp");  // the temporary file cannot be created
  EXPECT_FALSE(WriteEngine(path, *f));
  EXPECT_EQ(Read(path), "Old\r\n");
}

TEST_F(EngFileTest, FolderInsteadOfFileIsAnError) {
  auto f = std::make_unique<TEvalFuncNew>();
  f->Name = "Kept";
  // A folder counts as found but is not readable, and the set must stay unchanged.
  const TEngReadStatus status = ReadEngine(dir_, *f);
  EXPECT_TRUE(status.found);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(f->Name, "Kept");
}

TEST_F(EngFileTest, TypeSettingsFallBackToTheDefaultFile) {
  // The loader looks in <dir>/EvalFunc/<type name>/, and the default file is named after the type.
  fs::create_directories(dir_ / "EvalFunc" / "Russian");
  Write("EvalFunc/Russian/Russian.eng", "Default set\r\n");
  Write("EvalFunc/Russian/tuned.eng", "Tuned set\r\n");
  auto params = std::make_unique<TEngineParams>();
  DefaultEngineParams(kRussian, *params);
  EXPECT_EQ(params->EngineName, "Russian.eng");
  EXPECT_EQ(params->Engine, kSearch2);  // trained weights made generation 2 the default

  params->EngineName = "tuned.eng";
  EXPECT_TRUE(LoadEvalFunc(dir_, kRussian, *params).ok());
  EXPECT_EQ(params->EvalFunc.Name, "Tuned set");
  params->EngineName = "missing.eng";
  // A missing file is still ok: the loader falls back to the type's default and rewrites
  // EngineName to that default.
  EXPECT_TRUE(LoadEvalFunc(dir_, kRussian, *params).ok());
  EXPECT_EQ(params->EngineName, "Russian.eng");
  EXPECT_EQ(params->EvalFunc.Name, "Default set");

  // The search reads its own copy: reloading the type's set leaves it alone.
  auto eval_params = std::make_unique<TEvalFuncNew>();
  // SelectEvalParams gives the search a separate copy, so reloading afterwards must not change it.
  SelectEvalParams(*params, *eval_params);
  params->EngineName = "tuned.eng";
  LoadEvalFunc(dir_, kRussian, *params);
  EXPECT_EQ(eval_params->Name, "Default set");

  DefaultEngineParams(kFrisian, *params);
  EXPECT_EQ(params->Engine, kBoardSearch);
}

}  // namespace
}  // namespace kelvra
