# The built-in fonts, made at build time from Debian's console fonts; used by the program and
# by the page.

# The fonts come from Debian's console-data. The 8 x 8 glyphs are the top rows of the 8 x 9 font
# (its ninth row only extends line drawing), with an 8 x 8 Latin font behind it for anything missing.
set(ZIRORE_CONSOLE_FONTS /usr/share/consolefonts CACHE PATH "Directory of the PSF console fonts")
set(ZIRORE_FONTS_8X8 default8x9 lat1-08)
set(ZIRORE_FONTS_8X16 default8x16)
foreach(font ${ZIRORE_FONTS_8X8} ${ZIRORE_FONTS_8X16})
  if(NOT EXISTS ${ZIRORE_CONSOLE_FONTS}/${font}.psf.gz)
    message(FATAL_ERROR "Console font ${ZIRORE_CONSOLE_FONTS}/${font}.psf.gz not found: "
      "install Debian's console-data package (DEBIAN_FRONTEND=noninteractive apt-get install console-data)")
  endif()
endforeach()

add_executable(zirore_fontgen tools/fontgen/fontgen.cc fs/cp437.cc)
if(EMSCRIPTEN)
  # The page's build runs its font tool under node, which reads the fonts from the disk
  # (the WebAssembly inside the script: node 18 on has a fetch that takes no file path).
  target_link_options(zirore_fontgen PRIVATE -sNODERAWFS=1 -sSINGLE_FILE=1 -sENVIRONMENT=node)
endif()
target_include_directories(zirore_fontgen PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zirore_fontgen PRIVATE zirore_warnings)

set(ZIRORE_FONT_DIR ${CMAKE_CURRENT_BINARY_DIR}/fonts)
file(MAKE_DIRECTORY ${ZIRORE_FONT_DIR})

# Unpacks name.psf.gz into the build tree and appends the result to the list `out_var`.
function(zirore_unpack_font name out_var)
  set(input ${ZIRORE_CONSOLE_FONTS}/${name}.psf.gz)
  set(output ${ZIRORE_FONT_DIR}/${name}.psf)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -dc '${input}' > '${output}'"
    DEPENDS ${input}
    COMMENT "Unpacking console font ${name}"
    VERBATIM)
  set(${out_var} ${${out_var}} ${output} PARENT_SCOPE)
endfunction()

set(ZIRORE_PSF_8X8)
foreach(font ${ZIRORE_FONTS_8X8})
  zirore_unpack_font(${font} ZIRORE_PSF_8X8)
endforeach()
set(ZIRORE_PSF_8X16)
foreach(font ${ZIRORE_FONTS_8X16})
  zirore_unpack_font(${font} ZIRORE_PSF_8X16)
endforeach()

add_custom_command(OUTPUT ${ZIRORE_FONT_DIR}/font8x8.cc
  COMMAND zirore_fontgen ${ZIRORE_FONT_DIR}/font8x8.cc kFont8x8 8 ${ZIRORE_PSF_8X8}
  DEPENDS zirore_fontgen ${ZIRORE_PSF_8X8}
  COMMENT "Making the built-in 8 x 8 font"
  VERBATIM)
add_custom_command(OUTPUT ${ZIRORE_FONT_DIR}/font8x16.cc
  COMMAND zirore_fontgen ${ZIRORE_FONT_DIR}/font8x16.cc kFont8x16 16 ${ZIRORE_PSF_8X16}
  DEPENDS zirore_fontgen ${ZIRORE_PSF_8X16}
  COMMENT "Making the built-in 8 x 16 font"
  VERBATIM)
target_sources(zirore_core PRIVATE ${ZIRORE_FONT_DIR}/font8x8.cc ${ZIRORE_FONT_DIR}/font8x16.cc)
