# SPDX-License-Identifier: GPL-2.0-or-later
# The audio libraries as link targets: zx_sndfile and zx_soxr. A program whose
# property ZX_STATIC_AUDIO is ON links them statically, when
# tools/static-audio.sh has built them (into ZX_STATIC_AUDIO_PREFIX) from the
# Debian versions installed now; everything else, and every program when they
# are missing or of other versions, links Debian's shared libraries. The
# headers are the installed ones either way: the same versions.
set(ZX_STATIC_AUDIO_PREFIX "${CMAKE_SOURCE_DIR}/build-static/prefix"
    CACHE PATH "Where tools/static-audio.sh installs the static audio libraries")

set(zx_static_audio OFF)
set(zx_prefix "${ZX_STATIC_AUDIO_PREFIX}")
set(zx_debian_static /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
set(zx_static_sndfile
    ${zx_prefix}/lib/libsndfile.a ${zx_prefix}/lib/libmpg123.a ${zx_prefix}/lib/libmp3lame.a
    ${zx_debian_static}/libFLAC.a ${zx_debian_static}/libvorbisenc.a ${zx_debian_static}/libvorbis.a
    ${zx_debian_static}/libopus.a ${zx_debian_static}/libogg.a)
set(zx_static_soxr ${zx_prefix}/lib/libsoxr.a)
if(EXISTS "${zx_prefix}/versions")
  # A rebuild of them (new Debian versions) configures the build again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${zx_prefix}/versions")
  file(READ "${zx_prefix}/versions" zx_built)
  string(STRIP "${zx_built}" zx_built)
  # The same list the script writes: source package=version of each library.
  execute_process(
    COMMAND dpkg-query -W "--showformat=\${source:Package}=\${source:Version} " libsndfile1 libsoxr0 libmpg123-0 libmp3lame0
    OUTPUT_VARIABLE zx_installed RESULT_VARIABLE zx_query OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(zx_missing "")
  foreach(lib IN LISTS zx_static_sndfile zx_static_soxr)
    if(NOT EXISTS "${lib}")
      list(APPEND zx_missing "${lib}")
    endif()
  endforeach()
  # dpkg-query gives them in its own order: compared as sets.
  foreach(list zx_built zx_installed)
    string(REPLACE " " ";" ${list} "${${list}}")
    list(SORT ${list})
  endforeach()
  if(NOT zx_query EQUAL 0 OR NOT zx_built STREQUAL zx_installed)
    message(WARNING "${zx_prefix} holds ${zx_built}, not the installed ${zx_installed}: the converter links the "
                    "shared audio libraries (run tools/static-audio.sh)")
  elseif(zx_missing)
    message(WARNING "static audio libraries missing (${zx_missing}): the converter links the shared ones")
  else()
    set(zx_static_audio ON)
  endif()
endif()

add_library(zx_sndfile INTERFACE)
add_library(zx_soxr INTERFACE)
if(zx_static_audio)
  message(STATUS "Static audio libraries for zummarix-convert: ${zx_prefix}")
  set(zx_static $<BOOL:$<TARGET_PROPERTY:ZX_STATIC_AUDIO>>)
  target_link_libraries(zx_sndfile INTERFACE "$<IF:${zx_static},${zx_static_sndfile};m,PkgConfig::SNDFILE>")
  target_link_libraries(zx_soxr INTERFACE "$<IF:${zx_static},${zx_static_soxr};m,PkgConfig::SOXR>")
  target_include_directories(zx_sndfile INTERFACE ${SNDFILE_INCLUDE_DIRS})
  target_include_directories(zx_soxr INTERFACE ${SOXR_INCLUDE_DIRS})
else()
  target_link_libraries(zx_sndfile INTERFACE PkgConfig::SNDFILE)
  target_link_libraries(zx_soxr INTERFACE PkgConfig::SOXR)
endif()
