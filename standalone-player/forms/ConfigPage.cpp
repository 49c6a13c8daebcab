/*
 * Builds the widgets of every sub-page in one go and afterwards only slides the current sub-page's
 * sprites in and out. A click, slider move or dialog result reaches Handler, which writes the
 * setting or the sprite window's value and then has UpdateConfigTexts read it all back into labels
 * and sliders, so the widgets hold no state of their own. Apply buttons only ask the program for a
 * restart; the new start builds a fresh page, and its first Show opens the sub-page the request
 * came from. Build must come first, because it sets the context pointer the other methods work
 * through.
 */
#include "standalone-player/forms/ConfigPage.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/qt/QtDialogs.h"
#include "standalone-player/FileTypes.h"
#include "standalone-player/forms/LumeoProgram.h"
#include "standalone-player/forms/LumeoTexts.h"
#include "ui/FolderPicker.h"
#include "ui/Prompt.h"
#include "ui/Text.h"

namespace tn::lumeo {

namespace {

// Indexed by sub-page number; entry 0 is the menu, whose text also begins the title band of the
// others.
constexpr int kSubNames[7] = {kTextPageTitle, kTextSkinPage, kTextColourPage, kTextShortcutPage,
                              kTextLanguagePage, kTextFileTypePage, kTextAnimationPage};
// The menu's buttons and the sub-pages they open.
constexpr int kMenuButtons[6][2] = {{222, 1}, {223, 2}, {226, 3}, {227, 4}, {228, 5}, {229, 6}};

// Sub-pages 1 to 6 share the title band (220) and the back button (221); the menu has neither.
// Build uses each listed slot without a null check, so a slot added here must be created there
// too.
const std::vector<int>& SubPageSlots(int sub) {
    static const std::vector<int> subs[7] = {
        {222, 223, 226, 227, 228, 229},
        {220, 221, 230, 231},
        {220, 221, 240, 241, 242, 243, 244, 245, 246},
        {220, 221, 270, 271},
        {220, 221, 232, 233, 234},
        {220, 221, 290, 292, 293, 294, 295},
        {220, 221, 300, 301, 302, 303, 304},
    };
    // Out-of-range numbers land on the nearest list: -1 gives the menu, 9 the animation page.
    return subs[std::clamp(sub, 0, 6)];
}

// In the order of the label and slider slots, so slot minus first slot is the index: 241 - 240 = 1
// is green.
constexpr Setting kColours[3] = {Setting::ColorR, Setting::ColorG, Setting::ColorB};

}  // namespace

const char* TransitionName(int kind) {
    static const char* const names[7] = {"Off", "Center A", "Center B", "Left A", "Left B", "Top Left A", "Top Left B"};
    return names[kind >= 0 && kind <= 6 ? kind : 0];
}

ConfigPage::ConfigPage() : LumeoPage(kConfigPage, "tile-co.bmp") {}

// Reads the language on each call. Labels set by UpdateConfigTexts therefore follow a language
// change at once, while those set only in Build keep the old language until the next start.
std::string ConfigPage::T(int role) const {
    return Text(TextRole(role), context_->core.Settings().Get(Setting::LanguageCode));
}

// Slots outside 220..319 yield a shared empty string, so the returned reference stays valid either
// way.
const std::string& ConfigPage::Caption(int slot) const {
    static const std::string none;
    const int i = slot - 220;
    return i >= 0 && i < 100 ? captions_[i] : none;
}

// Keeps the text even when the slot has no sprite, so Caption still answers.
void ConfigPage::SetLabel(int slot, const std::string& text) {
    const int i = slot - 220;
    if (i >= 0 && i < 100) captions_[i] = text;
    if (CSprite* s = context_->sprites.GetSprite(slot)) s->SetCaption(text);
}

void ConfigPage::Build(PageContext& c) {
    LumeoPage::Build(c);
    // The context must outlive the page: TearDown in LumeoProgram resets the pages before it.
    context_ = &c;
    CSpriteWindow& sprites = c.sprites;
    // All places are fractions of the page width a and of the height b left above the toolbar box.
    // With a = 400 and b = 300 the menu buttons are 160 wide, at x 40 and 200 and y 60, 120 and
    // 180.
    const int a = c.width, b = std::max(1, c.height - c.toolbarBoxHeight);
    const int cs = std::max(4, c.core.Settings().Get(Setting::FontSize)), g = cs / 2;
    auto button = [&](int slot, int width, int x, int y) {
        sprites.CreateImageSprite(slot, "cc-button.bmp", std::max(1, width), cs, CSprite::kButton, kGroupPage);
        sprites.GetSprite(slot)->PlaceSprite(x, y);
    };
    // The title band slides down from above.
    sprites.CreateTextSprite(kSlotConfigTitle, 0x323232, std::max(1, a), cs + 2, CSprite::kPlain, kGroupPage);
    CSprite& title = *sprites.GetSprite(kSlotConfigTitle);
    title.SetBlend(kBlendAverage);
    title.SetPosition(0, -(cs + 2));
    // The home is above the top edge as well, because the loop near the end of Build moves each
    // sprite to its home. With cs = 16 the band waits at -18 and slides to 0.
    title.SetHome(0, -(cs + 2));
    title.SetMotion(CSprite::kRecordIn, 0, float(-(cs + 2)), 0, 0, 1000, 40, kEndStop);
    title.SetMotion(CSprite::kRecordOut, 0, 0, 0, float(-(cs + 2)), 1000, 40, kEndStop);
    title.SetSubLayer(3);
    title.SetVisible(true);
    // With cs = 20 and g = 10 the top is 30 above the end of the area, which leaves 10 free below
    // a 20 high button; the right edge is 4 short of the page's.
    button(kSlotConfigBack, a / 2, a / 2 - 4, b - 3 * g);
    button(222, 2 * a / 5, a / 10, b / 5);
    button(223, 2 * a / 5, a / 10, 2 * b / 5);
    button(226, 2 * a / 5, a / 10, 3 * b / 5);
    // The right column is not in slot order: 228 (file types) stands above 227 (language).
    button(228, 2 * a / 5, a / 2, b / 5);
    button(227, 2 * a / 5, a / 2, 2 * b / 5);
    button(229, 2 * a / 5, a / 2, 3 * b / 5);
    button(kSlotSkinName, 5 * a / 6, g, b / 4);
    button(kSlotApplySkin, a / 2, g, b / 2);
    for (int i = 0; i < 3; ++i) {
        button(kSlotRedLabel + i, 2 * a / 5, g, (i + 1) * b / 6);
        sprites.CreateImageSprite(kSlotRedSlider + i, "cc-sliderh.bmp", a / 2, 0, CSprite::kHorizontalSlider, kGroupPage);
        const CSprite& l = *sprites.GetSprite(kSlotRedLabel + i);
        CSprite& s = *sprites.GetSprite(kSlotRedSlider + i);
        // Centres the slider on its label: a label 20 high and a slider 12 high put it 4 lower. A
        // taller slider gives a negative offset and moves up.
        s.PlaceSprite(a / 2 - g, (i + 1) * b / 6 + (l.Height() - s.Height()) / 2);
    }
    button(kSlotApplyColours, a / 2, g, 4 * b / 6);
    button(kSlotDesktopShortcut, 3 * a / 4, g, b / 4);
    button(kSlotStartMenuShortcut, 3 * a / 4, g, b / 2);
    button(kSlotLanguage, 5 * a / 6, g, b / 5);
    button(kSlotFontName, 5 * a / 6, g, 2 * b / 5);
    button(kSlotApplyFont, a / 2, g, 3 * b / 5);
    button(kSlotIcon, a / 2, g, b / 7);
    const char* types[4] = {"mp3", "mp2", "m3u", "pla"};
    // The same index i picks the entry in FileTypeBoxes() and kFileTypeExtensions, so the order
    // here has to agree with both. Rows start at 2 because the icon button takes the first
    // seventh.
    for (int i = 0; i < 4; ++i) {
        const int slot = kSlotFirstFileType + i;
        sprites.CreateImageSprite(slot, "cc-checkbox.bmp", a / 2, cs, CSprite::kCheckBox, kGroupPage);
        CSprite& s = *sprites.GetSprite(slot);
        s.PlaceSprite(g, (i + 2) * b / 7);
        SetLabel(slot, types[i]);
    }
    button(kSlotSpeedLabelC, 2 * a / 5, g, b / 5);
    button(kSlotFpsLabel, 2 * a / 5, g, 2 * b / 5);
    for (int i = 0; i < 2; ++i) {
        sprites.CreateImageSprite(kSlotSpeedSlider + i, "cc-sliderh.bmp", a / 2, 0, CSprite::kHorizontalSlider,
                                  kGroupPage);
        const CSprite& l = *sprites.GetSprite(kSlotSpeedLabelC + i);
        CSprite& s = *sprites.GetSprite(kSlotSpeedSlider + i);
        s.PlaceSprite(a / 2 - g, (i + 1) * b / 5 + (l.Height() - s.Height()) / 2);
    }
    button(kSlotTransition, a - cs, g, 3 * b / 5);
    for (int sub = 0; sub < 7; ++sub)
        for (int slot : SubPageSlots(sub)) {
            // Every sub-page waits at home until ShowConfigSubPage starts its motion. Slots 220
            // and 221 come up six times, which changes nothing after the first.
            CSprite& s = *sprites.GetSprite(slot);
            s.SetPosition(s.HomeX(), s.HomeY());
        }
    for (const auto& [slot, sub] : kMenuButtons) SetLabel(slot, T(kSubNames[sub]));
    SetLabel(kSlotConfigBack, T(kTextBack));
    for (int slot : {kSlotApplySkin, kSlotApplyColours, kSlotApplyFont}) SetLabel(slot, T(kTextApply));
    SetLabel(kSlotDesktopShortcut, T(kTextDesktopShortcut));
    SetLabel(kSlotStartMenuShortcut, T(kTextStartMenuShortcut));
    SetLabel(kSlotIcon, T(kTextIcon));
    // Fills the labels that carry a current value; it needs the sprites made above.
    UpdateConfigTexts();
}

// Plays one record on all sprites of a sub-page. The title changes only on the way in, so a page
// sliding out keeps its own, and the menu, which has no band, leaves it alone.
void ConfigPage::ShowConfigSubPage(int sub, int record) {
    for (int slot : SubPageSlots(sub))
        if (CSprite* s = context_->sprites.GetSprite(slot)) s->StartMotion(0, record);
    if (sub > 0 && record == CSprite::kRecordIn) {
        std::string title = T(kTextPageTitle) + " - " + T(kSubNames[sub]);
        // The band takes its text through SetText, not through SetLabel, so the copy for
        // Caption(220) is stored by hand.
        captions_[0] = title;
        if (CSprite* s = context_->sprites.GetSprite(kSlotConfigTitle)) s->SetText(title, 0x323232);
    }
}

void ConfigPage::OpenSubPage(int sub) {
    context_->program.EndTextInput();
    // The old sub-page must leave before sub_ changes, since sub_ is the only record of which
    // sprites are on the page.
    ShowConfigSubPage(sub_, CSprite::kRecordOut);
    sub_ = std::clamp(sub, 0, 6);
    ShowConfigSubPage(sub_, CSprite::kRecordIn);
}

void ConfigPage::Show(PageContext& c, bool wait) {
    LumeoPage::Show(c, wait);
    if (!context_) return;
    // The start kind counts for the first Show only; later ones return to the sub-page the user
    // left.
    if (!shownOnce_) {
        shownOnce_ = true;
        // Indexed by start kind. The last entry is 4, not 3, because fonts are on sub-page 4 and
        // sub-page 3 holds the shortcuts.
        const int kinds[4] = {0, 1, 2, 4};
        sub_ = c.startKind >= kSkinApplied && c.startKind <= kFontApplied ? kinds[c.startKind] : 0;
    }
    // The boxes are read from the store after the pages are built, so they are ticked here.
    for (int i = 0; i < 4; ++i)
        if (CSprite* box = c.sprites.GetSprite(kSlotFirstFileType + i)) box->SetValue(c.core.FileTypeBoxes()[size_t(i)] ? 1 : 0, 0);
    ShowConfigSubPage(sub_, CSprite::kRecordIn);
    // The condition never becomes true, so the time limit alone ends the wait.
    if (wait) c.program.Sprites()->WaitUntil([] { return false; }, 1500);
}

void ConfigPage::Hide(PageContext& c, bool wait) {
    LumeoPage::Hide(c, wait);
    if (!context_) return;
    // sub_ is kept, so the next Show brings the same sub-page back.
    ShowConfigSubPage(sub_, CSprite::kRecordOut);
    if (wait) c.program.Sprites()->WaitUntil([] { return false; }, 1500);
}

void ConfigPage::UpdateConfigTexts() {
    if (!context_) return;
    LumeoSettings& settings = context_->core.Settings();
    CSpriteWindow& sprites = context_->sprites;
    SetLabel(kSlotSkinName, T(kTextSkinLabel) + " - " + settings.Text(Setting::Skin));
    const char* colourNames[3] = {"Red = ", "Green = ", "Blue = "};
    for (int i = 0; i < 3; ++i) {
        const int v = settings.Get(kColours[i]);
        SetLabel(kSlotRedLabel + i, colourNames[i] + std::to_string(v));
        // Maps -100..100 to 0..1, the inverse of the drag in Handler: 50 gives 0.75, and (0.75 -
        // 0.5) * 200 gives 50 again.
        if (CSprite* s = sprites.GetSprite(kSlotRedSlider + i)) s->SetValue(-1, float(v) * 0.005f + 0.5f);
    }
    SetLabel(kSlotLanguage,
             T(kTextLanguagePage) + " - " + T(settings.Get(Setting::LanguageCode) == 0 ? kTextKorean : kTextEnglish));
    SetLabel(kSlotFontName, T(kTextFontLabel) + " - " + settings.Text(Setting::FontName));
    const int fps = sprites.Fps();
    SetLabel(kSlotFpsLabel, "FPS = " + std::to_string(fps));
    // The slider's full length is 40 frames a second, so 20 stands in the middle.
    if (CSprite* s = sprites.GetSprite(kSlotFpsSlider)) s->SetValue(-1, float(fps) * 0.025f);
    const float speed = sprites.AnimationSpeed();
    // Rounded, because steps of 0.01 are not exact in a float: 100.9999 must read 101, not 100.
    SetLabel(kSlotSpeedLabelC, T(kTextSpeed) + " = " + std::to_string(int(std::lround(speed * 100))));
    if (CSprite* s = sprites.GetSprite(kSlotSpeedSlider)) s->SetValue(-1, speed * 0.5f);
    const int transition = context_->program.TransitionKind();
    SetLabel(kSlotTransition,
             T(kTextTransition) + " - " + (transition == 0 ? T(kTextOff) : std::string(TransitionName(transition))));
}

// Returns 1 for an event it took and 0 otherwise. In the button switch, a case that breaks goes on
// to refresh the texts; one that returns has changed no value shown here.
int ConfigPage::Handler(PageContext& c, int code, int sprite, float a, float) {
    if (!context_) return 0;
    LumeoSettings& settings = c.core.Settings();
    CSpriteWindow& sprites = c.sprites;
    switch (code) {
    case kCodeButton:
        for (const auto& [slot, sub] : kMenuButtons)
            if (sprite == slot) {
                OpenSubPage(sub);
                return 1;
            }
        switch (sprite) {
        case kSlotConfigBack: OpenSubPage(0); return 1;
        case kSlotSkinName: ChooseSkinFolder(); break;
        // RequestRestart only posts the work, so this handler has returned before the restart
        // destroys the page.
        case kSlotApplySkin: c.program.RequestRestart(kSkinApplied); return 1;
        case kSlotApplyColours: c.program.RequestRestart(kColoursApplied); return 1;
        case kSlotApplyFont: c.program.RequestRestart(kFontApplied); return 1;
        case kSlotRedLabel:
        case kSlotRedLabel + 1:
        // A click on a colour's label resets it to 0, the middle of its slider; the frame rate and
        // speed labels reset to their middles too.
        case kSlotRedLabel + 2: settings.Set(kColours[sprite - kSlotRedLabel], 0); break;
        case kSlotDesktopShortcut: CreatePageShortcut(c.core.Paths(), false); return 1;
        case kSlotStartMenuShortcut: CreatePageShortcut(c.core.Paths(), true); return 1;
        case kSlotLanguage: settings.Set(Setting::LanguageCode, settings.Get(Setting::LanguageCode) == 0 ? 1 : 0); break;
        case kSlotFontName: ChooseSkinFont(); break;
        case kSlotIcon: ChooseIcon(); break;
        case kSlotFpsLabel: sprites.SetFps(20); break;
        case kSlotSpeedLabelC: sprites.SetAnimationSpeed(1.0f); break;
        // Steps through the seven kinds and wraps: after 6 comes (6 + 1) % 7 = 0, off.
        case kSlotTransition: c.program.SetTransition((c.program.TransitionKind() + 1) % 7); break;
        default: return 0;
        }
        UpdateConfigTexts();
        return 1;
    case kCodeCheckBox:
        if (sprite >= kSlotFirstFileType && sprite < kSlotFirstFileType + 4) {
            SetFileTypeBox(c.core.Paths(), kFileTypeExtensions[size_t(sprite - kSlotFirstFileType)], a != 0);
            // Reads the boxes again after the change, since the next Show ticks the sprites from
            // the core's copy.
            c.core.ReadFileTypeBoxes();
            return 1;
        }
        return 0;
    case kCodeHorizontalStart:
    case kCodeHorizontalEnd: {
        const int by = code == kCodeHorizontalStart ? -1 : 1;
        if (sprite >= kSlotRedSlider && sprite < kSlotRedSlider + 3) {
            const Setting s = kColours[sprite - kSlotRedSlider];
            // One step is 5, cut at the ends: 98 + 5 becomes 100.
            settings.Set(s, std::clamp(settings.Get(s) + 5 * by, -100, 100));
        } else if (sprite == kSlotFpsSlider) {
            sprites.SetFps(std::clamp(sprites.Fps() + by, 4, 40));
        } else if (sprite == kSlotSpeedSlider) {
            sprites.SetAnimationSpeed(std::clamp(sprites.AnimationSpeed() + 0.01f * float(by), 0.2f, 2.0f));
        } else {
            return 0;
        }
        UpdateConfigTexts();
        return 1;
    }
    case kCodeHorizontalDrag:
        if (sprite >= kSlotRedSlider && sprite < kSlotRedSlider + 3)
            settings.Set(kColours[sprite - kSlotRedSlider], std::clamp(int((a - 0.5f) * 200), -100, 100));
        else if (sprite == kSlotFpsSlider)
            sprites.SetFps(int(std::max(a, 0.1f) * 40));
        else if (sprite == kSlotSpeedSlider)
            sprites.SetAnimationSpeed(std::max(a, 0.1f) * 2);
        else
            return 0;
        UpdateConfigTexts();
        return 1;
    default: return 0;
    }
}

// ---- dialogs ----------------------------------------------------------------------------------

void ConfigPage::ChooseSkinFolder() {
    const auto& paths = context_->core.Paths();
    const QString root = QString::fromStdString((paths.programDir / "skin").string());
    QString chosen;
    {
        DialogScope scope(context_->program);
        chosen = ui::PickFolder(context_->program.Window(), "lumeo-skin", ui::U("Choose a Skin"), root);
    }
    if (chosen.isEmpty()) return;
    // Only the folder's name is stored, not its path. cleanPath drops a trailing slash, without
    // which fileName() would be empty: "skin/blue/" gives "blue".
    const QString name = QFileInfo(QDir::cleanPath(chosen)).fileName();
    // A name that cannot be converted, or an empty one, leaves the current skin setting as it was.
    if (auto text = ui::ToAnsi(name); text && !text->empty()) context_->core.Settings().SetText(Setting::Skin, *text);
}

void ConfigPage::ChooseSkinFont() {
    LumeoSettings& settings = context_->core.Settings();
    DialogScope scope(context_->program);
    // Scripted: "face|text height|colour" (the colour a number, red in the low byte).
    if (const auto answer = ui::AnswerPrompt("lumeo-font", ui::U("Font"), QString())) {
        const QStringList parts = answer->split(QLatin1Char('|'));
        bool heightOk = false, colourOk = false;
        // Everything is checked before the first Set, so a malformed answer changes nothing.
        // "Arial|14|255" stores size 16 and pure red.
        if (parts.size() != 3) return;
        const int height = parts[1].toInt(&heightOk);
        const uint colour = parts[2].toUInt(&colourOk);
        const auto face = ui::ToAnsi(parts[0]);
        if (!heightOk || !colourOk || !face || face->empty()) return;
        settings.SetText(Setting::FontName, *face);
        settings.Set(Setting::FontColor, int(colour & 0xFFFFFF));
        settings.Set(Setting::FontSize, height + 2);
        UpdateConfigTexts();
        return;
    }
    // Qt's font dialog has no colour: the colour dialog follows, and OK on both stores.
    QFont initial(ui::FromAnsi(settings.Text(Setting::FontName)));
    // The stored size is the text height plus 2, so 16 opens the dialog at 14. Qt accepts only
    // pixel sizes above zero, hence the lower bound.
    initial.setPixelSize(std::max(1, settings.Get(Setting::FontSize) - 2));
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, initial, context_->program.Window());
    if (!ok) return;
    const int c = settings.Get(Setting::FontColor);
    const QColor colour =
        QColorDialog::getColor(QColor(c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF), context_->program.Window());
    // Cancelling the second dialog also discards the font chosen in the first.
    if (!colour.isValid()) return;
    const auto face = ui::ToAnsi(font.family());
    if (!face) return;
    settings.SetText(Setting::FontName, *face);
    settings.Set(Setting::FontColor, int(Rgb(colour.red(), colour.green(), colour.blue())));
    // Adds the same 2 as the scripted answer; CreateWindow takes it off again when it sets the
    // font.
    settings.Set(Setting::FontSize, QFontMetrics(font).height() + 2);
}

void ConfigPage::ChooseIcon() {
    const auto& paths = context_->core.Paths();
    QString chosen;
    {
        DialogScope scope(context_->program);
        // An answer, even an empty one, replaces the dialog; an empty one then ends the method
        // below without a change.
        if (const auto answer = ui::AnswerPrompt("lumeo-icon", ui::U("Icon"), QString())) {
            chosen = *answer;
        } else {
            QFileDialog dialog(context_->program.Window(), QString(), QString::fromStdString(paths.programDir.string()));
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setFileMode(QFileDialog::ExistingFile);
            dialog.setNameFilters(platform::qt::nameFiltersOf({{"Icon Files (ICO)", "*.ICO"}}));
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) chosen = dialog.selectedFiles().front();
        }
    }
    if (chosen.isEmpty()) return;
    const auto text = ui::ToAnsi(QDir::cleanPath(chosen));
    if (!text) return;
    // Unlike the skin, the icon is stored with its whole path.
    context_->core.Settings().SetText(Setting::Icon, *text);
    RegisterFileClass(paths);
}

}  // namespace tn::lumeo
