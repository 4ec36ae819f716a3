; Trelvane's Windows installer (NSIS 3, 64-bit Unicode). ./package --windows
; builds it:
;   makensis -DVERSION=1.0 -DVI_VERSION=1.0.0.0 -DSTAGE=<folder> -DOUTFILE=<setup.exe> trelvane.nsi
; (make-installer.sh fills these in)
; STAGE holds what is installed: trelvane.exe, trelvane-cli.exe, the ten
; templates and the user's guide.
;
; It installs either for all users of the PC or just for the one running it
; (NSIS's MultiUser.nsh and its page to choose; on the command line
; /AllUsers or /CurrentUser, with /S silently; neither: just for me, unless
; Trelvane is installed for all users and not for the one running it):
; - for all users, with administrator rights, into $PROGRAMFILES64\Trelvane
;   (C:\Program Files\Trelvane), its entries in HKLM, the Start-menu entry in
;   every user's menu. The folder is Program Files', so only administrators
;   change what is in it: the shop's administrator edits the templates, users
;   run the programs.
; - just for me, without administrator rights, into
;   %LOCALAPPDATA%\Programs\Trelvane, its entries in HKCU, the Start-menu entry
;   in the user's own menu.
; Either way the programs, the guide and the templates lie together in one
; folder, the program's folder, where both programs look for the templates and
; where the shop edits them. A copy of each template as shipped is kept in its
; "shipped" subfolder, so a later install or the uninstaller can tell a
; template the shop edited from an untouched one:
; - an upgrade replaces an untouched template; it keeps an edited one and, if
;   the new version differs from the one shipped before, writes it beside it as
;   NAME.new;
; - the uninstaller removes the programs, the guide, the untouched templates
;   and the shipped copies, and leaves the edited templates.
; The uninstaller lies in the program's folder and tells the two installs
; apart by it: it is the all-users one when HKLM's Software\Trelvane names its
; folder, else the current user's (both can be installed side by side).

!ifndef VERSION
  !error "makensis -DVERSION=... (the version of the top CMakeLists.txt)"
!endif
!ifndef STAGE
  !error "makensis -DSTAGE=... (the folder of the files to install)"
!endif
!ifndef VI_VERSION
  !define VI_VERSION "${VERSION}.0.0"
!endif
!ifndef SIZE_KB
  !define SIZE_KB 0
!endif
!ifndef OUTFILE
  !define OUTFILE "trelvane-${VERSION}-win64-setup.exe"
!endif

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!define APP "Trelvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"
!define APP_KEY "Software\${APP}"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
; Signed with Authenticode when ./package --windows --sign gives a
; certificate: the uninstaller as makensis writes it into the installer, and
; the installer once made (sign.sh; the password never on a command line).
!ifdef SIGN_COMMAND
  !uninstfinalize '${SIGN_COMMAND} "%1"' = 0
  !finalize '${SIGN_COMMAND} "%1"' = 0
!endif
; No InstallDir: the install mode sets the folder (see .onInit), and an empty
; $INSTDIR in .onInit tells that no /D= was given.
BrandingText "${APP} ${VERSION}"

!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif

VIProductVersion "${VI_VERSION}"
VIAddVersionKey "ProductName" "${APP}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${APP} ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "${APP}"

; For all users or just for me. "Highest": an administrator's account runs
; the installer (and the uninstaller) with administrator rights, after
; Windows asks; a standard user's runs it as it is and installs just for them.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${APP}"
; An upgrade goes where the last install of the same mode went, and without
; /AllUsers or /CurrentUser into the mode of an earlier install.
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${APP_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${APP_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_FUNCTION KeepCommandLineFolder
; The uninstaller finds its mode itself (un.onInit).
!define MULTIUSER_NOUNINSTALL
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "MultiUser.nsh"

!define MUI_FINISHPAGE_RUN "$INSTDIR\trelvane.exe"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The folder given with /D=, if any: it wins over the mode's folder.
Var CommandLineFolder

Function KeepCommandLineFolder
  ${If} $CommandLineFolder != ""
    StrCpy $INSTDIR $CommandLineFolder
  ${EndIf}
FunctionEnd

Function .onInit
  StrCpy $CommandLineFolder $INSTDIR
  ; /AllUsers from an account without administrator rights: MultiUser.nsh
  ; would say so in a message box, which would hold up a silent install.
  ${If} ${Silent}
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/AllUsers" $1
    ${IfNot} ${Errors}
      UserInfo::GetAccountType
      Pop $1
      ${If} $1 != "Admin"
      ${AndIf} $1 != "Power"
        SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
        Quit
      ${EndIf}
    ${EndIf}
  ${EndIf}
  !insertmacro MULTIUSER_INIT
FunctionEnd

; The uninstaller's mode: all users when HKLM's entry names the folder it lies
; in ($INSTDIR), else the current user's. The two paths are compared as
; written, and in their short (8.3) form too, the one a folder has however
; it was typed.
Var AllUsers

Function un.onInit
  StrCpy $AllUsers "0"
  ReadRegStr $0 HKLM "${APP_KEY}" "InstallLocation"
  ${If} $0 != ""
    ${If} $0 == $INSTDIR
      StrCpy $AllUsers "1"
    ${Else}
      GetFullPathName /SHORT $1 $0
      GetFullPathName /SHORT $2 $INSTDIR
      ${If} $1 != ""
      ${AndIf} $1 == $2
        StrCpy $AllUsers "1"
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ${If} $AllUsers == "1"
    UserInfo::GetAccountType
    Pop $1
    ${If} $1 != "Admin"
    ${AndIf} $1 != "Power"
      MessageBox MB_OK|MB_ICONSTOP "$(^Name) is installed for all users of this computer: only an administrator can uninstall it." /SD IDOK
      SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
      Quit
    ${EndIf}
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

; The ten templates, in the order the program's folder lists them.
!macro FOR_EACH_TEMPLATE MACRO
  !insertmacro ${MACRO} "kavrel.h"
  !insertmacro ${MACRO} "kavrel.f"
  !insertmacro ${MACRO} "fanuc.h"
  !insertmacro ${MACRO} "fanuc.f"
  !insertmacro ${MACRO} "mitsubishi.h"
  !insertmacro ${MACRO} "mitsubishi.f"
  !insertmacro ${MACRO} "siemens.h"
  !insertmacro ${MACRO} "siemens.f"
  !insertmacro ${MACRO} "userdef.h"
  !insertmacro ${MACRO} "userdef.f"
!macroend

; Compares two files byte by byte. Push the two paths; pops "1" when both
; exist and hold the same bytes, else "0". Templates are small.
!macro FILES_EQUAL_FUNCTION PREFIX
Function ${PREFIX}FilesEqual
  Exch $1          ; second path; the caller's $1 on the stack
  Exch
  Exch $0          ; first path; the caller's $0 on the stack
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  StrCpy $6 "0"
  ClearErrors
  FileOpen $2 $0 r
  ${IfNot} ${Errors}
    FileOpen $3 $1 r
    ${IfNot} ${Errors}
      ${Do}
        ClearErrors
        FileReadByte $2 $4
        ${If} ${Errors}
          ; the first file ended: equal when the second ends too
          ClearErrors
          FileReadByte $3 $5
          ${If} ${Errors}
            StrCpy $6 "1"
          ${EndIf}
          ${Break}
        ${EndIf}
        FileReadByte $3 $5
        ${If} ${Errors}
        ${OrIf} $4 != $5
          ${Break}
        ${EndIf}
      ${Loop}
      FileClose $3
    ${EndIf}
    FileClose $2
  ${EndIf}
  StrCpy $1 $6
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $0           ; the caller's $0
  Exch $1          ; the caller's $1 back, the answer on the stack
FunctionEnd
!macroend
!insertmacro FILES_EQUAL_FUNCTION ""
!insertmacro FILES_EQUAL_FUNCTION "un."

; Whether the shop edited an installed template: push its name; pops "1"
; when the program's folder has it and it differs from the copy the last
; install shipped (or there is no such copy), else "0".
!macro EDITED_FUNCTION PREFIX
Function ${PREFIX}TemplateEdited
  Exch $0
  ${If} ${FileExists} "$INSTDIR\$0"
    ${If} ${FileExists} "$INSTDIR\shipped\$0"
      Push "$INSTDIR\$0"
      Push "$INSTDIR\shipped\$0"
      Call ${PREFIX}FilesEqual
      Pop $0
      ${If} $0 == "1"
        StrCpy $0 "0"
      ${Else}
        StrCpy $0 "1"
      ${EndIf}
    ${Else}
      StrCpy $0 "1"
    ${EndIf}
  ${Else}
    StrCpy $0 "0"
  ${EndIf}
  Exch $0
FunctionEnd
!macroend
!insertmacro EDITED_FUNCTION ""
!insertmacro EDITED_FUNCTION "un."

; What an install does with one template whose new version is in
; $PLUGINSDIR\new: push its name; pops "replace" (write the new version as the
; template), "beside" (keep the edited template, write the new version as
; NAME.new) or "keep" (keep the edited template: the new version is the one
; shipped before, or the same as the edited one).
Function TemplateAction
  Exch $0
  Push $1
  Push $0
  Call TemplateEdited
  Pop $1
  ${If} $1 == "0"
    StrCpy $1 "replace"
  ${Else}
    StrCpy $1 "beside"
    Push "$INSTDIR\$0"
    Push "$PLUGINSDIR\new\$0"
    Call FilesEqual
    Pop $1
    ${If} $1 == "1"
      StrCpy $1 "keep"
    ${ElseIf} ${FileExists} "$INSTDIR\shipped\$0"
      Push "$INSTDIR\shipped\$0"
      Push "$PLUGINSDIR\new\$0"
      Call FilesEqual
      Pop $1
      ${If} $1 == "1"
        StrCpy $1 "keep"
      ${Else}
        StrCpy $1 "beside"
      ${EndIf}
    ${Else}
      StrCpy $1 "beside"
    ${EndIf}
  ${EndIf}
  StrCpy $0 $1
  Pop $1
  Exch $0
FunctionEnd

!macro INSTALL_TEMPLATE NAME
  File "/oname=$PLUGINSDIR\new\${NAME}" "${STAGE}\${NAME}"
  Push "${NAME}"
  Call TemplateAction
  Pop $R0
  ${If} $R0 == "replace"
    File "/oname=$INSTDIR\${NAME}" "${STAGE}\${NAME}"
    Delete "$INSTDIR\${NAME}.new"
  ${ElseIf} $R0 == "beside"
    File "/oname=$INSTDIR\${NAME}.new" "${STAGE}\${NAME}"
    DetailPrint "Kept the edited ${NAME}; the new version is beside it as ${NAME}.new"
  ${Else}
    DetailPrint "Kept the edited ${NAME}"
  ${EndIf}
  File "/oname=$INSTDIR\shipped\${NAME}" "${STAGE}\${NAME}"
!macroend

!macro UNINSTALL_TEMPLATE NAME
  Push "${NAME}"
  Call un.TemplateEdited
  Pop $R0
  ${If} $R0 == "0"
    Delete "$INSTDIR\${NAME}"
  ${Else}
    DetailPrint "Left the edited ${NAME}"
  ${EndIf}
  Delete "$INSTDIR\${NAME}.new"
  Delete "$INSTDIR\shipped\${NAME}"
!macroend

Section "Trelvane" SecMain
  SectionIn RO
  InitPluginsDir
  CreateDirectory "$PLUGINSDIR\new"
  SetOutPath "$INSTDIR"
  File "${STAGE}\trelvane.exe"
  File "${STAGE}\trelvane-cli.exe"
  File "${STAGE}\trelvane-help.html"
  CreateDirectory "$INSTDIR\shipped"
  !insertmacro FOR_EACH_TEMPLATE INSTALL_TEMPLATE

  WriteUninstaller "$INSTDIR\uninstall.exe"
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\trelvane.exe" "" "$INSTDIR\trelvane.exe" 0 \
    SW_SHOWNORMAL "" "Convert .tap programs for the controller"

  ; SHCTX: HKLM for all users, HKCU just for me (the mode's SetShellVarContext).
  DetailPrint "Installed for $MultiUser.InstallMode in $INSTDIR"
  WriteRegStr SHCTX "${APP_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${APP_KEY}" "Version" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${APP}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\trelvane.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\trelvane.exe"
  Delete "$INSTDIR\trelvane-cli.exe"
  Delete "$INSTDIR\trelvane-help.html"
  !insertmacro FOR_EACH_TEMPLATE UNINSTALL_TEMPLATE
  RMDir "$INSTDIR\shipped"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${APP}.lnk"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  DeleteRegKey SHCTX "${APP_KEY}"
SectionEnd
