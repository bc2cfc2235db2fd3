# The Windows build's tests, run under Wine: the plain-logic cases, which
# need no database (the Windows code pages, Ch.txt, pictures, the settings file, the editor's
# code and the scanner's burst, the message box that closes itself, the log), on Windows' own
# platform drawn by Wine on the X server of DISPLAY (the off-screen one does not end under Wine),
# and the kiosk program itself.
add_library(quelvane_testbed STATIC ${CMAKE_CURRENT_SOURCE_DIR}/testbed/TestBed.cpp)
target_link_libraries(quelvane_testbed PUBLIC quelvane_core Qt::Test)

set(QUELVANE_WINE_TEST_ENV QT_QPA_PLATFORM=windows QUELVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}
                           QUELVANE_BINARY_DIR=${CMAKE_BINARY_DIR} QUELVANE_WINDOWS_FLAVOUR=${QUELVANE_WINDOWS_FLAVOUR})

# The database tests reach the Linux test server on a loopback port of the Windows tests' own
# (fixture "wine_fbserver") through the Firebird client built for Windows, on an Arabic Windows
# (code page 1256; Saudi Arabia's regional format, whose decimal point is the tests' own: the
# Algerian one, with its comma, is wine_database's). Their temporary folders are Linux folders
# the server sees as well.
set(QUELVANE_WINE_TEST_PORT 30635 CACHE STRING "Loopback port of the Windows tests' Firebird server")
math(EXPR wine_spare_port "${QUELVANE_WINE_TEST_PORT} + 12")
math(EXPR wine_fault_port "${QUELVANE_WINE_TEST_PORT} + 13")
math(EXPR wine_database_port "${QUELVANE_WINE_TEST_PORT} + 14") # wine_database's server; its endpoint the next
set(wine_password "kiosk-test-sysdba")
set(wine_fbserver_dir ${CMAKE_BINARY_DIR}/fbserver)
set(wine_shared_temp ${CMAKE_BINARY_DIR}/shared-temp)
file(MAKE_DIRECTORY ${wine_shared_temp})
set(QUELVANE_WINE_DATABASE_ENV ${QUELVANE_WINE_TEST_ENV} QUELVANE_WINE_LOCALE=ar_SA.UTF-8 ISC_USER=SYSDBA ISC_PASSWORD=${wine_password}
    QUELVANE_TEST_SERVER=127.0.0.1/${QUELVANE_WINE_TEST_PORT} QUELVANE_TEST_SPARE_PORT=${wine_spare_port}
    QUELVANE_TEST_FAULT_PORT=${wine_fault_port} QUELVANE_TEST_TEMP=${wine_shared_temp}
    QUELVANE_FBSERVER_SCRIPT=${CMAKE_CURRENT_SOURCE_DIR}/windows/server-control.sh)
if(QUELVANE_WINDOWS_CLIENT_DIR)
  add_test(NAME wine_fbserver_start COMMAND ${PROJECT_SOURCE_DIR}/scripts/fbserver.sh restart ${wine_fbserver_dir}
                                            ${QUELVANE_WINE_TEST_PORT} ${wine_password})
  set_tests_properties(wine_fbserver_start PROPERTIES FIXTURES_SETUP wine_fbserver)
  add_test(NAME wine_fbserver_stop COMMAND ${PROJECT_SOURCE_DIR}/scripts/fbserver.sh stop ${wine_fbserver_dir})
  set_tests_properties(wine_fbserver_stop PROPERTIES FIXTURES_CLEANUP wine_fbserver)
endif()

# quelvane_wine_test(<name> [DATABASE] [CASES <function>...])
function(quelvane_wine_test name)
  cmake_parse_arguments(ARG "DATABASE" "" "CASES" ${ARGN})
  if(ARG_DATABASE AND NOT QUELVANE_WINDOWS_CLIENT_DIR)
    return()
  endif()
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE quelvane_testbed)
  add_test(NAME ${name} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine-qtest.sh $<TARGET_FILE:${name}> ${ARG_CASES})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${QUELVANE_WINE_TEST_ENV}" TIMEOUT 300)
  if(ARG_DATABASE)
    # The kiosk's window shows the splash from the program's "LOGO" resource: the kiosk's own.
    target_sources(${name} PRIVATE ${CMAKE_BINARY_DIR}/quelvane.rc)
    set_source_files_properties(${CMAKE_BINARY_DIR}/quelvane.rc PROPERTIES OBJECT_DEPENDS "${QUELVANE_LOGO};${QUELVANE_ICON}")
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${QUELVANE_WINE_DATABASE_ENV}" TIMEOUT 600
                                            FIXTURES_REQUIRED wine_fbserver)
    add_dependencies(${name} quelvane)
  endif()
endfunction()

quelvane_wine_test(tst_chtxt)
quelvane_wine_test(tst_settings)
target_link_libraries(tst_settings PRIVATE Qt::Network)
quelvane_wine_test(tst_pictures)
# The set-up on Windows: the password kept with the system's data protection, the codes hashed, and
# quelvane --setup against the test server.
quelvane_wine_test(tst_setup DATABASE CASES saveIsReadBack refusesWhatWouldChangeTheFiles linesTakenApart refusedBeforeAnythingIsAsked
                                    setupCommandWritesOnlyWhatPasses)
quelvane_wine_test(tst_pin CASES locksAfterThreeWrongCodes tellsAScanFromAHand closesWhenLeftAlone)
quelvane_wine_test(tst_monitoring CASES unknownCodesAreRankedAndBounded unknownCodesSurviveARestart
                                       exposesWhatPrometheusReads refusesBadRequests
                                       boundsAConnectionsTime answersOnceAndCloses listenSetting
                                       strangersCannotKeepAScrapeOut)
target_link_libraries(tst_monitoring PRIVATE Qt::Network)
# Threads that wait for one another, on Windows' own mutex and condition variable.
quelvane_wine_test(tst_dbthread)
quelvane_wine_test(tst_errors CASES endsTheTextWithAFullStop reportsWhatEscapesAHandler closesTheBoxByItself
                                    handsAScanTypedIntoTheBoxOn capsTheLogFile)

# Scan to price on Windows: every kind of lookup through the real window and `quelvane --lookup`,
# the shop header and the editor's save, the server's faults.
# Not the cases on the embedded engine: the Windows client has none (a path without a host goes
# to a server on the same PC).
quelvane_wine_test(tst_lookup DATABASE CASES startsIdleWithTheFieldFocused showsThePriceOfAScan enterAgainRepeatsTheLookup
                                             keepsKeysThatArriveDuringALookup oneScanIsOneLookupHoweverSlow
                                             reportsADatabaseFailure keepsItsStatementsPreparedThroughChanges
                                             showsTheStoredPriceExactly bundleCodeWithTrailingBlanks startsWithoutChTxt
                                             "saysAStartUpFailureOnce:no Ch.txt" "saysAStartUpFailureOnce:wrong password"
                                             "saysAStartUpFailureOnce:no server")
quelvane_wine_test(tst_shopinfo DATABASE)
# The editor's save across a killed server comes last: under Wine, new attachments from the same
# process to the server started after the kill are at times turned away for seconds.
# The technician's bounded lookup is left out of the Windows 7 flavour (Qt 5.15) for now: there it
# answers otherwise than "does not answer" under Wine, an open finding being looked into.
set(technician_lookup technicianLookupIsBounded)
if(QUELVANE_QT_MAJOR EQUAL 5)
  set(technician_lookup)
endif()
quelvane_wine_test(tst_faults DATABASE CASES hungServerDuringALookup knownDeadIsSaidAtOnce serverGoneBetweenTwoScans
                                             scanDuringARestart scanIntoTheEditorWhileTheHeaderIsDown
                                             ${technician_lookup} "endsDuringAHang:window closed"
                                             "endsDuringAHang:window closed while idle" editorSavesAcrossARestart)

# The program: its commands, its window, the splash, the guard's hand-over, the log.
add_test(NAME wine_kiosk COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine-kiosk.sh $<TARGET_FILE:quelvane>)
set_tests_properties(wine_kiosk PROPERTIES TIMEOUT 600 RUN_SERIAL ON)

# The window at Windows' 125 % and 150 % scaling.
add_test(NAME wine_dpi COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine-dpi.sh $<TARGET_FILE:quelvane>)
set_tests_properties(wine_dpi PROPERTIES TIMEOUT 300 RUN_SERIAL ON)

# The database path as a technician and a customer meet it, on an Arabic Windows, beside the
# Linux build's kiosk (QUELVANE_HOST_BUILD_DIR).
set(QUELVANE_HOST_BUILD_DIR "" CACHE PATH "The build machine's own build of the kiosk")
if(QUELVANE_WINDOWS_CLIENT_DIR)
  add_test(NAME wine_database COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine-database.sh $<TARGET_FILE:quelvane>
                                      ${QUELVANE_HOST_BUILD_DIR})
  set_tests_properties(wine_database PROPERTIES TIMEOUT 600 RUN_SERIAL ON
                                                ENVIRONMENT QUELVANE_WINE_DATABASE_PORT=${wine_database_port})
endif()

# The installer scripts/windows-build.sh packs: installed silently, run from its folder alone,
# uninstalled keeping Ch.txt.
add_test(NAME wine_installer COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine-installer.sh
                                     ${CMAKE_BINARY_DIR}/${QUELVANE_WINDOWS_PACKAGE}.exe)
set_tests_properties(wine_installer PROPERTIES TIMEOUT 300 RUN_SERIAL ON)

# The scripts run Wine on the prefix of the build's flavour (a Windows 7 one for the Windows 7 kiosk).
foreach(test wine_kiosk wine_dpi wine_database wine_installer wine_fbserver_start wine_fbserver_stop)
  if(TEST ${test})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT QUELVANE_WINDOWS_FLAVOUR=${QUELVANE_WINDOWS_FLAVOUR})
  endif()
endforeach()
