#pragma once
// The mixer page: four tabs (volume, balance and speed; the equaliser with its 64 presets;
// the effects; play modes), every value kept in the settings and written into the mixer at
// each change, the presets in "EQ.SET".
//
// UI thread only.

#include <string>

#include "standalone-player/EqPresets.h"
#include "standalone-player/PlayerEngine.h"
#include "standalone-player/forms/LumeoPages.h"

namespace tn::lumeo {

inline constexpr int kSlotMixerBox = 150, kSlotFirstTab = 151;  // tabs 151..154
inline constexpr int kSlotVolumeLabel = 160, kSlotVolume = 161, kSlotBalanceLabel = 162, kSlotBalance = 163,
                     kSlotSpeedLabel = 164, kSlotSpeed = 165;
inline constexpr int kSlotGraphA = 170, kSlotGraphB = 171, kSlotEqSwitch = 172, kSlotEqReset = 173,
                     kSlotPresetLabel = 174, kSlotPresetPrevious = 175, kSlotPresetNext = 176;
inline constexpr int kSlotFirstEffect = 200;  // 200..204
inline constexpr int kSlotDj = 210, kSlotPlayMode = 211, kSlotRepeat = 212, kSlotShuffle = 213;
inline constexpr int kGroupMixerTabs = 7;

// Slider values and the settings they stand for: volume 0..200, balance -100..100, speed
// 75..125 (integers, cut).
int VolumeOf(float v);
int BalanceOf(float v);
int SpeedOf(float v);
// A point of a graph w x h as a gain: 1.5 at the top, 0.5 at the bottom, outside points
// clamped; the band of x (0..15).
float GainAt(int y, int h);
int BandAt(int x, int w);

class MixerPage : public LumeoPage {
public:
    MixerPage();

    void Build(PageContext& context) override;
    void Show(PageContext& context, bool wait) override;
    void Hide(PageContext& context, bool wait) override;
    int Handler(PageContext& context, int code, int sprite, float a, float b) override;
    void Shutdown(PageContext& context) override;
    void ToggleMute(PageContext& context) override;

    // Every widget from the values, and the values into the mixer.
    void UpdateMixerTexts();
    void DrawEqualizer();
    void ShowMixerTab(int tab, int record);
    int Tab() const { return tab_; }
    const EqPresetSet& Presets() const { return presets_; }
    int VisibleGraph() const { return graph_; }
    // What the mixer was last given.
    const MixerValues& Values() const { return values_; }
    // A label's text as drawn (160, 162, 164, 174, 172, 201, 210, 211).
    const std::string& Caption(int slot) const;

private:
    std::string T(int role) const;
    void SetLabel(int slot, const std::string& text);
    void PresetLabel(int caret);
    void FlashGraphs();
    void EditGraph(int x, int y);
    std::filesystem::path PresetFile() const;

    PageContext* context_ = nullptr;
    EqPresetSet presets_;
    MixerValues values_;
    int tab_ = 0;
    int graph_ = 0;   // 0: 170 shown, 1: 171
    int editing_ = 0; // 1 bands, 2 preamp
    int savedVolume_ = -1;
    std::string captions_[64];
};

}  // namespace tn::lumeo
