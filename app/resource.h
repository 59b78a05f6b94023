// Resource ids of the program.
#pragma once

#define IDR_MAINFRAME 128
#define IDI_ICON2 129
// IDD_ABOUTBOX serves screens taller than wide; IDD_ABOUTBOX_WIDE serves all others.
#define IDD_ABOUTBOX 100
#define IDD_ABOUTBOX_WIDE 200
#define IDC_STATIC_ICON 201
#define IDC_STATIC_VERSION 202
#define IDC_STATIC_TEXT 203
#define IDS_NEW 301
#define IDS_MENU 302
#define IDM_MENU 402
