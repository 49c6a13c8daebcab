#pragma once
// Where the setup dialogs' controls lie, in pixels, from their designs in dialog units: the
// prompt and the progress window use 8 pt "MS Shell Dlg" (a unit is 3/2 pixel across and 13/8
// down), the agreement 9 pt "굴림체" (3/2 both ways). Owner-drawn buttons and radios take the
// sizes of their bitmaps. Shared by the dialogs and by the program that draws their built-in
// bitmaps.

namespace tn::setup::forms {

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};

constexpr PixelRect ShellDlgUnits(int x, int y, int w, int h)
{
    return {x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8};
}
constexpr PixelRect GulimUnits(int x, int y, int w, int h)
{
    return {x * 3 / 2, y * 3 / 2, w * 3 / 2, h * 3 / 2};
}
constexpr PixelRect Sized(PixelRect at, int width, int height)
{
    return {at.x, at.y, width, height};
}

// The install prompt (205) and the progress window (201) share their size and background.
inline constexpr int kPromptWidth = 380, kPromptHeight = 213;
inline constexpr int kPromptCaption = 30;  // the top pixels that drag the window
inline constexpr PixelRect kPromptText = ShellDlgUnits(25, 21, 205, 34);
inline constexpr PixelRect kPromptOk = Sized(ShellDlgUnits(81, 60, 39, 13), 58, 21);
inline constexpr PixelRect kPromptCancel = Sized(ShellDlgUnits(125, 60, 39, 13), 58, 21);
inline constexpr PixelRect kProgressStatus = ShellDlgUnits(22, 60, 210, 12);
inline constexpr PixelRect kProgressBar = ShellDlgUnits(21, 42, 211, 13);

// The agreement (206).
inline constexpr int kAgreementWidth = 600, kAgreementHeight = 501;
inline constexpr int kAgreementCaption = 40;
inline constexpr PixelRect kAgreementText = GulimUnits(24, 167, 354, 92);
inline constexpr PixelRect kAgreeYes = Sized(GulimUnits(24, 263, 51, 8), 76, 13);
inline constexpr PixelRect kAgreeNo = Sized(GulimUnits(89, 263, 64, 8), 117, 13);
inline constexpr PixelRect kAgreeOk = Sized(GulimUnits(150, 304, 39, 14), 58, 21);
inline constexpr PixelRect kAgreeCancel = Sized(GulimUnits(193, 304, 35, 14), 53, 21);

// The plain colour below the backgrounds' title bars, which the faces' corners take too.
inline constexpr unsigned kPanelRgb = 0xF3F6FB;

}  // namespace tn::setup::forms
