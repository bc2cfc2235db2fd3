# The Windows kiosk as a folder that runs where it is put (what Qt's deployment tool would gather:
# Qt's DLLs, the platform, style and picture plugins, Qt's translations, the MinGW runtime), packed
# by CPack as a zip and as an NSIS installer. Everything lands in one folder, the shortcuts' "Start
# in" folder, where the technician puts Ch.txt.

set(QUELVANE_WINDOWS_DIR .)
install(TARGETS quelvane quelvane-demo-db RUNTIME DESTINATION ${QUELVANE_WINDOWS_DIR})
# The monitoring endpoint's HTTP server is compiled in: its licence goes with the program.
install(FILES ${QUELVANE_WINDOWS_HTTPLIB_DIR}/LICENSE DESTINATION ${QUELVANE_WINDOWS_DIR} RENAME cpp-httplib-LICENSE.txt)

# Qt: the libraries the kiosk links and the plugins Qt loads at run time.
get_target_property(qt_core_dll Qt${QUELVANE_QT_MAJOR}::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(qt_bin_dir ${qt_core_dll} DIRECTORY)
get_filename_component(qt_prefix ${qt_bin_dir} DIRECTORY)
foreach(module Core Gui Widgets Network)
  install(FILES ${qt_bin_dir}/Qt${QUELVANE_QT_MAJOR}${module}.dll DESTINATION ${QUELVANE_WINDOWS_DIR})
endforeach()
install(FILES ${qt_prefix}/plugins/platforms/qwindows.dll DESTINATION ${QUELVANE_WINDOWS_DIR}/platforms)
file(GLOB qt_styles ${qt_prefix}/plugins/styles/*.dll)
install(FILES ${qt_styles} DESTINATION ${QUELVANE_WINDOWS_DIR}/styles)
foreach(format gif ico jpeg)
  install(FILES ${qt_prefix}/plugins/imageformats/q${format}.dll DESTINATION ${QUELVANE_WINDOWS_DIR}/imageformats)
endforeach()

# Qt's own texts in the shop's languages: the same files as the Linux kiosk's (they do not depend on
# the system), from Debian's translations when the build machine has them.
foreach(language ar fr)
  if(EXISTS /usr/share/qt${QUELVANE_QT_MAJOR}/translations/qtbase_${language}.qm)
    install(FILES /usr/share/qt${QUELVANE_QT_MAJOR}/translations/qtbase_${language}.qm DESTINATION ${QUELVANE_WINDOWS_DIR}/translations)
  endif()
endforeach()

# The MinGW runtime Qt and the kiosk are built with.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE stdcxx_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
                OUTPUT_VARIABLE gcc_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
find_file(winpthread_dll libwinpthread-1.dll PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH REQUIRED)
install(FILES ${stdcxx_dll} ${gcc_dll} ${winpthread_dll} DESTINATION ${QUELVANE_WINDOWS_DIR})

# Without their symbols (the MinGW runtime alone carries 20 MB of them): a quarter of the size.
find_program(QUELVANE_MINGW_STRIP x86_64-w64-mingw32-strip REQUIRED)
install(CODE "
  file(GLOB_RECURSE binaries \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.exe\")
  foreach(binary IN LISTS binaries)
    execute_process(COMMAND ${QUELVANE_MINGW_STRIP} --strip-unneeded \"\${binary}\" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()")

# The Firebird client (scripts/windows-fbclient.sh builds it from Debian's source), with its
# licences and the zlib its wire compression loads: a technician installs nothing else.
if(QUELVANE_WINDOWS_CLIENT_DIR)
  file(GLOB client_files ${QUELVANE_WINDOWS_CLIENT_DIR}/*.dll ${QUELVANE_WINDOWS_CLIENT_DIR}/*.txt)
  install(FILES ${client_files} DESTINATION ${QUELVANE_WINDOWS_DIR})
endif()

install(FILES README.md DESTINATION ${QUELVANE_WINDOWS_DIR})
file(GLOB doc_pages ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${doc_pages} DESTINATION ${QUELVANE_WINDOWS_DIR}/docs)
install(FILES resources/windows/quelvane.env.txt DESTINATION ${QUELVANE_WINDOWS_DIR})

# The NSIS lines below are written out as they stand (quotes, backslashes and dollars).
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME Quelvane)
set(CPACK_PACKAGE_VENDOR "Quelvane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Price-checker kiosk for a shop's Firebird point-of-sale database")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Quelvane)
set(CPACK_PACKAGE_FILE_NAME ${QUELVANE_WINDOWS_PACKAGE})
set(CPACK_NSIS_PACKAGE_NAME "Quelvane price checker")
set(CPACK_NSIS_DISPLAY_NAME "Quelvane price checker")
set(CPACK_NSIS_INSTALLED_ICON_NAME quelvane.exe)
set(CPACK_NSIS_MUI_ICON ${CMAKE_BINARY_DIR}/resources/artwork/quelvane.ico)
set(CPACK_NSIS_MUI_UNIICON ${CMAKE_BINARY_DIR}/resources/artwork/quelvane.ico)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A 64-bit installer for a 64-bit program, into the 64-bit program folder. The pages say what
# this installer does: the notes shown where a licence would be are not one to accept (Next, not
# "I Agree"); the Start-menu page has no "Do not create shortcuts" (the kiosk is started from
# them); the last page says what the technician does next. (A define's text holds no line break:
# NSIS would end the line it is put in there.)
set(CPACK_NSIS_DEFINES [=[
  Target amd64-unicode
  !define MUI_WELCOMEPAGE_TEXT "Setup will install the Quelvane price checker and the Firebird client it needs for every account of this PC. An administrator is needed for this install only: the kiosk is set up afterwards in the account it runs in. Click Next to continue."
  !define MUI_PAGE_HEADER_TEXT "What this installer does"
  !define MUI_PAGE_HEADER_SUBTEXT "And what to do after it."
  !define MUI_LICENSEPAGE_TEXT_TOP "Nothing here is to be accepted: these are the installer's notes."
  !define MUI_LICENSEPAGE_TEXT_BOTTOM "Click Next to choose the program's folder."
  !define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
  !define MUI_STARTMENUPAGE_NODISABLE
  !define MUI_FINISHPAGE_TEXT "Quelvane price checker has been installed. Next: sign in with the account the shop's kiosk runs in (not an administrator's) and start $\"Quelvane price checker$\" from the Start menu: its set-up window opens by itself (Test, then Save), and from then on the kiosk starts whenever that account signs in. Click Finish to close Setup."
]=])
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/resources/windows/installer-notes.txt)
# The kiosk reads Ch.txt in the folder it starts in. The shortcuts start it in the PC's shared
# application data (C:\ProgramData\Quelvane), which the installer makes writable by the PC's users:
# the set-up window writes Ch.txt there from the kiosk's own account, without an administrator
# (the settings and their secrets stay in each account's own %LOCALAPPDATA%\Quelvane).
# The installer makes no start-up shortcut: run as an administrator (UAC), it could only reach the
# administrator's start-up folder or every account's. The kiosk's supervisor makes the entry
# itself at its first start in an account that is not an administrator's: the account the shop
# signs in with. The uninstaller takes the program and the menu entries away and keeps Ch.txt,
# the settings and the log, which it did not install. The folder is made whatever the Start-menu
# page was told.
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS [=[
  SetShellVarContext all
  CreateDirectory "$APPDATA\Quelvane"
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$APPDATA\Quelvane" /grant *S-1-5-32-545:(OI)(CI)M'
  Pop $0
]=])
# A Start-menu folder chosen inside the start-up folder ("StartUp" is in the page's list) would start
# the kiosk in every account, the administrator's too: the entries go to the program's own folder.
set(CPACK_NSIS_CREATE_ICONS_EXTRA [=[
  SetShellVarContext all
  StrLen $0 "$SMSTARTUP\"
  StrCpy $1 "$SMPROGRAMS\$STARTMENU_FOLDER\" $0
  StrCmp $1 "$SMSTARTUP\" 0 quelvane_menu_folder_kept
    DetailPrint "Not in the start-up folder: the Start-menu entries go to $\"Quelvane price checker$\""
    StrCpy $STARTMENU_FOLDER "Quelvane price checker"
    CreateDirectory "$SMPROGRAMS\$STARTMENU_FOLDER"
  quelvane_menu_folder_kept:
  SetOutPath "$APPDATA\Quelvane"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\Quelvane price checker.lnk" "$INSTDIR\quelvane.exe" "--supervise"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\Quelvane set-up.lnk" "$INSTDIR\quelvane.exe" "--setup"
  SetOutPath "$INSTDIR"
]=])
set(CPACK_NSIS_DELETE_ICONS_EXTRA [=[
  Delete "$SMPROGRAMS\$MUI_TEMP\Quelvane price checker.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\Quelvane set-up.lnk"
]=])
# The start-up shortcuts of earlier installers, which put one in the installing account's folder.
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS [=[
  SetShellVarContext current
  Delete "$SMSTARTUP\Quelvane price checker.lnk"
  SetShellVarContext all
  Delete "$SMSTARTUP\Quelvane price checker.lnk"
]=])
include(CPack)
