/*
 * Looks up message texts by id and hands them to COM's rich error information. SkinFileErrorText
 * fills text 102, which has to keep both %d and %s: without one, find yields npos and replace
 * throws.
 */
#include "skin/elements/SkinErrors.h"

#include "platform/Text.h"

namespace tn::skin {

std::u16string SkinErrorText(int id)
{
    switch (id) {
    case 100: return u"TavenoraSkin";
    case kErrDomDocument: return u"DOMDocument 인스턴스를 생성할 수 없습니다.";
    case kErrSkinFile: return u"스킨파일 에러(%d번째 줄) : %s";
    case kErrNotSkin: return u"스킨파일이 아닙니다.";
    case kErrNotLoaded: return u"스킨파일이 로드되어 있지 않습니다.";
    case kErrNoWindow: return u"스킨파일에 %s 스킨창 설정내용이 없습니다.";
    case kErrCreateWindow: return u"스킨창을 생성할 수 없습니다.";
    case kErrNoFrame: return u"스킨파일에 Frame 태그가 없습니다.";
    case kErrFrameInit: return u"Frame 초기화 오류";
    case kErrNotCreated: return u"스킨창이 아직 생성되지 않아 해당 기능을 사용할 수 없습니다.";
    case kErrResourcePath: return u"리소스 경로를 찾을 수 없습니다.";
    default: return {};
    }
}

std::u16string SkinFileErrorText(int line, std::string_view reason)
{
    std::u16string text = SkinErrorText(kErrSkinFile);
    const std::string digits = std::to_string(line);
    text.replace(text.find(u"%d"), 2, std::u16string(digits.begin(), digits.end()));
    text.replace(text.find(u"%s"), 2, platform::utf8ToUtf16(reason).value_or(u"?"));
    return text;
}

com::HRESULT ReportSkinError(com::HRESULT result, const com::IID& iid, std::u16string_view source,
                             std::u16string description)
{
    return com::reportError(result, iid, com::BStr(source), std::move(description));
}

}  // namespace tn::skin
