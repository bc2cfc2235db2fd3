# The Windows build's tests, run under Wine: the plain-logic cases, which
# need no database (the Windows code pages, Ch.txt, pictures, the settings file, the editor's
# code and the scanner's burst, the message box that closes itself, the log), on Windows' own
# platform drawn by Wine on the X server of DISPLAY (the off-screen one does not end under Wine),
# and the kiosk program itself.
add_library(quelvane_testbed STATIC ${CMAKE_CURRENT_SOURCE_DIR}/testbed/TestBed.cpp)
target_link_libraries(quelvane_testbed PUBLIC quelvane_core Qt6::Test)

set(QUELVANE_WINE_TEST_ENV QT_QPA_PLATFORM=windows QUELVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}
                           QUELVANE_BINARY_DIR=${CMAKE_BINARY_DIR})

# quelvane_wine_test(<name> [CASES <function>...])
function(quelvane_wine_test name)
  cmake_parse_arguments(ARG "" "" "CASES" ${ARGN})
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE quelvane_testbed)
  add_test(NAME ${name} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine-qtest.sh $<TARGET_FILE:${name}> ${ARG_CASES})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${QUELVANE_WINE_TEST_ENV}" TIMEOUT 300)
endfunction()

quelvane_wine_test(tst_chtxt)
quelvane_wine_test(tst_settings)
quelvane_wine_test(tst_pictures)
quelvane_wine_test(tst_pin CASES locksAfterThreeWrongCodes tellsAScanFromAHand closesWhenLeftAlone)
quelvane_wine_test(tst_errors CASES endsTheTextWithAFullStop reportsWhatEscapesAHandler closesTheBoxByItself
                                    handsAScanTypedIntoTheBoxOn capsTheLogFile)

# The program: its commands, its window, the splash, the guard's hand-over, the log.
add_test(NAME wine_kiosk COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine-kiosk.sh $<TARGET_FILE:quelvane>)
set_tests_properties(wine_kiosk PROPERTIES TIMEOUT 600 RUN_SERIAL ON)

# The installer scripts/windows-build.sh packs: installed silently, run from its folder alone,
# uninstalled keeping Ch.txt.
add_test(NAME wine_installer COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine-installer.sh
                                     ${CMAKE_BINARY_DIR}/quelvane-${PROJECT_VERSION}-windows-x64.exe)
set_tests_properties(wine_installer PROPERTIES TIMEOUT 300 RUN_SERIAL ON)
