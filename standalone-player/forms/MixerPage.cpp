/*
 * Turns the codes of the volume, balance, speed, equaliser, effect and play-mode widgets into
 * settings, and the settings into widget texts and mixer values. Handler changes a setting or a
 * preset, then UpdateMixerTexts reads the settings again, fills values_ and ends in DrawEqualizer,
 * which hands the whole struct to the engine. The settings and presets_ therefore hold the state,
 * while captions, slider positions and values_ are derived from them. Build has to run first,
 * since it sets context_ and creates the sprites. Two graph surfaces take turns, graph_ telling
 * which one is on screen, and the widgets of the tab in tab_ slide in and out together.
 */
#include "standalone-player/forms/MixerPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "standalone-player/forms/LumeoProgram.h"
#include "standalone-player/forms/LumeoTexts.h"

namespace tn::lumeo {

namespace {

// Index i means the same effect in both arrays and in slot 200 + i, so a change of order has to be
// made in all three places.
constexpr const char* kEffectNames[5] = {"Crystalizer", "T. Enhancer", "Vocal Reducer", "Wide Stereo", "Limiter"};
constexpr Setting kEffectSettings[5] = {Setting::EffectCR, Setting::EffectTE, Setting::EffectVR, Setting::EffectCE,
                                        Setting::EffectLT};

// The widgets of each tab.
const std::vector<int>& TabSlots(int tab) {
    // Build fetches each slot listed here without a null check, so a new widget needs a sprite
    // created in Build as well as an entry here.
    static const std::vector<int> tabs[4] = {
        {kSlotVolumeLabel, kSlotVolume, kSlotBalanceLabel, kSlotBalance, kSlotSpeedLabel, kSlotSpeed},
        {kSlotGraphA, kSlotGraphB, kSlotPresetPrevious, kSlotPresetNext, kSlotPresetLabel, kSlotEqSwitch, kSlotEqReset},
        {200, 201, 202, 203, 204},
        {kSlotDj, kSlotPlayMode, kSlotRepeat, kSlotShuffle},
    };
    return tabs[std::clamp(tab, 0, 3)];
}

}  // namespace

// Cut, not rounded: 0.5 gives 100 and 0.999 gives 199. UpdateMixerTexts uses the inverse, volume /
// 200, to place the slider.
int VolumeOf(float v) { return std::clamp(int(v * 200), 0, 200); }
// The middle of the slider is balance 0. The cut goes towards zero, so 0.498 (-0.4) also gives 0.
int BalanceOf(float v) { return std::clamp(int(v * 200 - 100), -100, 100); }
int SpeedOf(float v) { return std::clamp(int(v * 50 + 75), 75, 125); }

// A graph without height answers the flat gain 1.0 instead of dividing by zero. With h 100, y 25
// gives 75 / 100 + 0.5 = 1.25.
float GainAt(int y, int h) {
    if (h <= 0) return 1.0f;
    y = std::clamp(y, 0, h);
    return float(h - y) / float(h) + 0.5f;
}

// Pixels left over by w / 16 belong to the last band: with w 330 a band is 20 wide, and x 325
// gives 16, clamped to 15. The lower limit of 1 avoids a division by zero on a graph narrower than
// 16.
int BandAt(int x, int w) {
    const int bandW = std::max(1, w / 16);
    return std::clamp(x / bandW, 0, 15);
}

MixerPage::MixerPage() : LumeoPage(kMixerPage, "tile-mi.bmp") {}

// The language is looked up at each call, so a changed LanguageCode shows at the next
// UpdateMixerTexts.
std::string MixerPage::T(int role) const {
    return Text(TextRole(role), context_->core.Settings().Get(Setting::LanguageCode));
}

// captions_ covers slots 160..223. Other slots get one shared empty string, so the returned
// reference stays valid.
const std::string& MixerPage::Caption(int slot) const {
    static const std::string none;
    const int i = slot - kSlotVolumeLabel;
    return i >= 0 && i < 64 ? captions_[i] : none;
}

// The text is kept even when the slot has no sprite, so Caption answers either way.
void MixerPage::SetLabel(int slot, const std::string& text) {
    const int i = slot - kSlotVolumeLabel;
    if (i >= 0 && i < 64) captions_[i] = text;
    if (CSprite* s = context_->sprites.GetSprite(slot)) s->SetCaption(text);
}

std::filesystem::path MixerPage::PresetFile() const { return context_->core.Paths().dataDir / "EQ.SET"; }

void MixerPage::Build(PageContext& c) {
    LumeoPage::Build(c);
    context_ = &c;
    CSpriteWindow& sprites = c.sprites;
    LumeoSettings& settings = c.core.Settings();
    const int a = c.width, b = c.height, D = c.fontHeight > 0 ? c.fontHeight : 12;

    const int boxH = BuildTopBox(c, kSlotMixerBox, "mi-groupbox.bmp", c.core.Layout().effects[kMixerBox]).Height();
    // The tab buttons in group 7.
    static constexpr const char* kTabs[] = {"mi-page-sl.bmp", "mi-page-eq.bmp", "mi-page-ef.bmp", "mi-page-dj.bmp"};
    BuildTopRow(c, kGroupMixerTabs, kSlotFirstTab, kTabs, CSprite::kPlain, boxH, [](CSprite& t, int x) {
        t.SetPosition(x, 0);
        t.SetHome(x, 0);
        t.SetLevelMotion(CSprite::kRecordPulse, 150, -150, 30, kEndPingPong);
        t.SetVisible(true);
    });

    // Height left between the top box and the toolbar; the tabs divide it among their rows. At
    // least 1 in a very low window.
    const int free = std::max(1, b - c.toolbarBoxHeight - boxH);
    // Tab 0: three labels and sliders.
    const int C = free / 5;
    for (int row = 0; row < 3; ++row) {
        const int label = kSlotVolumeLabel + 2 * row, slider = label + 1;
        // Each row starts half a step into its own fifth: with free 500 the labels start 50, 150
        // and 250 below the box.
        const int y = boxH + (row + 1) * C - C / 2;
        sprites.CreateImageSprite(label, "cc-button.bmp", 2 * a / 5, D + 2, CSprite::kButton, kGroupPage);
        sprites.CreateImageSprite(slider, "cc-sliderh.bmp", a / 2, 0, CSprite::kHorizontalSlider, kGroupPage);
        CSprite& l = *sprites.GetSprite(label);
        CSprite& s = *sprites.GetSprite(slider);
        l.PlaceSprite(D / 2, y);
        s.PlaceSprite(a / 2 - D / 2, y + (l.Height() - s.Height()) / 2);
    }
    // Tab 1: the graph (two surfaces, one shown), the preset line and the switch and reset.
    const int bandW = std::max(1, (a - D) / 16);
    const int graphH = std::max(1, 2 * free / 3);
    const int graphY = boxH + D / 2;
    for (int slot : {kSlotGraphA, kSlotGraphB}) {
        // The width is a whole multiple of 16, so W / 16 in DrawEqualizer and BandAt gives back
        // exactly bandW. With a 320 and D 12, bandW is 19 and the surface 304 wide.
        sprites.CreateTextSprite(slot, sprites.KeyColour(), 16 * bandW, graphH, CSprite::kPlain, kGroupPage);
        CSprite& g = *sprites.GetSprite(slot);
        g.PlaceSprite(D / 2, graphY);
        // The graph comes in from the right window edge and leaves until its whole width is past
        // the left edge.
        g.SetMotion(CSprite::kRecordIn, float(a), float(graphY), float(D / 2), float(graphY), 100, 3, kEndStop);
        g.SetMotion(CSprite::kRecordOut, float(D / 2), float(graphY), float(-16 * bandW), float(graphY), 100, 6, kEndStop);
        // FlashGraphs starts this record by its number, 2.
        g.SetLevelMotion(2, 0, -140, -20, kEndPingPongOnce);
        g.SetPosition(a, graphY);
        g.SetHome(a, graphY);
    }
    const int presetY = graphY + graphH + 2;
    sprites.CreateImageSprite(kSlotPresetPrevious, "mi-prev.bmp", 0, 0, CSprite::kButton, kGroupPage);
    sprites.CreateImageSprite(kSlotPresetNext, "mi-next.bmp", 0, 0, CSprite::kButton, kGroupPage);
    sprites.GetSprite(kSlotPresetPrevious)->PlaceSprite(D / 2, presetY);
    // The button was created without a size of its own choosing, so its width is read back to line
    // its right edge up with the graph's.
    const int nextW = sprites.GetSprite(kSlotPresetNext)->Width();
    sprites.GetSprite(kSlotPresetNext)->PlaceSprite(D / 2 + 16 * bandW - nextW, presetY);
    sprites.CreateTextSprite(kSlotPresetLabel, sprites.KeyColour(), 160, D + 2, CSprite::kPlain, kGroupPage);
    sprites.GetSprite(kSlotPresetLabel)->PlaceSprite(D / 2 + 16 * bandW / 2 - 80, presetY);
    sprites.CreateImageSprite(kSlotEqSwitch, "cc-button.bmp", 2 * a / 5, D + 2, CSprite::kButton, kGroupPage);
    sprites.CreateImageSprite(kSlotEqReset, "cc-button.bmp", 2 * a / 5, D + 2, CSprite::kButton, kGroupPage);
    sprites.GetSprite(kSlotEqSwitch)->PlaceSprite(D / 2, presetY + D + 4);
    sprites.GetSprite(kSlotEqReset)->PlaceSprite(a - D / 2 - 2 * a / 5, presetY + D + 4);
    // Tab 2: the effects.
    for (int i = 0; i < 5; ++i) {
        sprites.CreateImageSprite(kSlotFirstEffect + i, "cc-checkbox.bmp", a / 2, D + 2, CSprite::kCheckBox, kGroupPage);
        sprites.GetSprite(kSlotFirstEffect + i)->PlaceSprite(a / 4, boxH + free / 12 + i * free / 6);
    }
    // Tab 3: DJ, play mode, repeat, shuffle.
    const int rows[4] = {kSlotDj, kSlotPlayMode, kSlotRepeat, kSlotShuffle};
    for (int i = 0; i < 4; ++i) {
        const bool box4 = rows[i] >= kSlotRepeat;
        sprites.CreateImageSprite(rows[i], box4 ? "cc-checkbox.bmp" : "cc-button.bmp", 4 * a / 6, D + 2,
                                  box4 ? CSprite::kCheckBox : CSprite::kButton, kGroupPage);
        sprites.GetSprite(rows[i])->PlaceSprite(a / 6, boxH + free / 10 + i * free / 5);
    }
    // Out of sight until their tab shows.
    for (int t = 0; t < 4; ++t)
        for (int slot : TabSlots(t)) {
            CSprite& s = *sprites.GetSprite(slot);
            s.SetPosition(s.HomeX(), s.HomeY());
        }
    // Matches graph_ 0. The first DrawEqualizer, reached through UpdateMixerTexts below, paints
    // this hidden surface and swaps the two.
    sprites.GetSprite(kSlotGraphB)->SetVisible(false);

    // Loaded before UpdateMixerTexts, which draws the current preset and gives its gains to the
    // mixer.
    presets_ = LoadEqPresets(PresetFile());
    // PresetLabel uses the stored number as it is, so it is brought into range here, once, for the
    // later calls.
    if (settings.Get(Setting::EffectEQCurrent) < 0 || settings.Get(Setting::EffectEQCurrent) >= kEqPresets)
        settings.Set(Setting::EffectEQCurrent, 0);
    UpdateMixerTexts();
}

// Both graphs get the motion, the hidden one too, so they travel together and a swap during the
// slide finds the other at the right place. The tab's button pulses while its widgets are in.
void MixerPage::ShowMixerTab(int tab, int record) {
    CSpriteWindow& sprites = context_->sprites;
    for (int slot : TabSlots(tab)) {
        CSprite* s = sprites.GetSprite(slot);
        if (!s) continue;
        s->StartMotion(0, record);
    }
    CSprite* button = sprites.GetSprite(kSlotFirstTab + tab);
    if (!button) return;
    if (record == CSprite::kRecordIn) {
        button->StartMotion(2, CSprite::kRecordPulse);
    } else {
        // Record -1 stops the pulse, and the reset takes back what the pulse had changed so far.
        button->StartMotion(2, -1);
        button->ResetToHome();
    }
}

void MixerPage::Show(PageContext& c, bool wait) {
    LumeoPage::Show(c, wait);
    if (!context_) return;
    {
        // The lock covers only the start of the two motions. It is released before the wait below,
        // which may last as long as the slide.
        auto lock = c.sprites.LockFrame();
        c.sprites.GetPage(kGroupMixerTabs)->motion.Start(0, CSprite::kRecordIn);
        c.sprites.GetSprite(kSlotMixerBox)->StartMotion(0, CSprite::kRecordIn);
    }
    ShowMixerTab(tab_, CSprite::kRecordIn);
    if (wait) c.sprites.GetSprite(kSlotMixerBox)->WaitMotion(0);
}

void MixerPage::Hide(PageContext& c, bool wait) {
    LumeoPage::Hide(c, wait);
    if (!context_) return;
    {
        auto lock = c.sprites.LockFrame();
        c.sprites.GetPage(kGroupMixerTabs)->motion.Start(0, CSprite::kRecordOut);
        c.sprites.GetSprite(kSlotMixerBox)->StartMotion(0, CSprite::kRecordOut);
    }
    ShowMixerTab(tab_, CSprite::kRecordOut);
    if (wait) c.sprites.GetSprite(kSlotMixerBox)->WaitMotion(0);
}

// caret counts within the name, and the number in front is added to it: for preset 0 the prefix
// "1. " has 3 characters, so caret 2 becomes 5. A negative caret draws none.
void MixerPage::PresetLabel(int caret) {
    const int current = context_->core.Settings().Get(Setting::EffectEQCurrent);
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%d. ", current + 1);
    const std::string text = prefix + presets_.Name(current);
    captions_[kSlotPresetLabel - kSlotVolumeLabel] = text;
    if (CSprite* s = context_->sprites.GetSprite(kSlotPresetLabel))
        s->SetTextWithCaret(text, caret < 0 ? -1 : int(std::string(prefix).size()) + caret);
}

// Paints the current preset on the hidden surface and then swaps it with the visible one, so a
// half-drawn graph is not shown. It also sends values_ to the engine, so the slider and effect
// fields must be filled before the call, as UpdateMixerTexts does.
void MixerPage::DrawEqualizer() {
    if (!context_) return;
    CSpriteWindow& sprites = context_->sprites;
    LumeoSettings& settings = context_->core.Settings();
    const int current = std::clamp(settings.Get(Setting::EffectEQCurrent), 0, kEqPresets - 1);
    const EqPreset& preset = presets_.presets[size_t(current)];
    CSprite* hidden = sprites.GetSprite(graph_ == 0 ? kSlotGraphB : kSlotGraphA);
    CSprite* shown = sprites.GetSprite(graph_ == 0 ? kSlotGraphA : kSlotGraphB);
    if (hidden && shown) {
        auto lock = sprites.LockFrame();
        CSurface& s = hidden->Image();
        const int W = s.Width(), H = s.Height(), w = std::max(1, W / 16);
        s.Fill(sprites.KeyColour());
        auto line = [&](int x0, int x1, int y, ColorRef colour) { s.FillRect({x0, y, x1 + 1, y + 1}, colour); };
        for (int i = 0; i < 16; ++i) {
            const float gain = std::clamp(preset.gains[size_t(i)], 0.5f, 1.5f);
            // Top row of the bar: with H 100, gain 1.0 gives 100 - 50 = 50 and gain 1.5 gives 0.
            // The clamp touches the picture only; the gains are copied to the mixer as stored.
            const int level = H - int(float(H) * (gain - 0.5f));
            for (int y = H; y >= 0; y -= 2) {
                if (y >= level)
                    line(i * w + 2, i * w + 3 * w / 4 - 1, y, 0xC8C8C8);
                else
                    line(i * w + 4, i * w + 3 * w / 4 - 3, y, 0x646464);
            }
            // Starting one row higher than the pass above, this fills the rows between its lines,
            // from the bottom up to the level.
            for (int y = H - 1; y >= level; y -= 2) line(i * w + 1, i * w + 3 * w / 4, y, 0x00009B);
        }
        // Gain 16 is the preamp, drawn as one line across all bands with a short mark at each end.
        const float pre = std::clamp(preset.gains[16], 0.5f, 1.5f);
        const int y = H - int(float(H) * (pre - 0.5f));
        line(0, W - 1, y, 0xFFFFFF);
        s.FillRect({0, y - 3, 1, y + 5}, 0xFFFFFF);
        s.FillRect({W - 1, y - 3, W, y + 5}, 0xFFFFFF);
        // The hidden surface takes over the current position first, so a swap in the middle of a
        // slide does not jump.
        hidden->SetPosition(shown->X(), shown->Y());
        hidden->SetVisible(true);
        shown->SetVisible(false);
        graph_ = 1 - graph_;
    }
    // Outside the sprite check, so the mixer gets the gains even when there is no graph to paint.
    std::copy(preset.gains.begin(), preset.gains.end(), values_.equalizerGains.begin());
    values_.equalizerOn = settings.Get(Setting::EffectEQSwitch) != 0;
    SetLabel(kSlotEqSwitch, T(values_.equalizerOn ? kTextOn : kTextOff));
    PresetLabel(-1);
    if (PlayerEngine* engine = context_->core.Engine()) engine->SetMixerValues(values_);
}

// Brings widgets and mixer in line with the settings. Handler calls it after each change instead
// of updating single widgets, so a new setting needs a line here to be seen and heard.
void MixerPage::UpdateMixerTexts() {
    if (!context_) return;
    LumeoSettings& settings = context_->core.Settings();
    CSpriteWindow& sprites = context_->sprites;
    const int volume = settings.Get(Setting::SliderVol), balance = settings.Get(Setting::SliderPan),
              speed = settings.Get(Setting::SliderSpd);
    auto slider = [&](int slot, float v) {
        if (CSprite* s = sprites.GetSprite(slot)) s->SetValue(-1, v);
    };
    // The inverse of VolumeOf, BalanceOf and SpeedOf: speed 100 gives 25 / 50 = 0.5, the middle of
    // the slider.
    slider(kSlotVolume, float(volume) / 200);
    slider(kSlotBalance, float(balance + 100) / 200);
    slider(kSlotSpeed, float(speed - 75) / 50);
    SetLabel(kSlotVolumeLabel, T(kTextVolume) + " = " + std::to_string(volume));
    SetLabel(kSlotBalanceLabel, T(kTextBalance) + " = " + std::to_string(balance));
    SetLabel(kSlotSpeedLabel, T(kTextSpeed) + " = " + std::to_string(speed));
    SetLabel(kSlotEqReset, T(kTextReset));
    // Percent to factor: volume 0..200 becomes a gain of 0..2, balance a pan of -1..1 and speed
    // 0.75..1.25.
    values_.masterGain = float(volume) * 0.01f;
    values_.pan = float(balance) * 0.01f;
    values_.pitch = float(speed) * 0.01f;
    for (int i = 0; i < 5; ++i) {
        const int v = settings.Get(kEffectSettings[i]);
        std::string caption = kEffectNames[i];
        // This effect has the levels 0, 1 and 2. The box can only show on or off, so the caption
        // carries the level.
        if (i == 1 && v > 0) caption += v == 1 ? "-1" : "-2";
        SetLabel(kSlotFirstEffect + i, caption);
        if (CSprite* s = sprites.GetSprite(kSlotFirstEffect + i)) s->SetValue(v != 0 ? 1 : 0, 0);
    }
    values_.enhance = settings.Get(Setting::EffectCR);
    values_.reverb = settings.Get(Setting::EffectTE);
    values_.vocalCancel = settings.Get(Setting::EffectVR);
    values_.phaseInvert = settings.Get(Setting::EffectCE);
    values_.autoGain = settings.Get(Setting::EffectLT);
    const int language = settings.Get(Setting::LanguageCode);
    SetLabel(kSlotDj, std::string("DJ - ") + (settings.Get(Setting::ModeDJ) ? "RiruvirOrodez" : T(kTextOff)));
    const int mode = std::clamp(settings.Get(Setting::ModePlay), 0, 2);
    // Relies on the three play-mode texts following one another from kTextPlayAll in the order of
    // ModePlay.
    SetLabel(kSlotPlayMode, Text(TextRole(kTextPlayAll + mode), language));
    SetLabel(kSlotRepeat, T(kTextRepeat));
    SetLabel(kSlotShuffle, T(kTextShuffle));
    if (CSprite* s = sprites.GetSprite(kSlotRepeat)) s->SetValue(settings.Get(Setting::ModeRepeat) ? 1 : 0, 0);
    if (CSprite* s = sprites.GetSprite(kSlotShuffle)) s->SetValue(settings.Get(Setting::ModeShuffle) ? 1 : 0, 0);
    DrawEqualizer();
}

// Both surfaces flash, because the redraw that usually follows swaps which one is visible.
void MixerPage::FlashGraphs() {
    for (int slot : {kSlotGraphA, kSlotGraphB})
        if (CSprite* s = context_->sprites.GetSprite(slot)) s->StartMotion(1, 2);
}

// Changes the preset in memory and redraws at once, so a drag is heard while it goes on. The
// surfaces have the same size, so points stay valid although each redraw swaps them.
void MixerPage::EditGraph(int x, int y) {
    CSprite* shown = context_->sprites.GetSprite(graph_ == 0 ? kSlotGraphA : kSlotGraphB);
    if (!shown) return;
    const int W = shown->Width(), H = shown->Height();
    const int current = std::clamp(context_->core.Settings().Get(Setting::EffectEQCurrent), 0, kEqPresets - 1);
    auto& gains = presets_.presets[size_t(current)].gains;
    const float g = GainAt(y, H);
    if (editing_ == 1)
        gains[size_t(BandAt(std::clamp(x, 0, std::max(0, W - 1)), W))] = g;
    else
        gains[16] = std::clamp(g, 0.55f, 1.45f);
    DrawEqualizer();
}

// savedVolume_ below 0 means not muted. Muting keeps a tenth of the volume, 100 becoming 10, and a
// second call restores the saved value, dropping slider changes made in between.
void MixerPage::ToggleMute(PageContext& c) {
    LumeoSettings& settings = c.core.Settings();
    if (savedVolume_ < 0) {
        savedVolume_ = settings.Get(Setting::SliderVol);
        settings.Set(Setting::SliderVol, savedVolume_ / 10);
    } else {
        settings.Set(Setting::SliderVol, savedVolume_);
        savedVolume_ = -1;
    }
    UpdateMixerTexts();
}

// Ends a mute first, so the lowered volume does not stay in the settings. Preset edits and names
// live only in presets_ until they are written here.
void MixerPage::Shutdown(PageContext& c) {
    if (savedVolume_ >= 0) c.core.Settings().Set(Setting::SliderVol, std::exchange(savedVolume_, -1));
    SaveEqPresets(PresetFile(), presets_);  // a failed write is not reported
}

// Returns 1 for a code it has dealt with and 0 for one that is not its own. What a and b mean
// depends on the code: a slider fraction, a box state, a caret or a point in the graph.
int MixerPage::Handler(PageContext& c, int code, int sprite, float a, float b) {
    if (!context_) return 0;
    LumeoSettings& settings = c.core.Settings();
    CPlaylist& list = c.core.Playlist();
    auto step = [&](Setting s, int by, int lo, int hi) { settings.Set(s, std::clamp(settings.Get(s) + by, lo, hi)); };
    const int current = std::clamp(settings.Get(Setting::EffectEQCurrent), 0, kEqPresets - 1);
    auto playModes = [&] {
        list.SetPlayModes(settings.Get(Setting::ModePlay), settings.Get(Setting::ModeRepeat) != 0,
                          settings.Get(Setting::ModeShuffle) != 0);
    };
    switch (code) {
    case kCodePlain:
        if (sprite >= kSlotFirstTab && sprite < kSlotFirstTab + 4) {
            const int tab = sprite - kSlotFirstTab;
            if (tab == tab_) return 1;
            // Ended before the slide, since the preset label being typed into may belong to the
            // tab that leaves.
            c.program.EndTextInput();
            for (int i = 0; i < 4; ++i) {
                CSprite& t = *c.sprites.GetSprite(kSlotFirstTab + i);
                t.StartMotion(2, -1);
                t.ResetToHome();
            }
            // The old tab has to go out while tab_ still names it.
            ShowMixerTab(tab_, CSprite::kRecordOut);
            tab_ = tab;
            ShowMixerTab(tab_, CSprite::kRecordIn);
            return 1;
        }
        return 0;
    case kCodeButton:
        switch (sprite) {
        case kSlotVolumeLabel: settings.Set(Setting::SliderVol, 100); break;
        case kSlotBalanceLabel: settings.Set(Setting::SliderPan, 0); break;
        case kSlotSpeedLabel: settings.Set(Setting::SliderSpd, 100); break;
        case kSlotEqReset:
            // Fills the preamp as well as the 16 bands.
            presets_.presets[size_t(current)].gains.fill(1.0f);
            FlashGraphs();
            break;
        case kSlotEqSwitch:
            settings.Set(Setting::EffectEQSwitch, settings.Get(Setting::EffectEQSwitch) ? 0 : 1);
            FlashGraphs();
            break;
        case kSlotPresetPrevious:
        case kSlotPresetNext:
            // Typed text goes to whichever preset is current, so input left running across the
            // change would rename the new one.
            c.program.EndTextInput();
            settings.Set(Setting::EffectEQCurrent,
                         (current + (sprite == kSlotPresetNext ? 1 : kEqPresets - 1)) % kEqPresets);
            FlashGraphs();
            break;
        case kSlotPresetLabel:
            if (c.program.TextInputRunning())
                c.program.EndTextInput();
            else
                c.program.StartTextInput(kSlotPresetLabel, presets_.Name(current));
            // Leaves before UpdateMixerTexts, which would redraw the label without its caret.
            return 1;
        case kSlotDj: settings.Set(Setting::ModeDJ, settings.Get(Setting::ModeDJ) ? 0 : 1); break;
        case kSlotPlayMode:
            settings.Set(Setting::ModePlay, (std::clamp(settings.Get(Setting::ModePlay), 0, 2) + 1) % 3);
            playModes();
            break;
        default: return 0;
        }
        UpdateMixerTexts();
        return 1;
    case kCodeCheckBox: {
        const int on = a != 0 ? 1 : 0;
        switch (sprite) {
        case 200: settings.Set(Setting::EffectCR, on); break;
        // Steps 0, 1, 2, 0 and ignores the box's own state, which cannot tell three levels apart;
        // UpdateMixerTexts then sets the box from the level.
        case 201: settings.Set(Setting::EffectTE, (settings.Get(Setting::EffectTE) + 1) % 3); break;
        case 202: settings.Set(Setting::EffectVR, on); break;
        case 203: settings.Set(Setting::EffectCE, on); break;
        case 204: settings.Set(Setting::EffectLT, on); break;
        case kSlotRepeat:
            settings.Set(Setting::ModeRepeat, on);
            playModes();
            break;
        case kSlotShuffle:
            settings.Set(Setting::ModeShuffle, on);
            playModes();
            // Built only on switching on, after the list has been told of the mode.
            if (on) list.BuildShuffleOrder();
            break;
        default: return 0;
        }
        UpdateMixerTexts();
        return 1;
    }
    case kCodeHorizontalStart:
    case kCodeHorizontalEnd: {
        const int by = code == kCodeHorizontalStart ? -1 : 1;
        if (sprite == kSlotVolume) step(Setting::SliderVol, by, 0, 200);
        else if (sprite == kSlotBalance) step(Setting::SliderPan, by, -100, 100);
        else if (sprite == kSlotSpeed) step(Setting::SliderSpd, by, 75, 125);
        else return 0;
        UpdateMixerTexts();
        return 1;
    }
    case kCodeHorizontalDrag:
        if (sprite == kSlotVolume) settings.Set(Setting::SliderVol, VolumeOf(a));
        else if (sprite == kSlotBalance) settings.Set(Setting::SliderPan, BalanceOf(a));
        else if (sprite == kSlotSpeed) settings.Set(Setting::SliderSpd, SpeedOf(a));
        else return 0;
        UpdateMixerTexts();
        return 1;
    case kCodeTextInput:
        if (sprite != kSlotPresetLabel) return 0;
        // The name changes with each input code, not just at the end, so there is nothing to take
        // back when the input stops.
        presets_.SetName(current, c.program.InputText());
        PresetLabel(a == kTextInputEnded ? -1 : int(a));
        return 1;
    case kLeftDown:
    case kRightDown:
        if (sprite != kSlotGraphA && sprite != kSlotGraphB) return 0;
        // The left button edits the bands, the right one the preamp, until the button is released.
        editing_ = code == kLeftDown ? 1 : 2;
        if (LumeoWindow* window = c.program.Window()) window->CaptureMouse(true);
        EditGraph(int(a), int(b));
        return 1;
    case kMouseMove:
        if (editing_ && (sprite == kSlotGraphA || sprite == kSlotGraphB)) EditGraph(int(a), int(b));
        return 1;
    case kLeftUp:
    case kRightUp:
        // The sprite is not checked, so letting go outside the graph also ends the edit and frees
        // the mouse.
        if (!editing_) return 0;
        editing_ = 0;
        if (LumeoWindow* window = c.program.Window()) window->CaptureMouse(false);
        FlashGraphs();
        return 1;
    default: return 0;
    }
}

}  // namespace tn::lumeo
