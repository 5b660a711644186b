#pragma once
// The Win32 form's window class, control identifiers, menu commands and resource names. A test that
// drives the program from outside finds the controls by these (GetDlgItem).
#include <windows.h>

namespace nqv::win32 {

inline constexpr const wchar_t* kFormClass = L"NqvTForm1";
inline constexpr const wchar_t* kImageClass = L"NqvImage";
inline constexpr const wchar_t* kGaugeClass = L"NqvGauge";
inline constexpr const wchar_t* kStationClass = L"NqvStation";

enum ControlId : int {
    idStaticText_mode7 = 100,
    idImage1,
    idLabel1,
    idStaticText1,
    idOpen_file,
    idImage2,
    idLabel6,
    idHW_Label,
    idGauge1,
    idImage3,
    idLabel7,
    idGauge2,
    idStaticText3,
    idImage4,
    idClose_btn,
};

enum MenuCommand : int {
    cmdClose1 = 200,
    cmdBootmode71,
    cmdAbout1,
    cmdStation,
};

// The station window's controls. The list's rows are the places, its columns the station form's
// (frontend/StationForm.h); each row's item data is its RowTone, the state column's image its icon.
enum StationControlId : int {
    idStationFiles = 300,
    idStationSupport,
    idStationList,
    idStationTotals,
    idStationNote,
    idStationStop,
};

// Asked of an image control: the index in ImageList1 of the icon it shows, -1 when it is empty.
inline constexpr UINT kMsgShownIcon = WM_APP + 1;
// Asked of a gauge: its progress (wParam 0) or its maximum (wParam 1); and its percentage (wParam 2).
inline constexpr UINT kMsgGaugeValue = WM_APP + 2;

// Resource identifiers (resources.rc); each picture's drawing twice as large 10 further on.
inline constexpr int kResAppIcon = 1;
inline constexpr int kResImageList = 10;
inline constexpr int kResGlyphOpenFolder = 11;
inline constexpr int kResGlyphExitDoor = 12;
inline constexpr int kResTwiceAsLarge = 10;

} // namespace nqv::win32
