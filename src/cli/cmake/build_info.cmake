# Writes the build's commit into OUT, touching the file only when the text
# changes, so a new commit recompiles and relinks this one small file only.
execute_process(
  COMMAND git -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
  OUTPUT_VARIABLE commit
  OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET
  RESULT_VARIABLE failed)
if(failed OR commit STREQUAL "")
  set(commit "unknown")
endif()
execute_process(
  COMMAND git -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
  OUTPUT_VARIABLE changes
  ERROR_QUIET
  RESULT_VARIABLE status_failed)
if(NOT failed AND NOT status_failed AND NOT changes STREQUAL "")
  string(APPEND commit "-modified")
endif()
set(text "// Generated at build time.\n#include \"cli/build_info.h\"\n\nnamespace kelvra::cli {\nconst char* const kVersion = \"${VERSION}\";\nconst char* const kBuildCommit = \"${commit}\";\n}  // namespace kelvra::cli\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
