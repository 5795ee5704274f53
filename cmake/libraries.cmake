# The libraries the host and display layers stand on (SDL2, zlib, libpng, libtermkey), the
# reports' digests (OpenSSL's libcrypto) and XML (libxml2), and the built-in fonts.

# The window driver loads SDL when the first window opens (a headless run never does), so only
# its headers are needed here.
find_package(SDL2 REQUIRED)
if(TARGET SDL2::SDL2)
  target_include_directories(zirore_core PRIVATE
    $<TARGET_PROPERTY:SDL2::SDL2,INTERFACE_INCLUDE_DIRECTORIES>)
else()
  target_include_directories(zirore_core PRIVATE ${SDL2_INCLUDE_DIRS})
endif()
target_link_libraries(zirore_core PUBLIC ${CMAKE_DL_LIBS})

# GPT's CRC-32 is zlib's; screen snaps (and the tests' reader of them) are PNG files made by
# libpng; the terminal display decodes keys with libtermkey (over unibilium) and takes the
# colours from terminfo.
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZIRORE_TERM REQUIRED IMPORTED_TARGET termkey tinfo)

# The reports' file digests come from OpenSSL's libcrypto, linked from its static archive where
# the -dev package ships one (Debian's does), so that no run loads it. Their DFXML comes from
# libxml2's writer, which host/ loads when a document is first written (it brings ICU's 30 MB
# of tables with it); only its headers are needed here.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_library(ZIRORE_ARCHIVE_crypto NAMES libcrypto.a)
if(ZIRORE_ARCHIVE_crypto)
  target_include_directories(zirore_core PUBLIC ${OPENSSL_INCLUDE_DIR})
  target_link_libraries(zirore_core PUBLIC ${ZIRORE_ARCHIVE_crypto} ${CMAKE_DL_LIBS} Threads::Threads)
else()
  target_link_libraries(zirore_core PUBLIC OpenSSL::Crypto)
endif()
find_package(LibXml2 REQUIRED)
target_include_directories(zirore_core PRIVATE ${LIBXML2_INCLUDE_DIRS})
get_filename_component(real ${LIBXML2_LIBRARY} REALPATH)
get_filename_component(real ${real} NAME)
string(REGEX REPLACE "^(libxml2\\.so\\.[0-9]+).*$" "\\1" soname ${real})
target_compile_definitions(zirore_core PRIVATE ZIRORE_LIBXML2="${soname}")

# Disk images in containers (EnCase, qcow2, VMDK, VHD and VHDX) are read through Debian's libyal
# libraries, found by pkg-config; only host/ includes their headers. Each library carries its own
# copies of the same support libraries (libcdata, libbfio, ...) of another year and exports them,
# so linked side by side one library would call another's: host/ loads each when an image
# first needs it, apart from the others (as the window driver loads SDL), and a run of a raw
# image loads none.
pkg_check_modules(ZIRORE_CONTAINERS REQUIRED libewf libqcow libvmdk libvhdi libbfio)
target_include_directories(zirore_core PRIVATE ${ZIRORE_CONTAINERS_INCLUDE_DIRS})
foreach(name ewf qcow vmdk vhdi)
  find_library(ZIRORE_LIB${name}_PATH NAMES ${name} HINTS ${ZIRORE_CONTAINERS_LIBRARY_DIRS})
  if(NOT ZIRORE_LIB${name}_PATH)
    message(FATAL_ERROR "lib${name} not found: install Debian's lib${name}-dev")
  endif()
  # The run-time name (libewf.so.2) from the file the -dev link points to (libewf.so.2.0.0).
  get_filename_component(real ${ZIRORE_LIB${name}_PATH} REALPATH)
  get_filename_component(real ${real} NAME)
  string(REGEX REPLACE "^(lib${name}\\.so\\.[0-9]+).*$" "\\1" soname ${real})
  string(TOUPPER ${name} upper)
  target_compile_definitions(zirore_core PRIVATE ZIRORE_LIB${upper}="${soname}")
endforeach()

# Loading five shared libraries costs a short run about a millisecond, more than reading a whole
# FAT16 volume, and a headless run calls none of them. Where the -dev packages ship the static
# archives (Debian's do) they are linked in instead; elsewhere the shared libraries are used.
option(ZIRORE_STATIC_ARCHIVES "Link libpng, zlib, libtermkey, unibilium and terminfo statically" ON)
set(ZIRORE_ARCHIVE_NAMES png16 z termkey unibilium tinfo)
set(ZIRORE_ARCHIVES)
if(ZIRORE_STATIC_ARCHIVES)
  foreach(name ${ZIRORE_ARCHIVE_NAMES})
    find_library(ZIRORE_ARCHIVE_${name} NAMES lib${name}.a)
    if(ZIRORE_ARCHIVE_${name})
      list(APPEND ZIRORE_ARCHIVES ${ZIRORE_ARCHIVE_${name}})
    else()
      message(STATUS "lib${name}.a not found: linking the shared libraries")
      set(ZIRORE_ARCHIVES)
      break()
    endif()
  endforeach()
endif()
if(ZIRORE_ARCHIVES)
  target_include_directories(zirore_core PUBLIC ${ZLIB_INCLUDE_DIRS} ${PNG_INCLUDE_DIRS}
    ${ZIRORE_TERM_INCLUDE_DIRS})
  # libpng's gamma code takes floor and pow from the C library's libm.
  target_link_libraries(zirore_core PUBLIC ${ZIRORE_ARCHIVES} m)
else()
  target_link_libraries(zirore_core PUBLIC ZLIB::ZLIB PNG::PNG PkgConfig::ZIRORE_TERM)
endif()

include(cmake/fonts.cmake)
