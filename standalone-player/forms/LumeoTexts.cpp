/*
 * Looks up an interface text in a two-language table by its role and hands it back in CP949,
 * falling back to English where the Korean cannot be converted.
 */
#include "standalone-player/forms/LumeoTexts.h"

#include "platform/Text.h"

namespace tn::lumeo {

namespace {

struct Pair {
    const char* korean;
    const char* english;
};

// Indexed by TextRole, so a new text takes the same position here as in the enum, before
// kTextCount.
constexpr Pair kTexts[kTextCount] = {
    {"Lumeo", "LUMEO"},
    {"설정", "Configuration"},
    {"설정페이지로", "Back to Main"},
    {"적용하기", "Apply Now"},
    {"아이콘 바꾸기", "Change Icon"},
    {"스킨 이름", "Current Skin"},
    {"폰트 이름", "Current Font"},
    {"스킨", "Skin "},
    {"색깔", "Color"},
    {"바로가기", "Shortcut"},
    {"파일 형식", "File Type"},
    {"언어", "Language"},
    {"애니메이션", "Animation"},
    {"반복", "Repeat"},
    {"섞어듣기", "Shuffle"},
    {"한국어", "Korean"},
    {"영어", "English"},
    {"볼륨", "Volume"},
    {"밸런스", "Pan"},
    {"속도", "Speed"},
    {"모두 재생", "Play Mode - All"},
    {"선택된 것만 재생", "Play Mode - Selected"},
    {"선택되지 않은 것만 재생", "Play Mode - Unselected"},
    {"바탕화면에 만들기", "On Desktop"},
    {"시작메뉴에 만들기", "On Start Menu"},
    {"사용함", "On"},
    {"사용안함", "Off"},
    {"기본값으로", "Reset"},
    {"페이지 전환", "Page Transition"},
};

}  // namespace

std::string Text(TextRole role, int languageCode) {
    if (role < 0 || role >= kTextCount) return {};
    const Pair& p = kTexts[role];
    // English goes out unconverted, because its ASCII bytes are the same in CP949.
    if (languageCode != 0) return p.english;
    return platform::utf8ToCp949(p.korean).value_or(p.english);
}

}  // namespace tn::lumeo
