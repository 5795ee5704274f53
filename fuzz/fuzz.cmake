# The fuzz targets (libFuzzer, clang only) and the generator of their starting inputs: the volume
# fuzzer over the whole program, and one target a parser (fuzz/targets.def). Everything of the
# build is instrumented for coverage and built with the address and undefined-behaviour
# sanitizers, so that the fuzzers see into the whole program.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ZIRORE_FUZZ needs clang (CXX=clang++-14), not ${CMAKE_CXX_COMPILER_ID}")
endif()

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
  -fno-sanitize-recover=all -g)
add_link_options(-fsanitize=address,undefined)

set(ZIRORE_FUZZ_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/volume_input.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/volume_walk.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/report_walk.cc)

add_executable(volume_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/volume_fuzz.cc ${ZIRORE_FUZZ_SOURCES})
target_include_directories(volume_fuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(volume_fuzz PRIVATE zirore_core zirore_warnings nlohmann_json::nlohmann_json)
target_link_options(volume_fuzz PRIVATE -fsanitize=fuzzer)

# What the parser targets share: their checks and seeds, the fixtures the seeds are made of.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/targets.def ZIRORE_FUZZ_TARGET_LINES
  REGEX "^ZIRORE_FUZZ_TARGET\\(")
set(ZIRORE_FUZZ_TARGETS)
foreach(line ${ZIRORE_FUZZ_TARGET_LINES})
  string(REGEX REPLACE "^ZIRORE_FUZZ_TARGET\\(([a-z0-9_]+)\\).*" "\\1" name "${line}")
  list(APPEND ZIRORE_FUZZ_TARGETS ${name})
endforeach()
set(ZIRORE_FUZZ_TARGET_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/target_support.cc)
foreach(name ${ZIRORE_FUZZ_TARGETS})
  list(APPEND ZIRORE_FUZZ_TARGET_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}_target.cc)
endforeach()
add_library(zirore_fuzz_targets STATIC ${ZIRORE_FUZZ_TARGET_SOURCES}
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/volume_input.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/fat_image.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/fat32_image.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/sample_disk.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/small_exfat.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/utf8_text.cc)
target_include_directories(zirore_fuzz_targets PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zirore_fuzz_targets PUBLIC zirore_core PRIVATE zirore_warnings)

foreach(name ${ZIRORE_FUZZ_TARGETS})
  add_executable(${name}_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/target_main.cc)
  target_compile_definitions(${name}_fuzz PRIVATE ZIRORE_FUZZ_CHECK=${name}Problems)
  target_link_libraries(${name}_fuzz PRIVATE zirore_fuzz_targets zirore_warnings)
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
endforeach()

add_executable(make_fuzz_seeds
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/make_seeds.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seed_volumes.cc)
target_link_libraries(make_fuzz_seeds PRIVATE zirore_fuzz_targets zirore_warnings)
