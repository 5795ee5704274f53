# The page: the program built for WebAssembly by Debian's emscripten, without its ports (they
# download their sources). The units that stand on Linux alone are left out; the canvas driver,
# the picture through the browser's canvas and one reader thread stand in for them. Included
# by CMakeLists.txt when the compiler is emscripten's.

file(GLOB_RECURSE ZIRORE_CORE_SOURCES CONFIGURE_DEPENDS
  host/*.cc image/*.cc fs/*.cc analysis/*.cc pc/*.cc display/*.cc map/*.cc report/*.cc screens/*.cc
  shell/*.cc)
list(REMOVE_ITEM ZIRORE_CORE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/shell/main.cc)
foreach(unit display/sdl_driver.cc display/term_driver.cc display/term_info.cc
    display/term_screen.cc display/display_choice.cc host/png_writer.cc host/processors.cc
    host/shared_library.cc host/kernel_copy.cc report/file_digests.cc)
  list(REMOVE_ITEM ZIRORE_CORE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${unit})
endforeach()

add_library(zirore_core STATIC ${ZIRORE_CORE_SOURCES})
target_include_directories(zirore_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zirore_core PRIVATE zirore_warnings)
target_compile_definitions(zirore_core PRIVATE ZIRORE_VERSION="${PROJECT_VERSION}"
  # The page has no shared libraries: an image in a container says that its library cannot be
  # loaded, as on a machine without it.
  ZIRORE_LIBEWF="libewf" ZIRORE_LIBQCOW="libqcow" ZIRORE_LIBVMDK="libvmdk" ZIRORE_LIBVHDI="libvhdi"
  # Nor holes: asked for the next data, the page's files answer that they do not know.
  SEEK_DATA=3)

# Header-only libraries and the few Linux constants the host layer names come from the build
# machine; each is given alone, so that its C library stays emscripten's.
set(ZIRORE_WEB_INCLUDE ${CMAKE_CURRENT_BINARY_DIR}/include)
file(MAKE_DIRECTORY ${ZIRORE_WEB_INCLUDE})
foreach(header nlohmann boost libewf.h libewf libqcow.h libqcow libvhdi.h libvhdi libvmdk.h
    libvmdk libbfio.h libbfio libxml2/libxml unicode)
  if(NOT EXISTS /usr/include/${header})
    message(FATAL_ERROR "/usr/include/${header} not found: install Debian's -dev package of it")
  endif()
  get_filename_component(link ${header} NAME)
  file(CREATE_LINK /usr/include/${header} ${ZIRORE_WEB_INCLUDE}/${link} SYMBOLIC)
endforeach()
target_include_directories(zirore_core SYSTEM PUBLIC ${ZIRORE_WEB_INCLUDE}
  ${CMAKE_CURRENT_SOURCE_DIR}/web/include)

include(cmake/fonts.cmake)

# The page, ready to serve from one folder: its own files beside the program.
set(ZIRORE_PAGE_DIR ${CMAKE_CURRENT_BINARY_DIR}/page)
add_executable(zirore shell/main.cc)
target_link_libraries(zirore PRIVATE zirore_core zirore_warnings)
set_target_properties(zirore PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${ZIRORE_PAGE_DIR}
  LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/library.js)
target_link_options(zirore PRIVATE -O3
  # One instance of the program for each run, made in the page's worker by createZirore.
  -sMODULARIZE=1 -sEXPORT_NAME=createZirore -sENVIRONMENT=worker -sINVOKE_RUN=0
  -sEXPORTED_FUNCTIONS=[_main,_malloc,_free]
  -sEXPORTED_RUNTIME_METHODS=[FS,ccall,stringToUTF8,lengthBytesUTF8]
  # A wait for a key puts the program's stack aside and gives the worker back to the browser
  # until the key comes; nothing else waits.
  -sASYNCIFY=1 "-sASYNCIFY_IMPORTS=[zirore_page_next_input,zirore_page_encode_png]"
  -sASYNCIFY_STACK_SIZE=262144
  # operator new calls the new-handler through a pointer, so every function that allocates
  # would be made ready to be put aside; it never waits, and without it a third fewer are
  # (the map's drawing among them) and the program is a fifth smaller.
  "-sASYNCIFY_REMOVE=[operator.new*]"
  # The picked image is a File read in place, a slice at a time, never copied whole.
  -lworkerfs.js -sFORCE_FILESYSTEM=1
  -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB
  --js-library ${CMAKE_CURRENT_SOURCE_DIR}/web/library.js)

set(ZIRORE_PAGE_FILES index.html page.js worker.js page.css)
set(ZIRORE_PAGE_OUTPUTS)
foreach(file ${ZIRORE_PAGE_FILES})
  add_custom_command(OUTPUT ${ZIRORE_PAGE_DIR}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/web/${file} ${ZIRORE_PAGE_DIR}/${file}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/${file}
    VERBATIM)
  list(APPEND ZIRORE_PAGE_OUTPUTS ${ZIRORE_PAGE_DIR}/${file})
endforeach()
add_custom_target(zirore_page ALL DEPENDS ${ZIRORE_PAGE_OUTPUTS} zirore)
