// Resource and control ids of the stub, shared by the resource script and
// the code.
#pragma once

#define IDI_SFX 102
#define IDD_DESTINATION 103

#define IDC_DESTINATION 1000
#define IDC_BROWSE 1001
#define IDC_STARTMENU 1002
#define IDC_DESKTOP 1003
#define IDC_SENDTO 1004
#define IDC_DESTINATION_LABEL 1005
#define IDC_ABORT 1017

// The predefined control classes as a dialog template names them by number.
#define DIALOG_BUTTON 0x80
#define DIALOG_EDIT 0x81
#define DIALOG_STATIC 0x82
