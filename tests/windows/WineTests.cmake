# The Windows build's tests, run under Wine by the build's emulator: the plain-logic cases, which
# need no database (the Windows code pages, Ch.txt, pictures, the settings file, the editor's
# code and the scanner's burst, the message box that closes itself, the log), and the kiosk
# program itself on the X server of DISPLAY.
add_library(quelvane_testbed STATIC ${CMAKE_CURRENT_SOURCE_DIR}/testbed/TestBed.cpp)
target_link_libraries(quelvane_testbed PUBLIC quelvane_core Qt6::Test)

set(QUELVANE_WINE_TEST_ENV QT_QPA_PLATFORM=offscreen QUELVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}
                           QUELVANE_BINARY_DIR=${CMAKE_BINARY_DIR})

# quelvane_wine_test(<name> [CASES <function>...])
function(quelvane_wine_test name)
  cmake_parse_arguments(ARG "" "" "CASES" ${ARGN})
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE quelvane_testbed)
  add_test(NAME ${name} COMMAND ${name} ${ARG_CASES})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${QUELVANE_WINE_TEST_ENV}" TIMEOUT 300)
endfunction()

quelvane_wine_test(tst_chtxt)
quelvane_wine_test(tst_settings)
quelvane_wine_test(tst_pictures)
quelvane_wine_test(tst_pin CASES locksAfterThreeWrongCodes tellsAScanFromAHand closesWhenLeftAlone)
quelvane_wine_test(tst_errors CASES endsTheTextWithAFullStop reportsWhatEscapesAHandler closesTheBoxByItself
                                    handsAScanTypedIntoTheBoxOn capsTheLogFile)

# A screenshot of the whole Windows desktop, taken from inside Wine.
add_executable(grab_desktop ${CMAKE_CURRENT_SOURCE_DIR}/windows/grab_desktop.cpp)
target_link_libraries(grab_desktop PRIVATE Qt6::Gui)

# The program: its commands, its window, the splash, the guard's hand-over, the log.
add_test(NAME wine_kiosk COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine-kiosk.sh $<TARGET_FILE:quelvane>
                                 $<TARGET_FILE:grab_desktop>)
set_tests_properties(wine_kiosk PROPERTIES TIMEOUT 600 RUN_SERIAL ON)
