/*
 * Keeps the settings in two arrays indexed by Setting and moves them to and from the registry
 * under the control of one table. The constructor fills in the fixed defaults, Load replaces them
 * with stored values or context defaults, Set and SetText change memory only, and Save writes back
 * the rows marked for quitting. Numbers from the store and from Set pass through ApplyRule, and
 * texts are cut to the length limit. ReadSettingString and ReadSettingDword go straight to the
 * store and leave the arrays alone.
 */
#include "standalone-player/LumeoSettings.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Registry.h"
#include "platform/Text.h"
#include "shell/Settings.h"

namespace tn::lumeo {

namespace {

using platform::Registry;
using R = SettingDef;

// The Korean face "굴림" in CP949.
constexpr char kGulim[] = "\xB1\xBC\xB8\xB2";

// Row order must follow the enumeration, since Def indexes by id. After the id come the name, the
// text flag, the default number, the default text, the rule, its two limits, and the flags for
// reading at start and saving at quit. A text row with a null default takes it from the context;
// limits of 0, 0 beside Any or Rotation are not used.
constexpr std::array<SettingDef, kSettingCount> kTable{{
    {Setting::Skin, "Skin", true, 0, "default", R::Any, 0, 0, true, true},
    {Setting::FontName, "FontName", true, 0, kGulim, R::Any, 0, 0, true, false},
    {Setting::FontColor, "FontColor", false, 0xFFFFFF, nullptr, R::Clamp, 0, 0xFFFFFF, true, false},
    {Setting::FontSize, "FontSize", false, 14, nullptr, R::Clamp, 4, 24, true, false},
    {Setting::FullScreenMode, "FullScreenMode", false, 0, nullptr, R::OrDefault, 0, 6, false, false},
    {Setting::LanguageCode, "LanguageCode", false, 0, nullptr, R::Any, 0, 0, true, true},
    {Setting::ColorR, "ColorR", false, 0, nullptr, R::Clamp, -100, 100, true, true},
    {Setting::ColorG, "ColorG", false, 0, nullptr, R::Clamp, -100, 100, true, true},
    {Setting::ColorB, "ColorB", false, 0, nullptr, R::Clamp, -100, 100, true, true},
    {Setting::MainSA, "MainSA", true, 0, "skydrift.sa", R::Any, 0, 0, true, true},
    {Setting::MainDisplayMode, "MainDisplayMode", false, 0, nullptr, R::OrDefault, 0, 2, true, true},
    {Setting::MainSARotate, "MainSARotate", false, 0, nullptr, R::Rotation, 0, 0, true, true},
    {Setting::EffectEQCurrent, "EffectEQCurrent", false, 0, nullptr, R::OrDefault, 0, 63, true, true},
    {Setting::EffectEQSwitch, "EffectEQSwitch", false, 0, nullptr, R::OrDefault, 0, 1, true, true},
    {Setting::SliderVol, "SliderVol", false, 100, nullptr, R::Clamp, 0, 200, true, true},
    {Setting::SliderPan, "SliderPan", false, 0, nullptr, R::Clamp, -100, 100, true, true},
    {Setting::SliderSpd, "SliderSpd", false, 100, nullptr, R::Clamp, 75, 125, true, true},
    {Setting::EffectCR, "EffectCR", false, 0, nullptr, R::OrDefault, 0, 1, true, true},
    {Setting::EffectTE, "EffectTE", false, 0, nullptr, R::OrDefault, 0, 2, true, true},
    {Setting::EffectVR, "EffectVR", false, 0, nullptr, R::OrDefault, 0, 1, true, true},
    {Setting::EffectCE, "EffectCE", false, 0, nullptr, R::OrDefault, 0, 1, true, true},
    {Setting::EffectLT, "EffectLT", false, 0, nullptr, R::OrDefault, 0, 1, true, true},
    {Setting::ModeDJ, "ModeDJ", false, 0, nullptr, R::OrDefault, 0, 1, true, true},
    {Setting::ModePlay, "ModePlay", false, 0, nullptr, R::OrDefault, 0, 2, true, true},
    {Setting::ModeRepeat, "ModeRepeat", false, 0, nullptr, R::OrDefault, 0, 1, true, true},
    {Setting::ModeShuffle, "ModeShuffle", false, 0, nullptr, R::OrDefault, 0, 1, true, true},
    {Setting::FPS, "FPS", false, 20, nullptr, R::Clamp, 4, 40, true, true},
    {Setting::AnimationSpeed, "AnimationSpeed", false, 100, nullptr, R::Clamp, 20, 200, true, true},
    {Setting::TransitionPage, "TransitionPage", false, 0, nullptr, R::OrDefault, 0, 6, true, true},
    {Setting::PosX, "POS_X", false, 0, nullptr, R::Any, 0, 0, true, true},
    {Setting::PosY, "POS_Y", false, 0, nullptr, R::Any, 0, 0, true, true},
    {Setting::AlwaysOnTop, "AlwaysOnTop", false, 0, nullptr, R::OrDefault, 0, 1, true, true},
    {Setting::Auto, "Auto", false, 0, nullptr, R::OrDefault, 0, 2, true, true},
    {Setting::PlaylistDisplayMode, "PlaylistDisplayMode", false, 0, nullptr, R::OrDefault, 0, 4, true, true},
    {Setting::PlaylistTopIndex, "PlaylistTopIndex", false, 0, nullptr, R::Clamp, 0, 8191, true, true},
    {Setting::PlaylistCurrentSong, "PlaylistCurrentSong", false, -1, nullptr, R::Clamp, -1, 8191, true, true},
    {Setting::Icon, "Icon", true, 0, nullptr, R::Any, 0, 0, false, false},
    {Setting::DirOpen, "DirOpen", true, 0, nullptr, R::Any, 0, 0, false, false},
    {Setting::DirBrowse, "DirBrowse", true, 0, nullptr, R::Any, 0, 0, false, false},
}};

// Evaluated at compile time: a row that is missing, added or swapped stops the build, where
// otherwise Def would return another setting's range and default.
constexpr bool TableInOrder() {
    for (size_t i = 0; i < kTable.size(); ++i)
        if (size_t(kTable[i].id) != i) return false;
    return true;
}
static_assert(TableInOrder(), "the table lists the settings in the order of the enumeration");

// Both reading and writing go through this, so "FontName" is stored and looked up as "FONTNAME",
// while "POS_X" stays as it is.
std::string StoredName(const char* name) { return platform::asciiUpper(name); }

// The four bytes are in the machine's own order, and ReadStored copies them back the same way, so
// negative values such as -1 survive the round trip.
platform::RegValue Dword(int value) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return {platform::REG_DWORD, bytes};
}

// The stored text or number of one value; nothing for a missing one or one of another type.
bool ReadStored(const platform::RegKey& key, const SettingDef& def, int& number, std::string& text) {
    Registry& reg = Registry::standard();
    const std::string name = StoredName(def.name);
    uint32_t type = 0, size = 0;
    // The first query passes no buffer and asks only for type and size; the type is checked before
    // any data is fetched. On each false return the caller's number and text are untouched, so the
    // defaults Load put there stay valid.
    if (reg.queryValueAnsi(key, name, &type, nullptr, &size) != platform::ERROR_SUCCESS) return false;
    if (def.text) {
        if (type != platform::REG_SZ) return false;
        std::string buffer(size, '\0');
        if (reg.queryValueAnsi(key, name, &type, buffer.data(), &size) != platform::ERROR_SUCCESS) return false;
        // The size may count a closing NUL, which would otherwise become part of the string.
        buffer.resize(std::strlen(buffer.c_str()));  // the text ends where it was stored to
        text = platform::CutAnsiText(buffer, kMaxSettingText);
        return true;
    }
    // A value counts as a number only when it is a REG_DWORD of exactly four bytes; anything else
    // is treated as missing and gets replaced by the default.
    int32_t stored = 0;
    size = sizeof stored;
    if (type != platform::REG_DWORD ||
        reg.queryValueAnsi(key, name, &type, &stored, &size) != platform::ERROR_SUCCESS || size != sizeof stored)
        return false;
    number = stored;
    return true;
}

}  // namespace

const std::array<SettingDef, kSettingCount>& SettingTable() { return kTable; }

const SettingDef& Def(Setting id) { return kTable[size_t(id)]; }

// Clamp keeps the nearest limit, so a SliderSpd of 200 becomes 125. OrDefault suits values that
// name a choice, where the nearest one would mean nothing: a TransitionPage of 9 becomes 0, not 6.
// A MainSARotate of 45 is not in the Rotation list and also becomes 0.
int ApplyRule(const SettingDef& def, int value) {
    switch (def.rule) {
    case R::Any: return value;
    case R::Clamp: return std::clamp(value, def.lo, def.hi);
    case R::OrDefault: return value >= def.lo && value <= def.hi ? value : def.number;
    case R::Rotation:
        return value == -1 || value == 0 || value == 30 || value == 60 || value == 120 ? value : def.number;
    }
    return value;
}

// Makes Get and Text usable before Load. Defaults that need the context are not known yet: the
// position is 0, 0, and the icon and folder texts are empty.
LumeoSettings::LumeoSettings() {
    for (const SettingDef& def : kTable) {
        numbers_[size_t(def.id)] = def.number;
        if (def.fixedText) texts_[size_t(def.id)] = def.fixedText;
    }
}

// The table holds 0 for both positions, so callers that want the real default must ask here and
// not read Def(id).number.
int LumeoSettings::DefaultNumber(Setting id, const SettingsContext& context) {
    if (id == Setting::PosX) return context.centreX;
    if (id == Setting::PosY) return context.centreY;
    return Def(id).number;
}

std::string LumeoSettings::DefaultText(Setting id, const SettingsContext& context) {
    switch (id) {
    case Setting::Icon: return platform::CutAnsiText(context.programFolder + "lumeofile.ICO", kMaxSettingText);
    case Setting::DirOpen:
    case Setting::DirBrowse: return platform::CutAnsiText(context.currentFolder, kMaxSettingText);
    // The null test matters because a std::string must not be built from a null pointer.
    default: return Def(id).fixedText ? Def(id).fixedText : "";
    }
}

void LumeoSettings::Load(const SettingsContext& context, int startKind) {
    context_ = context;
    platform::RegKey key;
    // When the key cannot be opened, each value that would have been read falls through to its
    // default, so the program still starts with a full set.
    const bool open = Registry::standard().createKeyAnsi(platform::HKEY_CURRENT_USER, kSettingsKey, key) ==
                      platform::ERROR_SUCCESS;
    std::vector<platform::RegNamedValue> missing;
    for (const SettingDef& def : kTable) {
        const size_t i = size_t(def.id);
        const bool screenMode = def.id == Setting::FullScreenMode;
        // FullScreenMode is not marked readAtStart but must get past this test, as both kinds of
        // start handle it below. Icon, DirOpen and DirBrowse are skipped and keep what memory
        // held.
        if (!def.readAtStart && !screenMode) continue;
        int number = DefaultNumber(def.id, context);
        std::string text = def.text ? DefaultText(def.id, context) : std::string();
        // The stored mode is overwritten without being read, so a mode used by one restart does
        // not carry over to the next ordinary start.
        if (screenMode && startKind != 4) {
            missing.push_back({StoredName(def.name), Dword(0)});  // every other start is windowed
            numbers_[i] = 0;
            continue;
        }
        if (open && ReadStored(key, def, number, text)) {
            // A stored number outside its range is corrected in memory only; the store keeps the
            // old one until Save or another write replaces it.
            numbers_[i] = ApplyRule(def, number);
            texts_[i] = text;
            continue;
        }
        numbers_[i] = number;
        texts_[i] = text;
        missing.push_back({StoredName(def.name), def.text ? platform::RegValue{platform::REG_SZ, text} : Dword(number)});
    }
    // Registry failures are not the user's to see: the values stay as read.
    if (!missing.empty())
        Registry::standard().setValuesAnsi(platform::HKEY_CURRENT_USER, kSettingsKey, missing);
}

bool LumeoSettings::Save() const {
    std::vector<platform::RegNamedValue> values;
    for (const SettingDef& def : kTable) {
        // Skipped rows keep their stored value. This protects Icon, DirOpen and DirBrowse, which
        // Load does not read: writing their memory copies could replace the stored texts with
        // empty ones.
        if (!def.savedAtQuit) continue;
        const size_t i = size_t(def.id);
        values.push_back({StoredName(def.name),
                          def.text ? platform::RegValue{platform::REG_SZ, texts_[i]} : Dword(numbers_[i])});
    }
    return Registry::standard().setValuesAnsi(platform::HKEY_CURRENT_USER, kSettingsKey, values) ==
           platform::ERROR_SUCCESS;
}

// A change to a row without savedAtQuit, such as FontSize, lasts only for this run unless it is
// also written to the store by other means.
void LumeoSettings::Set(Setting id, int value) { numbers_[size_t(id)] = ApplyRule(Def(id), value); }

void LumeoSettings::SetText(Setting id, const std::string& text) {
    texts_[size_t(id)] = platform::CutAnsiText(text, kMaxSettingText);
}

// Cut twice: the default before it may be written, and the result because the stored text may be
// longer than the limit.
std::string ReadSettingString(const std::string& name, const std::string& value, bool force) {
    return platform::CutAnsiText(RegReadStringAt(kSettingsKey, name, platform::CutAnsiText(value, kMaxSettingText), force),
                                 kMaxSettingText);
}

// No table rule is applied here, so the caller must check the range itself.
int ReadSettingDword(const std::string& name, int value, bool force) {
    return RegReadDwordAt(kSettingsKey, name, value, force);
}

}  // namespace tn::lumeo
