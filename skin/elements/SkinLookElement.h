#pragma once
// What the image and text elements share: the look they draw in (normal, disabled, hover,
// down), driven by the mouse and the enabled flag, the three mouse events they fire, and their
// tooltip member.

#include "platform/Text.h"
#include "platform/com/Events.h"
#include "skin/elements/CSkinElementBase.h"

namespace tn::skin {

enum class ElementLook : int { Normal = 0, Disabled = 1, Hover = 2, Down = 3 };

template <class Itf>
class SkinLookElementImpl : public SkinElementImpl<Itf> {
public:
    void OnMouseDown(QPoint point) override
    {
        ApplyLook(ElementLook::Down);
        CSkinElementBase::OnMouseDown(point);
    }
    void OnMouseUp(QPoint point) override
    {
        com::ComPtr<ISkinElement> hold(this->own_);
        ApplyLook(ElementLook::Hover);
        CSkinElementBase::OnMouseUp(point);
    }
    void OnClick() override
    {
        // A handler may drop the element: hold it.
        com::ComPtr<ISkinElement> hold(this->own_);
        LookEvents().fire(DISPID_SKIN_ONCLICK, {});
        CSkinElementBase::OnClick();
    }
    void OnMouseEnter(QPoint point) override
    {
        com::ComPtr<ISkinElement> hold(this->own_);
        ApplyLook(ElementLook::Hover);
        LookEvents().fire(DISPID_SKIN_ONMOUSEHOVER, {});
        CSkinElementBase::OnMouseEnter(point);
    }
    void OnMouseLeave(QPoint point) override
    {
        com::ComPtr<ISkinElement> hold(this->own_);
        ApplyLook(ElementLook::Normal);
        LookEvents().fire(DISPID_SKIN_ONMOUSELEAVE, {});
        CSkinElementBase::OnMouseLeave(point);
    }
    void SetEnabled(bool enable) override
    {
        this->enabled_ = enable;
        if (!enable && look_ != ElementLook::Disabled)
            ApplyLook(ElementLook::Disabled);
        else if (enable && look_ == ElementLook::Disabled)
            ApplyLook(ElementLook::Normal);
    }

    HRESULT get_tooltip(BStr* out) override
    {
        if (!out)
            return com::E_POINTER;
        *out = this->ToolTipText();
        return com::S_OK;
    }
    HRESULT put_tooltip(const BStrArg& value) override
    {
        // Kept as the system keeps it: in the ANSI code page.
        BStr text;
        if (value)
            text = platform::cp949ToUtf16(platform::utf16ToCp949Replacing(*value)).value_or(BStr());
        this->SetToolTipText(std::move(text));
        return com::S_OK;
    }

    ElementLook Look() const { return look_; }

protected:
    virtual void ApplyLook(ElementLook look) = 0;
    virtual const com::ConnectionPoint& LookEvents() const = 0;

    ElementLook look_ = ElementLook::Normal;
};

}  // namespace tn::skin
