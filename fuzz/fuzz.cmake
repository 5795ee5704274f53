# The volume fuzzer (libFuzzer, clang only) and the generator of its starting inputs. Everything
# of the build is instrumented for coverage and built with the address and undefined-behaviour
# sanitizers, so that the fuzzer sees into the whole program.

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

add_executable(make_fuzz_seeds
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/make_seeds.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seed_volumes.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/volume_input.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/fat_image.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/fat32_image.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/sample_disk.cc)
target_include_directories(make_fuzz_seeds PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(make_fuzz_seeds PRIVATE zirore_core zirore_warnings)
