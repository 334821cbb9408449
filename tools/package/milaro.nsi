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
; A folder is installed into only when it is empty, new or the previous install's; one
; outside the user's profile is made writable by the user and the system alone. A
; Milaro running from the folder is closed first (after asking, unless silent).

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

!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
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
LangString FolderNotEmpty ${LANG_ENGLISH} "$INSTDIR already holds other files. Choose an empty folder or a new one, such as $INSTDIR\${PRODUCT}."
LangString FolderNotEmpty ${LANG_JAPANESE} "$INSTDIR には既にほかのファイルがあります。空のフォルダーか新しいフォルダー（例: $INSTDIR\${PRODUCT}）を選んでください。"
LangString FolderNotSecured ${LANG_ENGLISH} "The access rights of $INSTDIR could not be set so that only you can change its files. Choose another folder."
LangString FolderNotSecured ${LANG_JAPANESE} "$INSTDIR のアクセス権を、あなただけがファイルを変更できるように設定できませんでした。別のフォルダーを選んでください。"
LangString CloseProgram ${LANG_ENGLISH} "Milaro is running from $INSTDIR. It has to be closed to go on: OK closes it, Cancel stops."
LangString CloseProgram ${LANG_JAPANESE} "$INSTDIR の Milaro が実行中です。続けるには終了させる必要があります。[OK] で終了させ、[キャンセル] で中止します。"
LangString ProgramNotClosed ${LANG_ENGLISH} "Milaro could not be closed. Close it and try again."
LangString ProgramNotClosed ${LANG_JAPANESE} "Milaro を終了させられませんでした。Milaro を終了させてから、もう一度実行してください。"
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

; Whether $INSTDIR may be installed into: a new or empty folder, or the one the Apps
; list entry names (the previous version's; the user's own files there stay). Into any
; other folder the installer would mix its files with another's, overwrite those of the
; same name and later remove them: it refuses (silently: exit code 2) and names a
; folder of its own instead.
Function CheckFolder
  Push $0
  Push $1
  ReadRegStr $0 HKCU "${UNINST_KEY}" "InstallLocation"
  StrCmp $0 "" +2
  StrCmp $0 "$INSTDIR" folder_free
  ClearErrors
  FindFirst $0 $1 "$INSTDIR\*"
  folder_entry:
    IfErrors folder_listed
    StrCmp $1 "." folder_next
    StrCmp $1 ".." folder_next
    FindClose $0
    Pop $1
    Pop $0
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(FolderNotEmpty)" /SD IDOK
    SetErrorLevel 2
    Abort
  folder_next:
    FindNext $0 $1
    Goto folder_entry
  folder_listed:
  FindClose $0
  folder_free:
  Pop $1
  Pop $0
FunctionEnd

Function DirectoryLeave
  Call CheckFolder
FunctionEnd

; A folder outside the user's profile would keep its parent's access list, which may
; let other users change its files (the root of a drive lets every user change what is
; made in it): an uninstall.exe an upgrade runs, a plug-in the program loads. It gets
; an access list of its own, not inherited: the user (its owner) and the system may
; change it, the other users of the computer read and run it. Inside the profile the
; profile's own list (the user's alone) is kept.
Function SecureFolder
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  StrCmp $PROFILE "" secure_outside
  StrLen $0 "$PROFILE\"
  StrCpy $1 "$INSTDIR" $0
  StrCmp $1 "$PROFILE\" secure_done
  secure_outside:
  ; The user's SID ($3), from this process's token (-1: the current process).
  StrCpy $3 ""
  System::Call 'advapi32::OpenProcessToken(p -1, i 0x8, *p .r0) i .r4'
  IntCmp $4 0 secure_failed
  System::Alloc 1024
  Pop $2
  System::Call 'advapi32::GetTokenInformation(p r0, i 1, p r2, i 1024, *i .r1) i .r4'
  System::Call 'kernel32::CloseHandle(p r0)'
  IntCmp $4 0 secure_sid_done
  System::Call '*$2(p .r0)'
  System::Call 'advapi32::ConvertSidToStringSidW(p r0, *p .r1) i .r4'
  IntCmp $4 0 secure_sid_done
  System::Call '*$1(&w256 .r3)'
  System::Call 'kernel32::LocalFree(p r1)'
  secure_sid_done:
  System::Free $2
  StrCmp $3 "" secure_failed
  ; The owner and the list (protected: nothing inherited from the parent; each entry
  ; inherited by what is made in the folder). 0x1200a9: read and run.
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "O:$3D:PAI(A;OICI;FA;;;$3)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)", i 1, *p .r2, p 0) i .r4'
  IntCmp $4 0 secure_failed
  System::Call 'advapi32::GetSecurityDescriptorOwner(p r2, *p .r0, *i .r4)'
  System::Call 'advapi32::GetSecurityDescriptorDacl(p r2, *i .r4, *p .r1, *i .r4)'
  ; OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
  ; what is already in the folder inherits the list too.
  System::Call 'advapi32::SetNamedSecurityInfoW(w "$INSTDIR", i 1, i 0x80000005, p r0, p 0, p r1, p 0) i .r4'
  System::Call 'kernel32::LocalFree(p r2)'
  IntCmp $4 0 secure_done
  secure_failed:
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
  RMDir "$INSTDIR"
  MessageBox MB_OK|MB_ICONSTOP "$(FolderNotSecured)" /SD IDOK
  SetErrorLevel 2
  Abort
  secure_done:
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The processes whose program is in $INSTDIR (a running Milaro, its plug-in helper),
; other than this one and the folder's uninstaller, which hold their files: neither
; replaced nor removed while they run.
!macro PROCESS_FUNCTIONS UN
; Stack in: what to do with each: "count", "close" (ask its Milaro windows to close)
; or "end" (end it); out: their number.
Function ${UN}FolderProcesses
  Exch $R0
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  Push $R7
  Push $R8
  Push $R9
  StrCpy $R1 0
  System::Alloc 16384
  Pop $R2
  System::Call 'kernel32::K32EnumProcesses(p R2, i 16384, *i .R3) i .R4'
  IntCmp $R4 0 processes_done
  IntOp $R3 $R3 / 4
  System::Call 'kernel32::GetCurrentProcessId() i .R4'
  StrCpy $R5 0
  process:
    IntCmp $R5 $R3 processes_done 0 processes_done
    IntOp $R6 $R5 * 4
    IntPtrOp $R6 $R2 + $R6
    System::Call '*$R6(i .R7)'
    IntOp $R5 $R5 + 1
    IntCmp $R7 $R4 process
    IntCmp $R7 0 process
    ; PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION
    System::Call 'kernel32::OpenProcess(i 0x1001, i 0, i R7) p .R8'
    IntPtrCmp $R8 0 process
    System::Call 'kernel32::QueryFullProcessImageNameW(p R8, i 0, w .R9, *i ${NSIS_MAX_STRLEN}) i .R6'
    IntCmp $R6 0 process_next
    StrLen $R6 "$INSTDIR\"
    StrCpy $R6 $R9 $R6
    StrCmp $R6 "$INSTDIR\" 0 process_next
    StrCmp $R9 "$INSTDIR\${UNINSTALLER}" process_next
    IntOp $R1 $R1 + 1
    StrCmp $R0 "end" 0 +2
      System::Call 'kernel32::TerminateProcess(p R8, i 1)'
    StrCmp $R0 "close" 0 process_next
    StrCpy $R6 0
    window:
      FindWindow $R6 "MilaroFrame" "" 0 $R6
      IntCmp $R6 0 process_next
      System::Call 'user32::GetWindowThreadProcessId(p R6, *i .R9)'
      IntCmp $R9 $R7 0 window window
      System::Call 'user32::PostMessageW(p R6, i 0x10, p 0, p 0)'
      Goto window
    process_next:
    System::Call 'kernel32::CloseHandle(p R8)'
    Goto process
  processes_done:
  System::Free $R2
  StrCpy $R0 $R1
  Pop $R9
  Pop $R8
  Pop $R7
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd

; Closes what runs from $INSTDIR before its files are replaced or removed: asks the
; user (silently: goes on), asks Milaro's windows to close, and ends what is still
; running after 10 seconds. Aborts when the user says no or something does not end.
Function ${UN}CloseFolderProcesses
  Push $0
  Push $1
  Push count
  Call ${UN}FolderProcesses
  Pop $0
  IntCmp $0 0 closed
  MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION "$(CloseProgram)" /SD IDOK IDOK close
    Pop $1
    Pop $0
    SetErrorLevel 1
    Abort
  close:
  Push close
  Call ${UN}FolderProcesses
  Pop $0
  StrCpy $1 0
  closing:
    Sleep 100
    Push count
    Call ${UN}FolderProcesses
    Pop $0
    IntCmp $0 0 closed
    IntOp $1 $1 + 1
    IntCmp $1 100 end_them closing
    IntCmp $1 150 not_closed closing not_closed
  end_them:
    Push end
    Call ${UN}FolderProcesses
    Pop $0
    Goto closing
  not_closed:
  Pop $1
  Pop $0
  MessageBox MB_OK|MB_ICONSTOP "$(ProgramNotClosed)" /SD IDOK
  SetErrorLevel 2
  Abort
  closed:
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro PROCESS_FUNCTIONS ""
!insertmacro PROCESS_FUNCTIONS "un."

Section "Milaro"
  SectionIn RO
  ; Where a previous version was, for the plug-in folder below.
  ReadRegStr $R0 HKCU "${UNINST_KEY}" "InstallLocation"
  Call CheckFolder
  Call CloseFolderProcesses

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

  SetOutPath "$INSTDIR"
  Call SecureFolder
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
  Call un.CloseFolderProcesses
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
