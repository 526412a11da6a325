# SPDX-License-Identifier: GPL-2.0-or-later
# The program's translated texts: each catalogue of po/ checked by msgfmt and
# turned by tools/make_texts.py into a table in the program's code page, in
# the build folder. A translation that does not fit its place stops the build
# there, naming the text (po/README.md).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(ZX_MSGFMT msgfmt REQUIRED)
set(ZX_TEXT_TABLES ${CMAKE_BINARY_DIR}/generated/texttables.cpp)
add_custom_command(OUTPUT ${ZX_TEXT_TABLES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${ZX_MSGFMT} --check -o /dev/null ${ZX_TOP}/po/en.po
  COMMAND ${Python3_EXECUTABLE} ${ZX_TOP}/tools/make_texts.py ${ZX_TOP}/po/zummarix.pot ${ZX_TOP}/po/en.po
          englishTexts ${ZX_TEXT_TABLES}
  DEPENDS ${ZX_TOP}/po/zummarix.pot ${ZX_TOP}/po/en.po ${ZX_TOP}/tools/make_texts.py
          ${ZX_TOP}/program/dos/dostext.cpp ${ZX_TOP}/program/dos/font8x8.cpp ${ZX_TOP}/program/dos/strokefont.cpp
  COMMENT "Checking the catalogues and making the program's text tables"
  VERBATIM)
list(APPEND ZX_PROGRAM_SOURCES ${ZX_TEXT_TABLES})
