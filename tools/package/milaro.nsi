; Milaro's installer, made by tools/package.sh with Debian's makensis:
;   makensis -INPUTCHARSET UTF8 -DVERSION=0.1.0 -DTARGET=win64|win32 -DGENERATED=DIR
;            -DICON=milaro.ico -DOUTFILE=setup.exe milaro.nsi
; GENERATED holds install-files.nsh and uninstall-files.nsh (the staged files, the
; same as the zip's) and extensions.nsh (the extensions the program and its own
; plug-ins open, as `milaro-tool extensions` prints them).
;
; Per user, without elevation: the files go to %LOCALAPPDATA%\Programs\Milaro, the
; registry entries under HKEY_CURRENT_USER. The program is offered under "Open with"
; and in Default apps; no default is taken over. The uninstaller removes what the
; installer wrote and keeps the user's settings unless asked (silently: kept).

Unicode true
!if "${TARGET}" == "win64"
  Target amd64-unicode
!else
  Target x86-unicode
!endif
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define PRODUCT "Milaro"
!define PUBLISHER "BRANTOVA"
!define PROGID "Milaro.Picture"
!define EXE "milaro.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Milaro"
; The program's profile (the registry key it keeps its settings in) and its value of
; the plug-in folder, as the program reads them.
!define PROFILE_KEY "Software\${PUBLISHER}\Milaro"
!define SETTINGS_KEY "${PROFILE_KEY}\Settings"
!define SPIDIR_VALUE "SPIDir"
!define CAPS_KEY "${PROFILE_KEY}\Capabilities"
!define CLASSES "Software\Classes"
!define APP_KEY "${CLASSES}\Applications\${EXE}"
!define SHORTCUT "$SMPROGRAMS\Milaro.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Milaro"
; An upgrade goes where the previous version is.
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
RequestExecutionLevel user
ShowInstDetails nevershow
ShowUninstDetails nevershow

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The system's language chooses; English for any language but Japanese.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

LangString PictureType ${LANG_ENGLISH} "Picture (Milaro)"
LangString PictureType ${LANG_JAPANESE} "画像 (Milaro)"
LangString AppDescription ${LANG_ENGLISH} "A small picture viewer"
LangString AppDescription ${LANG_JAPANESE} "小さな画像ビューア"
LangString RemoveSettings ${LANG_ENGLISH} "Remove Milaro's settings (the plug-in folder and the list of recently opened files) as well?"
LangString RemoveSettings ${LANG_JAPANESE} "Milaro の設定（プラグインのフォルダーと最近使ったファイルの一覧）も削除しますか？"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (C) 2026 ${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"

!include "${GENERATED}/extensions.nsh"

; One extension the program opens: offered under Open with, listed among the
; program's types and among its capabilities for Default apps.
!macro RegisterExtension EXT
  WriteRegNone HKCU "${CLASSES}\.${EXT}\OpenWithProgids" "${PROGID}"
  WriteRegStr HKCU "${APP_KEY}\SupportedTypes" ".${EXT}" ""
  WriteRegStr HKCU "${CAPS_KEY}\FileAssociations" ".${EXT}" "${PROGID}"
!macroend

; Its undoing: the value the installer added, and the keys only when nothing else is
; left in them (another program's entries for the extension stay).
!macro UnregisterExtension EXT
  DeleteRegValue HKCU "${CLASSES}\.${EXT}\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKCU "${CLASSES}\.${EXT}\OpenWithProgids"
  DeleteRegKey /ifempty HKCU "${CLASSES}\.${EXT}"
!macroend

Section "Milaro"
  SectionIn RO
  ; Where a previous version was, for the plug-in folder below.
  ReadRegStr $R0 HKCU "${UNINST_KEY}" "InstallLocation"

  ; A previous version in this folder is removed first by its own uninstaller, silently
  ; (the user's settings and files stay), so that none of its files that this version
  ; no longer has stays behind: an old plug-in would still be loaded. Only when the
  ; Apps list entry says Milaro is installed here: another program's uninstaller in a
  ; folder the user chose is never run.
  StrCmp $R0 "$INSTDIR" 0 no_previous
  IfFileExists "$INSTDIR\${UNINSTALLER}" 0 no_previous
    InitPluginsDir
    CopyFiles /SILENT "$INSTDIR\${UNINSTALLER}" "$PLUGINSDIR\previous-${UNINSTALLER}"
    ExecWait '"$PLUGINSDIR\previous-${UNINSTALLER}" /S _?=$INSTDIR'
  no_previous:

  !include "${GENERATED}/install-files.nsh"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ; The shortcut starts the program in its own folder (the output path).
  CreateShortCut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  ; A program started through Open with has another current folder: the profile names
  ; the installed plug-in folder, unless the user has chosen one. A folder the
  ; installer set for a previous install elsewhere is replaced.
  ClearErrors
  ReadRegStr $R1 HKCU "${SETTINGS_KEY}" "${SPIDIR_VALUE}"
  IfErrors set_spidir
  StrCmp $R0 "" spidir_done
  StrCmp $R1 "$R0\spi" set_spidir spidir_done
  set_spidir:
    WriteRegStr HKCU "${SETTINGS_KEY}" "${SPIDIR_VALUE}" "$INSTDIR\spi"
  spidir_done:

  ; The program's own type of picture file.
  WriteRegStr HKCU "${CLASSES}\${PROGID}" "" "$(PictureType)"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\DefaultIcon" "" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\${EXE}" "%1"'
  ; The program as Open with lists it.
  WriteRegStr HKCU "${APP_KEY}" "FriendlyAppName" "${PRODUCT}"
  WriteRegStr HKCU "${APP_KEY}\DefaultIcon" "" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${APP_KEY}\shell\open\command" "" '"$INSTDIR\${EXE}" "%1"'
  ; The program as Default apps lists it.
  WriteRegStr HKCU "${CAPS_KEY}" "ApplicationName" "${PRODUCT}"
  WriteRegStr HKCU "${CAPS_KEY}" "ApplicationDescription" "$(AppDescription)"
  WriteRegStr HKCU "${CAPS_KEY}" "ApplicationIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "Software\RegisteredApplications" "${PRODUCT}" "${CAPS_KEY}"
  !insertmacro MILARO_EXTENSIONS RegisterExtension

  ; The entry of Settings -> Apps.
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" $0

  ; Explorer reads the associations again.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
  ; Only the files the installer put there: whatever the user added stays, with its
  ; folder.
  !include "${GENERATED}/uninstall-files.nsh"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"

  !insertmacro MILARO_EXTENSIONS UnregisterExtension
  DeleteRegKey HKCU "${CLASSES}\${PROGID}"
  DeleteRegKey HKCU "${APP_KEY}"
  DeleteRegValue HKCU "Software\RegisteredApplications" "${PRODUCT}"
  DeleteRegKey /ifempty HKCU "Software\RegisteredApplications"
  DeleteRegKey HKCU "${CAPS_KEY}"

  ; The plug-in folder the installer set names a folder that is gone: without it the
  ; program falls back to its own rule again. A folder the user chose stays.
  ClearErrors
  ReadRegStr $R1 HKCU "${SETTINGS_KEY}" "${SPIDIR_VALUE}"
  IfErrors spidir_kept
  StrCmp $R1 "$INSTDIR\spi" 0 spidir_kept
    DeleteRegValue HKCU "${SETTINGS_KEY}" "${SPIDIR_VALUE}"
  spidir_kept:

  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$(RemoveSettings)" /SD IDNO IDNO settings_kept
    DeleteRegKey HKCU "${PROFILE_KEY}"
  settings_kept:
  ; Keys left empty go, the user's settings stay.
  DeleteRegKey /ifempty HKCU "${SETTINGS_KEY}"
  DeleteRegKey /ifempty HKCU "${PROFILE_KEY}"
  DeleteRegKey /ifempty HKCU "Software\${PUBLISHER}"

  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  ; Last: the silent uninstaller runs on from a copy of itself, and a script that
  ; waits for it knows it has finished when its entry is gone.
  DeleteRegKey HKCU "${UNINST_KEY}"
SectionEnd
