#pragma once
// The image upload control: each method runs one whole upload flow (CImageUploadSession) on
// the page's thread and answers whether it went through. It makes no check of the page.
//
// An apartment object: call it on the thread that created it; a call blocks that thread until
// the flow ends.

#include "platform/com/Events.h"
#include "platform/com/Site.h"
#include "web-controls/image-upload/CUploadSocket.h"
#include "web-controls/image-upload/ImageUploadInterfaces.h"

#include <optional>

namespace tn::webctl {

class CTNImageUploadCtrl final
    : public ComObject<CTNImageUploadCtrl, DispatchImpl<ITNImageUploadCtrl>, ProvideClassInfo2Impl<&imageUploadClass>,
                       ConnectionPointContainerImpl, ObjectSafetyImpl<>, ObjectWithSiteImpl> {
public:
    explicit CTNImageUploadCtrl(ComModule& module);
    ~CTNImageUploadCtrl() override;

    HRESULT BrelioImageUpload(const BStrArg& userId, VARIANT_BOOL* state) override;
    HRESULT BrelioPLImageUpload(const BStrArg& userId, int32_t seqNo, VARIANT_BOOL* state) override;
    HRESULT FilevaneImageUpload(const BStrArg& clubId, int32_t seqNo, VARIANT_BOOL* state) override;

    // For tests: where the uploads go (else the service's upload host and port, as the
    // endpoints name them at each call).
    void setTarget(std::optional<UploadTarget> target) { target_ = std::move(target); }

private:
    HRESULT run(const BStrArg& id, int32_t seq, int mode, VARIANT_BOOL* state);

    std::optional<UploadTarget> target_;
    ConnectionPoint events_{*this, imageUploadEventsTable()};
};

}  // namespace tn::webctl
