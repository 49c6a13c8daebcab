#pragma once
// The interface texts of lumeo in both languages (UTF-8 here; the sprites take CP949, so a
// text goes through Text()). LanguageCode 0 is Korean, anything else English.

#include <string>

namespace tn::lumeo {

enum TextRole {
    kTextProgram, kTextPageTitle, kTextBack, kTextApply, kTextIcon, kTextSkinLabel, kTextFontLabel,
    kTextSkinPage, kTextColourPage, kTextShortcutPage, kTextFileTypePage, kTextLanguagePage, kTextAnimationPage,
    kTextRepeat, kTextShuffle, kTextKorean, kTextEnglish, kTextVolume, kTextBalance, kTextSpeed,
    kTextPlayAll, kTextPlaySelected, kTextPlayUnselected, kTextDesktopShortcut, kTextStartMenuShortcut,
    kTextOn, kTextOff, kTextReset, kTextTransition, kTextCount
};

// The role's text (CP949) in the language of the code.
std::string Text(TextRole role, int languageCode);

}  // namespace tn::lumeo
