#pragma once
// lumeo's settings: named values under HKEY_CURRENT_USER "Software\lumeo" in the registry
// store, names upper-cased ("FONTNAME"), texts in CP949.
//
// Every value's name, default, range and moments are in one table (SettingTable). A value read
// with a default is written back when it is missing. LumeoSettings holds them all for the
// program: Load reads what a start reads and writes the missing defaults in one rewrite of the
// store; Save writes what quitting writes, again in one rewrite. Out-of-range enumerations read
// as their default, numbers are clamped to their range, texts are cut at 255 bytes.
//
// LumeoSettings: the UI thread. ReadSettingString / ReadSettingDword: any thread (the store
// locks itself).

#include <array>
#include <cstdint>
#include <string>

namespace tn::lumeo {

inline constexpr char kSettingsKey[] = "Software\\lumeo";
// The longest text a setting keeps, in bytes.
inline constexpr size_t kMaxSettingText = 255;

enum class Setting {
    Skin,
    FontName,
    FontColor,
    FontSize,
    FullScreenMode,
    LanguageCode,
    ColorR,
    ColorG,
    ColorB,
    MainSA,
    MainDisplayMode,
    MainSARotate,
    EffectEQCurrent,
    EffectEQSwitch,
    SliderVol,
    SliderPan,
    SliderSpd,
    EffectCR,
    EffectTE,
    EffectVR,
    EffectCE,
    EffectLT,
    ModeDJ,
    ModePlay,
    ModeRepeat,
    ModeShuffle,
    FPS,
    AnimationSpeed,
    TransitionPage,
    PosX,
    PosY,
    AlwaysOnTop,
    Auto,
    PlaylistDisplayMode,
    PlaylistTopIndex,
    PlaylistCurrentSong,
    Icon,
    DirOpen,
    DirBrowse,
};
inline constexpr size_t kSettingCount = 39;

struct SettingDef {
    enum Rule {
        Any,        // every number
        Clamp,      // limited to lo..hi
        OrDefault,  // outside lo..hi: the default
        Rotation,   // -1, 0, 30, 60 or 120, else the default
    };
    Setting id;
    const char* name;      // as the program spells it; stored upper-cased
    bool text;
    int number;            // the default of a number
    const char* fixedText; // the default of a text; null when it comes from the context
    Rule rule;
    int lo, hi;
    bool readAtStart;      // FullScreenMode: only by a restart for a screen mode
    bool savedAtQuit;
};

const std::array<SettingDef, kSettingCount>& SettingTable();
const SettingDef& Def(Setting id);
// The value the rule makes of a stored number.
int ApplyRule(const SettingDef& def, int value);

// What some defaults depend on.
struct SettingsContext {
    std::string programFolder;  // CP949, ending in "/" (the icon's folder)
    std::string currentFolder;  // CP949 (the dialogs' folder)
    int centreX = 0;            // the window centred on the screen
    int centreY = 0;
};

class LumeoSettings {
public:
    LumeoSettings();

    // Reads every value a start reads; start kind 4 (a screen-mode restart) reads FullScreenMode
    // too, every other kind makes it 0 and writes that back. Missing values get their defaults,
    // written in one rewrite of the store.
    void Load(const SettingsContext& context, int startKind);
    // Writes every value quitting writes, in one rewrite of the store; false when it failed.
    bool Save() const;

    int Get(Setting id) const { return numbers_[size_t(id)]; }
    // Stored after the value's rule.
    void Set(Setting id, int value);
    const std::string& Text(Setting id) const { return texts_[size_t(id)]; }
    // Cut at 255 bytes on a character boundary.
    void SetText(Setting id, const std::string& text);

    // The default of a value in this context.
    static int DefaultNumber(Setting id, const SettingsContext& context);
    static std::string DefaultText(Setting id, const SettingsContext& context);

    const SettingsContext& Context() const { return context_; }

private:
    std::array<int, kSettingCount> numbers_{};
    std::array<std::string, kSettingCount> texts_;
    SettingsContext context_;
};

// One value under "Software\lumeo": the stored one, or `value` (written) when it is missing,
// of another type, or when force is set. Texts come back cut at 255 bytes.
std::string ReadSettingString(const std::string& name, const std::string& value, bool force = false);
int ReadSettingDword(const std::string& name, int value, bool force = false);

}  // namespace tn::lumeo
