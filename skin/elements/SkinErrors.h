#pragma once
// The component's error texts (ids 100 to 110) and how its members report them: rich error
// information naming the reporting class and the interface that was called.

#include "platform/com/ErrorInfo.h"

#include <string>
#include <string_view>

namespace tn::skin {

inline constexpr int kErrDomDocument = 101;
inline constexpr int kErrSkinFile = 102;
inline constexpr int kErrNotSkin = 103;
inline constexpr int kErrNotLoaded = 104;
inline constexpr int kErrNoWindow = 105;
inline constexpr int kErrCreateWindow = 106;
inline constexpr int kErrNoFrame = 107;
inline constexpr int kErrFrameInit = 108;
inline constexpr int kErrNotCreated = 109;
inline constexpr int kErrResourcePath = 110;

// The string table's text of `id` (empty for an unknown id).
std::u16string SkinErrorText(int id);
// Text 102 filled with the parser's line and reason (UTF-8).
std::u16string SkinFileErrorText(int line, std::string_view reason);

// Sets the thread's error information and returns `result`.
com::HRESULT ReportSkinError(com::HRESULT result, const com::IID& iid, std::u16string_view source,
                             std::u16string description);

}  // namespace tn::skin
