# The sample disk that the README's run command opens, laid out by the project's own fixture
# code at build time.
add_executable(make_sample_disk
  ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_sample_disk.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/fat_image.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/sample_disk.cc)
target_include_directories(make_sample_disk PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(make_sample_disk PRIVATE zirore_warnings)

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/sample.img
  COMMAND make_sample_disk ${CMAKE_BINARY_DIR}/sample.img
  DEPENDS make_sample_disk
  COMMENT "Laying out the sample disk sample.img")
add_custom_target(sample_disk ALL DEPENDS ${CMAKE_BINARY_DIR}/sample.img)
