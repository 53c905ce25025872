; The Windows setup of KSW Swirlgate: one installer for 32-bit and 64-bit Windows.
;
; makensis -DVERSION=1.0.0 -DDLL32=... -DDLL64=... -DVST3BUNDLE=... -DCLAP32=... -DCLAP64=...
; -DBANK=... -DLICENSE=... -DOUTFILE=... this (scripts/package passes them). The VST 3 bundle,
; with both Windows modules, goes where VST 3 hosts look: Common Files\VST3 of the 64-bit and
; of the 32-bit view; the CLAP edition of each kind into Common Files\CLAP of that view. Silent use: setup.exe /S [/DIR32=folder] [/D=folder]; /D names
; the 64-bit plug-in's folder on 64-bit Windows and the only one on 32-bit Windows, /DIR32 the
; 32-bit plug-in's folder on 64-bit Windows. The uninstaller takes /S.

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WordFunc.nsh

!define PRODUCT "KSW Swirlgate"
!define PUBLISHER "brindlemark"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KSW Swirlgate"
!define VENDOR_KEY "SOFTWARE\brindlemark"
!define BANK_KEY "SOFTWARE\brindlemark\Swirlgate1"
!define BANK_FILE "ksw-swirlgate-def.fxb"
; The plug-in reads the folder through a 200-byte buffer, terminator included.
!define MAX_FOLDER 199
; What Windows returns from the installer when it refuses a folder in silent mode.
!define EXIT_BAD_FOLDER 2
!define FOLDER_SEPARATOR "|"
!define VST3_BUNDLE "swirlgate.vst3"
!define CLAP_FILE "swirlgate.clap"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "MIT License, the KSW Swirlgate authors"

Var Folder32        ; the 32-bit plug-in's folder on 64-bit Windows
Var MainFolder      ; where the uninstaller and the licence go: the first installed plug-in's
Var Created         ; folders this setup (or the copy it upgrades) made, separated
Var FolderTail    ; splitLast's result
Var Refusal         ; why a folder cannot be used, empty when it can
Var Vst3Folders     ; the VST 3 bundles this setup put in place, separated

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!define MUI_PAGE_CUSTOMFUNCTION_PRE componentsPre
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE componentsLeave
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_HEADER_SUBTEXT "Choose the folder for the plug-in and its default bank."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup will install the plug-in for your hosts and its default bank into this folder. Point your host's plug-in folder at it."
!define MUI_PAGE_CUSTOMFUNCTION_PRE folderPre
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE folderLeave
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_HEADER_SUBTEXT "Choose the folder for the 32-bit plug-in and its default bank."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup will install the 32-bit plug-in, for 32-bit hosts, and its own copy of the default bank into this folder. Point your 32-bit host's plug-in folder at it."
!define MUI_DIRECTORYPAGE_VARIABLE $Folder32
!define MUI_PAGE_CUSTOMFUNCTION_PRE folder32Pre
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE folder32Leave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; ---- Folders ---------------------------------------------------------------------------------

; Leaves in $Refusal why the plug-in could not use the folder on the stack (empty if it can).
Function checkFolder
  Exch $0
  Push $1
  Push $2
  Push $3
  StrCpy $Refusal ""
  StrLen $1 $0
  StrCpy $2 $0 2 1
  StrCpy $3 $0 2
  ${If} $1 == 0
    StrCpy $Refusal "Please choose a folder."
  ${ElseIf} $2 != ":\"
  ${AndIf} $3 != "\\"
    StrCpy $Refusal "The folder$\r$\n$0$\r$\nis not a full path, such as C:\VstPlugins\KSW Swirlgate."
  ${ElseIf} $1 > ${MAX_FOLDER}
    StrCpy $Refusal "The folder$\r$\n$0$\r$\nhas $1 characters. KSW Swirlgate finds its default bank only in a folder of at most ${MAX_FOLDER} characters: please choose a shorter one."
  ${Else}
    ; The plug-in reads the folder with the ANSI calls, so every character must have an exact
    ; counterpart in the system's ANSI code page.
    System::Call 'kernel32::WideCharToMultiByte(i 0, i 0x400, w r0, i -1, m .r1, i ${NSIS_MAX_STRLEN}, p 0, *i 0 r2) i .r3'
    ${If} $3 == 0
    ${OrIf} $2 != 0
      StrCpy $Refusal "The folder$\r$\n$0$\r$\nhas characters that this system's ANSI code page cannot hold, and KSW Swirlgate could not find its default bank there. Please choose a folder whose name uses other characters."
    ${Else}
      ; The limit is in the code page's bytes, which the plug-in reads: a character of a
      ; double-byte code page takes two.
      IntOp $3 $3 - 1
      ${If} $3 > ${MAX_FOLDER}
        StrCpy $Refusal "The folder$\r$\n$0$\r$\ntakes $3 bytes in this system's ANSI code page. KSW Swirlgate finds its default bank only in a folder of at most ${MAX_FOLDER} bytes: please choose a shorter one."
      ${EndIf}
    ${EndIf}
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Appends to $Created, parent first, every folder up to the one on the stack that does not exist
; yet, and makes them.
Function makeFolder
  Exch $0
  Push $1
  Push $2
  StrCpy $2 0
  StrCpy $1 $0
  ${Do}
    ${If} $1 == ""
    ${OrIf} ${FileExists} "$1\*.*"
      ${ExitDo}
    ${EndIf}
    Push $1
    IntOp $2 $2 + 1
    ${GetParent} $1 $1
  ${Loop}
  ${While} $2 > 0
    Pop $1
    CreateDirectory $1
    StrCpy $Created "$Created$1${FOLDER_SEPARATOR}"
    IntOp $2 $2 - 1
  ${EndWhile}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; ---- What the uninstaller and an upgrade to other folders remove ------------------------------

; Files by name, values and then keys only once they are empty, and of the folders only those
; the setup made, deepest first, once they are empty: whatever else lies there stays.
!macro REMOVE_PLUGIN un
Function ${un}removePlugin ; stack: folder
  Exch $0
  Delete "$0\swirlgate.dll"
  Delete "$0\${BANK_FILE}"
  Pop $0
FunctionEnd

Function ${un}removeBankValue
  DeleteRegValue HKLM "${BANK_KEY}" "path"
  DeleteRegKey /ifempty HKLM "${BANK_KEY}"
  DeleteRegKey /ifempty HKLM "${VENDOR_KEY}"
FunctionEnd

Function ${un}removeInstalled
  Push $0
  Push $1
  Push $2
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "Folder64"
  ${If} $0 != ""
    Push $0
    Call ${un}removePlugin
    Call ${un}removeBankValue
    Delete "$COMMONFILES64\CLAP\${CLAP_FILE}"
  ${EndIf}
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "Folder32"
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $2 HKLM "${UNINSTALL_KEY}" "CreatedFolders"
  ${If} $0 != ""
    Push $0
    Call ${un}removePlugin
    Delete "$COMMONFILES32\CLAP\${CLAP_FILE}"
    SetRegView 32
    Call ${un}removeBankValue
    ${If} ${RunningX64}
      SetRegView 64
    ${EndIf}
  ${EndIf}
  ${If} $1 != ""
    Delete "$1\LICENSE-swirlgate.txt"
    Delete "$1\uninstall-swirlgate.exe"
  ${EndIf}
  Call ${un}removeVst3Bundles
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; The list holds parents before children: take it from the end.
  ${Do}
    StrLen $0 $2
    ${If} $0 == 0
      ${ExitDo}
    ${EndIf}
    StrCpy $2 $2 -1 ; its closing separator
    Push $2
    Call ${un}splitLast
    Pop $0
    Pop $2
    RMDir "$0"
  ${Loop}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The files of the VST 3 bundles the installed copy lists; their folders go with the others.
Function ${un}removeVst3Bundles
  Push $0
  Push $1
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "Vst3Folders"
  ${Do}
    StrLen $0 $1
    ${If} $0 == 0
      ${ExitDo}
    ${EndIf}
    StrCpy $1 $1 -1 ; its closing separator
    Push $1
    Call ${un}splitLast
    Pop $0
    Pop $1
    Delete "$0\Contents\x86-win\swirlgate.vst3"
    Delete "$0\Contents\x86_64-win\swirlgate.vst3"
    Delete "$0\Contents\Resources\moduleinfo.json"
  ${Loop}
  Pop $1
  Pop $0
FunctionEnd

; "a|b|c" on the stack becomes "c" on top of "a|b|".
Function ${un}splitLast
  Exch $0
  Push $1
  Push $2
  StrLen $1 $0
  ${Do}
    IntOp $1 $1 - 1
    ${If} $1 < 0
      ${ExitDo}
    ${EndIf}
    StrCpy $2 $0 1 $1
    ${If} $2 == "${FOLDER_SEPARATOR}"
      ${ExitDo}
    ${EndIf}
  ${Loop}
  IntOp $1 $1 + 1
  StrCpy $2 $0 "" $1 ; the last one
  StrCpy $0 $0 $1    ; the rest
  StrCpy $FolderTail $2
  Pop $2
  Pop $1
  Exch $0
  Push $FolderTail
FunctionEnd
!macroend
!insertmacro REMOVE_PLUGIN ""
!insertmacro REMOVE_PLUGIN "un."

; ---- Sections ------------------------------------------------------------------------------

Section "-prepare"
  Call prepare
SectionEnd

Section "64-bit plug-in, for 64-bit hosts" Sec64
  Push $INSTDIR
  Call makeFolder
  SetOutPath $INSTDIR
  File "/oname=swirlgate.dll" "${DLL64}"
  File "/oname=${BANK_FILE}" "${BANK}"
  Push "$COMMONFILES64\CLAP"
  Call makeFolder
  SetOutPath "$COMMONFILES64\CLAP"
  File "/oname=${CLAP_FILE}" "${CLAP64}"
  SetRegView 64
  WriteRegStr HKLM "${BANK_KEY}" "path" $INSTDIR
SectionEnd

Section "32-bit plug-in, for 32-bit hosts" Sec32
  Push $Folder32
  Call makeFolder
  SetOutPath $Folder32
  File "/oname=swirlgate.dll" "${DLL32}"
  File "/oname=${BANK_FILE}" "${BANK}"
  Push "$COMMONFILES32\CLAP"
  Call makeFolder
  SetOutPath "$COMMONFILES32\CLAP"
  File "/oname=${CLAP_FILE}" "${CLAP32}"
  ; On 64-bit Windows a 32-bit plug-in reads the 32-bit view (WOW6432Node); on 32-bit Windows
  ; that is the only one.
  SetRegView 32
  WriteRegStr HKLM "${BANK_KEY}" "path" $Folder32
SectionEnd

; The bundle on the stack, made where it is missing; its folders join those the setup made.
Function installVst3
  Exch $0
  Push "$0\Contents\x86-win"
  Call makeFolder
  Push "$0\Contents\x86_64-win"
  Call makeFolder
  Push "$0\Contents\Resources"
  Call makeFolder
  SetOutPath "$0\Contents\x86-win"
  File "/oname=swirlgate.vst3" "${VST3BUNDLE}/Contents/x86-win/swirlgate.vst3"
  SetOutPath "$0\Contents\x86_64-win"
  File "/oname=swirlgate.vst3" "${VST3BUNDLE}/Contents/x86_64-win/swirlgate.vst3"
  SetOutPath "$0\Contents\Resources"
  File "/oname=moduleinfo.json" "${VST3BUNDLE}/Contents/Resources/moduleinfo.json"
  StrCpy $Vst3Folders "$Vst3Folders$0${FOLDER_SEPARATOR}"
  Pop $0
FunctionEnd

Section "VST 3 edition, for VST 3 hosts" SecVst3
  StrCpy $Vst3Folders ""
  ${If} ${RunningX64}
    Push "$COMMONFILES64\VST3\${VST3_BUNDLE}"
    Call installVst3
    Push "$COMMONFILES32\VST3\${VST3_BUNDLE}"
    Call installVst3
  ${Else}
    Push "$COMMONFILES\VST3\${VST3_BUNDLE}"
    Call installVst3
  ${EndIf}
SectionEnd

Section "-finish"
  Push $MainFolder
  Call makeFolder
  SetOutPath $MainFolder
  File "/oname=LICENSE-swirlgate.txt" "${LICENSE}"
  WriteUninstaller "$MainFolder\uninstall-swirlgate.exe"

  StrCpy $0 0
  ${If} ${SectionIsSelected} ${Sec64}
    SectionGetSize ${Sec64} $1
    IntOp $0 $0 + $1
  ${EndIf}
  ${If} ${SectionIsSelected} ${Sec32}
    SectionGetSize ${Sec32} $1
    IntOp $0 $0 + $1
  ${EndIf}
  ${If} ${SectionIsSelected} ${SecVst3}
    SectionGetSize ${SecVst3} $1
    IntOp $0 $0 + $1
  ${EndIf}
  IntOp $0 $0 + 64 ; the uninstaller and the licence
  SetRegView 64
  ${IfNot} ${RunningX64}
    SetRegView 32
  ${EndIf}
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" $MainFolder
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$MainFolder\uninstall-swirlgate.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$MainFolder\uninstall-swirlgate.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${If} ${SectionIsSelected} ${Sec64}
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Folder64" $INSTDIR
  ${Else}
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Folder64" ""
  ${EndIf}
  ${If} ${SectionIsSelected} ${Sec32}
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Folder32" $Folder32
  ${Else}
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Folder32" ""
  ${EndIf}
  WriteRegStr HKLM "${UNINSTALL_KEY}" "CreatedFolders" $Created
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Vst3Folders" $Vst3Folders
SectionEnd

; Before any file is written: an installed copy in the same folders is upgraded in place, one in
; other folders removed first.
Function prepare
  SetRegView 64
  ${IfNot} ${RunningX64}
    SetRegView 32
  ${EndIf}
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "Folder64"
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "Folder32"
  ReadRegStr $2 HKLM "${UNINSTALL_KEY}" "UninstallString"
  StrCpy $3 ""
  ${If} ${SectionIsSelected} ${Sec64}
    StrCpy $3 $INSTDIR
  ${EndIf}
  StrCpy $4 ""
  ${If} ${SectionIsSelected} ${Sec32}
    StrCpy $4 $Folder32
  ${EndIf}
  StrCpy $Created ""
  ${If} $2 != ""
    ${If} $0 == $3
    ${AndIf} $1 == $4
      ; The same folders again: an upgrade in place, which keeps knowing what it made. The
      ; VST 3 bundles go first and come back only if their section is still chosen.
      ReadRegStr $Created HKLM "${UNINSTALL_KEY}" "CreatedFolders"
      Call removeVst3Bundles
    ${Else}
      DetailPrint "Removing the copy installed in other folders"
      Call removeInstalled
    ${EndIf}
  ${EndIf}
  StrCpy $MainFolder $3
  ${If} $MainFolder == ""
    StrCpy $MainFolder $4
  ${EndIf}
  ; The VST 3 edition alone still needs a home for the uninstaller and the licence.
  ${If} $MainFolder == ""
    StrCpy $MainFolder $INSTDIR
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Call un.removeInstalled
SectionEnd

LangString DESC_64 ${LANG_ENGLISH} "swirlgate.dll for 64-bit hosts, with its default bank, and swirlgate.clap for 64-bit CLAP hosts."
LangString DESC_32 ${LANG_ENGLISH} "swirlgate.dll for 32-bit hosts, with its own copy of the default bank, and swirlgate.clap for 32-bit CLAP hosts."
LangString DESC_VST3 ${LANG_ENGLISH} "swirlgate.vst3 for VST 3 hosts, 64-bit and 32-bit, in Common Files\VST3."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecVst3} $(DESC_VST3)
  !insertmacro MUI_DESCRIPTION_TEXT ${Sec64} $(DESC_64)
  !insertmacro MUI_DESCRIPTION_TEXT ${Sec32} $(DESC_32)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; ---- Start and pages -----------------------------------------------------------------------

; Refuses the folder on the stack before anything is written: a message in a dialog, or in
; silent mode the exit status and the message on the standard error of whoever started the
; setup, when it has one (a script's console or log).
!macro REFUSE_IN_SILENT folder
  Push "${folder}"
  Call checkFolder
  ${If} $Refusal != ""
    Call tellStandardError
    SetErrorLevel ${EXIT_BAD_FOLDER}
    Quit
  ${EndIf}
!macroend

; The refusal as one line, as a script's log wants it.
Function tellStandardError
  Push $0
  Push $1
  System::Call 'kernel32::AttachConsole(i -1)'
  System::Call 'kernel32::GetStdHandle(i -12) p .r0' ; STD_ERROR_HANDLE
  ${If} $0 P<> 0
  ${AndIf} $0 P<> -1
    ${WordReplace} $Refusal "$\r$\n" " " "+" $1
    FileWrite $0 "${PRODUCT} setup: $1$\r$\n"
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; The value of /DIR32= in the command line $R9 into $R7 ($R6 1 when there is one), written as
; a user does: /DIR32=C:\x, "/DIR32=C:\with spaces" or /DIR32="C:\with spaces".
Function dir32Option
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $R6 ""
  StrCpy $R7 ""
  StrLen $1 $R9
  StrCpy $0 0
  ${Do}
    ${If} $0 >= $1
      ${ExitDo}
    ${EndIf}
    StrCpy $2 $R9 7 $0
    ${If} $2 == "/DIR32="
      StrCpy $R6 1
      ${ExitDo}
    ${EndIf}
    IntOp $0 $0 + 1
  ${Loop}
  ${If} $R6 == 1
    StrCpy $3 " /" ; what ends an unquoted value
    ${If} $0 > 0
      IntOp $2 $0 - 1
      StrCpy $2 $R9 1 $2
      ${If} $2 == '"'
        StrCpy $3 '"'
      ${EndIf}
    ${EndIf}
    IntOp $0 $0 + 7
    StrCpy $2 $R9 1 $0
    ${If} $2 == '"'
      StrCpy $3 '"'
      IntOp $0 $0 + 1
    ${EndIf}
    StrLen $2 $3
    ${Do}
      ${If} $0 >= $1
        ${ExitDo}
      ${EndIf}
      StrCpy $R8 $R9 $2 $0
      ${If} $R8 == $3
        ${ExitDo}
      ${EndIf}
      StrCpy $R8 $R9 1 $0
      StrCpy $R7 "$R7$R8"
      IntOp $0 $0 + 1
    ${Loop}
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; C:\x\ is the folder C:\x, as the setup's own /D handling has it; C:\ stays.
Function trimFolder
  Exch $0
  Push $1
  ${Do}
    StrLen $1 $0
    ${If} $1 <= 3
      ${ExitDo}
    ${EndIf}
    StrCpy $1 $0 1 -1
    ${If} $1 != "\"
      ${ExitDo}
    ${EndIf}
    StrCpy $0 $0 -1
  ${Loop}
  Pop $1
  Exch $0
FunctionEnd

Function .onInit
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    MessageBox MB_ICONSTOP "Installing ${PRODUCT} needs administrator rights: it writes to Program Files and to the machine's registry." /SD IDOK
    SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
    Quit
  ${EndIf}

  ; The setup's start drops a /D folder it cannot use (a relative one, say), which would then
  ; install into the default: the folder asked for is judged instead, from the command line as
  ; it was given.
  System::Call 'kernel32::GetCommandLineW() w .R9'
  ClearErrors
  ${GetOptions} $R9 "/D=" $R8
  ${IfNot} ${Errors}
    Push $R8
    Call trimFolder
    Pop $INSTDIR
  ${EndIf}

  ; An installed copy suggests its own folders, so that running the setup again upgrades it.
  SetRegView 64
  ${IfNot} ${RunningX64}
    SetRegView 32
  ${EndIf}
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "Folder64"
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "Folder32"
  ReadRegStr $2 HKLM "${UNINSTALL_KEY}" "UninstallString"

  ${If} ${RunningX64}
    StrCpy $Folder32 "$PROGRAMFILES32\VstPlugins\${PRODUCT}"
    ${If} $1 != ""
      StrCpy $Folder32 $1
    ${EndIf}
    Call dir32Option
    ${If} $R6 == 1
      Push $R7
      Call trimFolder
      Pop $Folder32
    ${EndIf}
    ; /D sets $INSTDIR before this runs; without it, the installed or the default folder.
    ${If} $INSTDIR == ""
      StrCpy $INSTDIR "$PROGRAMFILES64\VstPlugins\${PRODUCT}"
      ${If} $0 != ""
        StrCpy $INSTDIR $0
      ${EndIf}
    ${EndIf}
  ${Else}
    ; 32-bit Windows runs only the 32-bit plug-in, in the one folder /D names.
    ${If} $INSTDIR == ""
      StrCpy $INSTDIR "$PROGRAMFILES\VstPlugins\${PRODUCT}"
      ${If} $1 != ""
        StrCpy $INSTDIR $1
      ${EndIf}
    ${EndIf}
    !insertmacro UnselectSection ${Sec64}
    SectionSetText ${Sec64} ""
    !insertmacro SetSectionFlag ${Sec32} ${SF_RO}
  ${EndIf}

  ${If} ${Silent}
    ${If} ${RunningX64}
      !insertmacro REFUSE_IN_SILENT $INSTDIR
      !insertmacro REFUSE_IN_SILENT $Folder32
    ${Else}
      !insertmacro REFUSE_IN_SILENT $INSTDIR
    ${EndIf}
  ${EndIf}
  ; From here on, Folder32 is the 32-bit plug-in's folder on every system.
  ${IfNot} ${RunningX64}
    StrCpy $Folder32 $INSTDIR
  ${EndIf}
FunctionEnd

Function componentsPre
  ${IfNot} ${RunningX64}
    Abort ; one plug-in only: nothing to choose
  ${EndIf}
FunctionEnd

Function componentsLeave
  ${IfNot} ${SectionIsSelected} ${Sec64}
  ${AndIfNot} ${SectionIsSelected} ${Sec32}
  ${AndIfNot} ${SectionIsSelected} ${SecVst3}
    MessageBox MB_ICONEXCLAMATION "Please choose at least one of the plug-ins."
    Abort
  ${EndIf}
FunctionEnd

Function folderPre
  ${If} ${RunningX64}
  ${AndIfNot} ${SectionIsSelected} ${Sec64}
    Abort
  ${EndIf}
FunctionEnd

Function folderLeave
  Push $INSTDIR
  Call checkFolder
  ${If} $Refusal != ""
    MessageBox MB_ICONSTOP $Refusal
    Abort
  ${EndIf}
  ${IfNot} ${RunningX64}
    StrCpy $Folder32 $INSTDIR
  ${EndIf}
FunctionEnd

Function folder32Pre
  ${IfNot} ${RunningX64}
  ${OrIfNot} ${SectionIsSelected} ${Sec32}
    Abort
  ${EndIf}
FunctionEnd

Function folder32Leave
  Push $Folder32
  Call checkFolder
  ${If} $Refusal != ""
    MessageBox MB_ICONSTOP $Refusal
    Abort
  ${EndIf}
FunctionEnd

Function un.onInit
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    MessageBox MB_ICONSTOP "Removing ${PRODUCT} needs administrator rights." /SD IDOK
    SetErrorLevel 740
    Quit
  ${EndIf}
FunctionEnd
