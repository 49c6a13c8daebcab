#pragma once
// TNImageUpload's automation identity: the class, its dual interface and its event interface
// (which has no events).

#include "platform/com/Dispatch.h"

namespace tn::webctl {

using namespace tn::com;

inline constexpr CLSID CLSID_TNImageUploadCtrl = guid("{8A095436-5D45-4A59-8C11-853C0C06721D}");
inline constexpr IID DIID__ITNImageUploadCtrlEvents = guid("{142F1196-D8F6-46A8-AEA7-164CADCC1ED3}");

struct ITNImageUploadCtrl : IDispatch {
    TN_COM_INTERFACE(IDispatch, "{CB5A2640-34F0-4026-B7A0-E737A312C79B}");
    static const DispatchTable& table();
    // State is 1 when the whole upload went through, else 0; the call itself always succeeds.
    virtual HRESULT BrelioImageUpload(const BStrArg& userId, VARIANT_BOOL* state) = 0;
    virtual HRESULT BrelioPLImageUpload(const BStrArg& userId, int32_t seqNo, VARIANT_BOOL* state) = 0;
    virtual HRESULT FilevaneImageUpload(const BStrArg& clubId, int32_t seqNo, VARIANT_BOOL* state) = 0;
};

const DispatchTable& imageUploadEventsTable();
const CoClassInfo& imageUploadClass();

}  // namespace tn::webctl
