#include "web-controls/image-upload/CTNImageUploadCtrl.h"

#include "platform/Text.h"
#include "web-controls/image-upload/CImageUploadSession.h"

namespace tn::webctl {

CTNImageUploadCtrl::CTNImageUploadCtrl(ComModule& module) : ComObject(module) {}

CTNImageUploadCtrl::~CTNImageUploadCtrl() { events_.disconnectAll(); }

HRESULT CTNImageUploadCtrl::run(const BStrArg& id, int32_t seq, int mode, VARIANT_BOOL* state)
{
    if (!state)
        return E_POINTER;
    // The id goes to the service in CP949; one without a form there is refused, never mangled.
    const auto ansi = platform::utf16ToCp949(id.value_or(BStr()));
    CImageUploadSession session(0, target_ ? *target_ : UploadTarget::Current());
    // 1, not VARIANT_TRUE: what pages of the service test for.
    *state = VARIANT_BOOL(ansi && session.RunImageUpload(*ansi, seq, mode) == 1 ? 1 : 0);
    return S_OK;
}

HRESULT CTNImageUploadCtrl::BrelioImageUpload(const BStrArg& userId, VARIANT_BOOL* state)
{
    return run(userId, -1, 1, state);
}

HRESULT CTNImageUploadCtrl::BrelioPLImageUpload(const BStrArg& userId, int32_t seqNo, VARIANT_BOOL* state)
{
    return run(userId, seqNo, 1, state);
}

HRESULT CTNImageUploadCtrl::FilevaneImageUpload(const BStrArg& clubId, int32_t seqNo, VARIANT_BOOL* state)
{
    return run(clubId, seqNo, 2, state);
}

}  // namespace tn::webctl
