#pragma once
// The configuration page: a menu of six sub-pages (skin, colour, shortcut, language and font,
// file type, animation). Skin, colours, font and language take effect by a restart inside the
// process; frame rate, animation speed and the page transition at once.
//
// UI thread only.

#include <string>

#include "standalone-player/forms/LumeoPages.h"

namespace tn::lumeo {

inline constexpr int kSlotConfigTitle = 220, kSlotConfigBack = 221;
inline constexpr int kSlotSkinName = 230, kSlotApplySkin = 231, kSlotFontName = 232, kSlotApplyFont = 233,
                     kSlotLanguage = 234;
inline constexpr int kSlotRedLabel = 240, kSlotRedSlider = 243, kSlotApplyColours = 246;
inline constexpr int kSlotDesktopShortcut = 270, kSlotStartMenuShortcut = 271;
inline constexpr int kSlotIcon = 290, kSlotFirstFileType = 292;  // 292..295
inline constexpr int kSlotSpeedLabelC = 300, kSlotFpsLabel = 301, kSlotSpeedSlider = 302, kSlotFpsSlider = 303,
                     kSlotTransition = 304;

// The transition names of the button (0 is the language's "Off").
const char* TransitionName(int kind);

class ConfigPage : public LumeoPage {
public:
    ConfigPage();

    void Build(PageContext& context) override;
    void Show(PageContext& context, bool wait) override;
    void Hide(PageContext& context, bool wait) override;
    int Handler(PageContext& context, int code, int sprite, float a, float b) override;

    void UpdateConfigTexts();
    void ShowConfigSubPage(int sub, int record);
    int SubPage() const { return sub_; }
    const std::string& Caption(int slot) const;

    void ChooseSkinFolder();
    void ChooseSkinFont();
    void ChooseIcon();

private:
    std::string T(int role) const;
    void SetLabel(int slot, const std::string& text);
    void OpenSubPage(int sub);

    PageContext* context_ = nullptr;
    int sub_ = 0;
    bool shownOnce_ = false;
    std::string captions_[100];
};

}  // namespace tn::lumeo
