#pragma once
// The form as both windows (Qt and Win32) build it: each control with its kind, its place, its
// caption, its font, whether it is visible and enabled before FormCreate, and its place in the tab
// order; and the menu's captions. A toolkit makes one widget of its own for each row.
#include "frontend/Captions.h"

#include <array>
#include <cstddef>

namespace nqv {

// The controls, by their names in the form, in the order they were laid out.
enum class Control : int {
    StaticText_mode7,
    Image1,
    Label1,
    StaticText1,
    open_file,
    Image2,
    Label6,
    HW_Label,
    Gauge1,
    Image3,
    Label7,
    Gauge2,
    StaticText3,
    Image4,
    close_btn,
};
inline constexpr std::size_t kControlCount = 15;

enum class ControlKind {
    Label,    // one line of text that does not wrap
    Bevelled, // text that wraps inside a thin sunken frame
    Badge,    // the boot mode sign: navy on the hint colour, in a sunken panel
    Image,    // one icon of ImageList1, or none
    Button,   // a push button with a glyph on its left
    Gauge,    // a maroon bar with the percentage done written inside
};

// Client pixels at 96 dots per inch.
struct ControlRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct ControlSpec {
    Control control;
    ControlKind kind;
    ControlRect rect;
    const char* caption = "";
    bool bold = false;
    bool visible = true;
    bool enabled = true;
    int tabOrder = -1;      // -1: Tab passes it by
    const char* glyph = ""; // a button's picture: "open-folder", "exit-door"
    int glyphSize = 0;      // its side in pixels
};

// The form's font: 11 pixels high (at 96 dots per inch), bold where a row says so.
inline constexpr int kFormFontPixels = 11;

inline constexpr const char* kBootMode7Caption = " Boot mode \"7\" ";
inline constexpr const char* kHintCaption =
    "use button \"Open...\" to find and open update file, uploading will start automatic.";

// One row a control; every row in the order of Control.
inline constexpr std::array<ControlSpec, kControlCount> kFormControls{{
    {Control::StaticText_mode7, ControlKind::Badge, {104, 2, 95, 17}, kBootMode7Caption, true, false},
    {Control::Image1, ControlKind::Image, {16, 20, 17, 16}},
    {Control::Label1, ControlKind::Label, {40, 22, 132, 13}, "Negotiations to the machine"},
    {Control::StaticText1, ControlKind::Bevelled, {40, 38, 161, 49}, kHintCaption},
    {Control::open_file,
     ControlKind::Button,
     {40, 94, 161, 25},
     "Open Hex file for update",
     false,
     true,
     true,
     0,
     "open-folder",
     16},
    {Control::Image2, ControlKind::Image, {16, 140, 17, 17}},
    {Control::Label6, ControlKind::Label, {40, 142, 83, 13}, kStep1Caption},
    {Control::HW_Label, ControlKind::Label, {144, 142, 58, 13}, "HW: 0003", true, false},
    {Control::Gauge1, ControlKind::Gauge, {16, 166, 185, 18}},
    {Control::Image3, ControlKind::Image, {16, 212, 17, 17}},
    {Control::Label7, ControlKind::Label, {40, 214, 83, 13}, kStep2Caption},
    {Control::Gauge2, ControlKind::Gauge, {16, 238, 185, 18}},
    {Control::StaticText3, ControlKind::Bevelled, {40, 266, 161, 57}, kVerifyingText},
    {Control::Image4, ControlKind::Image, {16, 306, 17, 17}},
    {Control::close_btn,
     ControlKind::Button,
     {40, 330, 161, 25},
     "Close the program",
     false,
     true,
     true,
     1,
     "exit-door",
     18},
}};

constexpr bool rowsInControlOrder()
{
    for (std::size_t i = 0; i < kFormControls.size(); ++i)
        if (static_cast<std::size_t>(kFormControls[i].control) != i)
            return false;
    return true;
}
static_assert(rowsInControlOrder(), "kFormControls: one row a control, in the order of Control");

// Windows moves the focus with Tab in the order the controls were made: the tab order rises along the rows.
constexpr bool tabOrderAlongRows()
{
    int last = -1;
    for (const ControlSpec& spec : kFormControls)
        if (spec.tabOrder >= 0) {
            if (spec.tabOrder <= last)
                return false;
            last = spec.tabOrder;
        }
    return true;
}
static_assert(tabOrderAlongRows(), "kFormControls: the tab order rises along the rows");

constexpr const ControlSpec& controlSpec(Control control) { return kFormControls[static_cast<std::size_t>(control)]; }

// The menu bar: the item Close1, the menu Options1 with the radio item Bootmode71, the menu Help1 with
// About1.
inline constexpr const char* kClose1Caption = "Close";
inline constexpr const char* kOptions1Caption = "Options";
inline constexpr const char* kBootmode71Caption = "Boot mode \"7\"";
inline constexpr const char* kHelp1Caption = "?";
inline constexpr const char* kAbout1Caption = "About";

} // namespace nqv
