find_package(GTest REQUIRED)
include(GoogleTest)

# The fixture library lays out FAT12 and FAT16 volumes byte for byte.
file(GLOB ZIRORE_FIXTURE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/*.cc)
list(FILTER ZIRORE_FIXTURE_SOURCES EXCLUDE REGEX "_(test|main)\\.cc$")
if(ZIRORE_FIXTURE_SOURCES)
  add_library(zirore_fixtures STATIC ${ZIRORE_FIXTURE_SOURCES})
  target_include_directories(zirore_fixtures PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(zirore_fixtures PUBLIC zirore_core PRIVATE zirore_warnings)
  # The FAT32 volumes that make_fat32.sh makes are kept in the build tree between runs.
  target_compile_definitions(zirore_fixtures PRIVATE
    ZIRORE_FIXTURE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures"
    ZIRORE_FAT32_VOLUME_CACHE="${CMAKE_CURRENT_BINARY_DIR}/fat32_volumes"
    ZIRORE_EXFAT_VOLUME_CACHE="${CMAKE_CURRENT_BINARY_DIR}/exfat_volumes"
    ZIRORE_EXFAT_SAMPLES="${CMAKE_CURRENT_SOURCE_DIR}/../shared/samples/exfat")
endif()

file(GLOB_RECURSE ZIRORE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cc)
# Helpers of the whole-program tests (picture reader, program runner) beside their tests.
file(GLOB ZIRORE_E2E_HELPERS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/*.cc)
file(GLOB ZIRORE_FS_TEST_HELPERS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fs/*.cc)
list(APPEND ZIRORE_E2E_HELPERS ${ZIRORE_FS_TEST_HELPERS})
list(FILTER ZIRORE_E2E_HELPERS EXCLUDE REGEX "_test\\.cc$")
# The volume fuzzer's decoding, walk and seeds, and the parser targets' checks and seeds, so
# that their corpora are replayed by the tests.
file(GLOB ZIRORE_FUZZ_TARGET_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_target.cc)
add_executable(zirore_tests ${ZIRORE_TEST_SOURCES} ${ZIRORE_E2E_HELPERS}
  fuzz/volume_input.cc fuzz/volume_walk.cc fuzz/seed_volumes.cc fuzz/target_support.cc
  ${ZIRORE_FUZZ_TARGET_SOURCES})
target_link_libraries(zirore_tests PRIVATE zirore_core GTest::gtest GTest::gtest_main zirore_warnings)
# The tests parse XML with libxml2, which the program itself loads only when it writes DFXML.
target_link_libraries(zirore_tests PRIVATE LibXml2::LibXml2)
if(TARGET zirore_fixtures)
  target_link_libraries(zirore_tests PRIVATE zirore_fixtures)
endif()
target_compile_definitions(zirore_tests PRIVATE
  ZIRORE_BINARY="$<TARGET_FILE:zirore>"
  ZIRORE_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
  ZIRORE_TEST_VERSION="${PROJECT_VERSION}")
add_dependencies(zirore_tests zirore)
if(TARGET sample_disk)
  add_dependencies(zirore_tests sample_disk)
endif()
gtest_discover_tests(zirore_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300)
# Tests that take seconds (the tools read whole volumes, or the program opens the 32 M-cluster
# one) carry the label `heavy`, so that `ctest -LE heavy` is a quick run. The whole program on
# the 32 M-cluster volume takes seconds in release but a minute under the sanitizers: labelled
# `slow_under_asan` too, so that the asan preset leaves it out (ctest --test-dir build/asan -L
# slow_under_asan runs it there). The discovered tests exist only once ctest has read the
# discovery's file, so the labels are set by a file ctest reads after that one.
set(ZIRORE_HEAVY_TESTS
  Fat32VolumeTest/SoundFat32Volume.DecodingToolsAndCoreAgree/small
  Fat32VolumeTest/SoundFat32Volume.DecodingToolsAndCoreAgree/card4k
  Fat32VolumeTest/SoundFat32Volume.DecodingToolsAndCoreAgree/mirror
  Fat32VolumeTest/SoundFat32Volume.DecodingToolsAndCoreAgree/card
  Fat32VolumesTest.TskOwnerOfASectorIsTheFileWhoseClustersHoldIt
  PeerAnswersTest.QueryAnswersAreTskOwners
  PeerAnswersTest.LShowsWhatFsckReclaims
  PeerAnswersTest.Fat32BlocksAreTheIndependentDecoding
  PeerAnswersTest.Fat32InformationScreenIsMinfos
  OldDosTest.Fat32DriveIsInvalidUnderDos330
  ExfatVolumesTest/ExfatVolume.AnswersAgreeWithTheSleuthKit/card4k
  ExfatVolumesTest/ExfatVolume.AnswersAgreeWithTheSleuthKit/card32k
  ExfatVolumesTest/ExfatVolume.AnswersAgreeWithTheSleuthKit/stick512)
set(ZIRORE_HUGE_TESTS
  HugeVolumeTest.OpensAtTheStartKScrollsAndZooms
  HugeVolumeTest.EnterOnABlockAnswersItsRangeAndACluster)
set(ZIRORE_TEST_LABELS_FILE ${CMAKE_CURRENT_BINARY_DIR}/zirore_test_labels.cmake)
string(JOIN " " ZIRORE_HEAVY_NAMES ${ZIRORE_HEAVY_TESTS})
string(JOIN " " ZIRORE_HUGE_NAMES ${ZIRORE_HUGE_TESTS})
file(WRITE ${ZIRORE_TEST_LABELS_FILE}
  "set_tests_properties(${ZIRORE_HEAVY_NAMES} PROPERTIES LABELS heavy)\n"
  "set_tests_properties(${ZIRORE_HUGE_NAMES} PROPERTIES LABELS \"heavy;huge;slow_under_asan\")\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${ZIRORE_TEST_LABELS_FILE})

# Whole-program tests driven by shell scripts (real images, the window under Xvfb).
file(GLOB ZIRORE_SCRIPT_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/scripts/*_test.sh)
foreach(script ${ZIRORE_SCRIPT_TESTS})
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME script.${name} COMMAND bash ${script} $<TARGET_FILE:zirore> ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(script.${name} PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
  if(name MATCHES "^(report_oracle|hash_oracle|install|term_display|golden)_test$")
    set_tests_properties(script.${name} PROPERTIES LABELS heavy)
  endif()
endforeach()

# The volumes of the golden snaps (tests/golden/), written as image files for the program.
add_executable(zirore_golden_volumes tests/golden/write_volumes.cc tests/e2e/test_volumes.cc
  tests/e2e/map_picture.cc fuzz/volume_input.cc fuzz/seed_volumes.cc)
target_link_libraries(zirore_golden_volumes PRIVATE zirore_core zirore_fixtures zirore_warnings)
add_dependencies(zirore_tests zirore_golden_volumes)

# The exFAT test volumes, made for the oracle scripts beside the program.
add_executable(zirore_exfat_volume tests/fixtures/exfat_volume_main.cc)
target_link_libraries(zirore_exfat_volume PRIVATE zirore_fixtures zirore_warnings)
add_dependencies(zirore_tests zirore_exfat_volume)

# The page in headless Chromium (tests/web/): the map's pixels, the downloads and the memory,
# against this build's program. They need the page built (scripts/setup.sh web, or the test
# command) in ZIRORE_WEB_PAGE, and are skipped without it.
set(ZIRORE_WEB_PAGE ${CMAKE_CURRENT_SOURCE_DIR}/build/web/page CACHE PATH
  "The built page that the page's tests open")
file(GLOB ZIRORE_WEB_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/web/*_test.py)
foreach(script ${ZIRORE_WEB_TESTS})
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME web.${name} COMMAND python3 ${script} --zirore $<TARGET_FILE:zirore>
    --page ${ZIRORE_WEB_PAGE} --work ${CMAKE_CURRENT_BINARY_DIR}/web_volumes)
  # The page is the same whichever build runs them: the sanitizers' build leaves them out.
  set_tests_properties(web.${name} PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77
    LABELS "web;heavy;slow_under_asan" ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
endforeach()
