/*
 * Holds one skin scroll bar for its owner and passes the bar's position changes on as
 * onMove_(from, to). Attach takes the bar's ISkinVScroll, then advises a Sink on its event
 * connection point; the bar calls the Sink, which calls back through its plain pointer to the
 * link. Detach cuts that pointer before anything else, and both Attach and the destructor go
 * through it. The range and position calls go straight to the bar and do nothing without one.
 */
#include "skin/elements/ScrollBarLink.h"

#include "platform/com/Events.h"
#include "platform/com/Object.h"
#include "skin/resources/SkinModule.h"

namespace tn::skin {

using com::ComPtr;
using com::HRESULT;
using com::Variant;

// The event sink. `link_` is cleared when the link lets go, so a late event reaches nobody.
class ScrollBarLink::Sink final : public com::ComObject<Sink, com::IDispatch> {
public:
    explicit Sink(ScrollBarLink* link) : ComObject(SkinModule()), link_(link) {}
    void Forget() { link_ = nullptr; }

    HRESULT GetTypeInfoCount(unsigned* count) override { return count ? (*count = 0, com::S_OK) : com::E_POINTER; }
    HRESULT GetTypeInfo(unsigned, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
    HRESULT GetIDsOfNames(const com::IID&, const char16_t* const*, unsigned, com::LCID, DISPID*) override
    {
        return com::E_NOTIMPL;
    }
    HRESULT Invoke(DISPID id, const com::IID&, com::LCID, uint16_t, com::DISPPARAMS* params, Variant*,
                   com::EXCEPINFO*, unsigned*) override
    {
        // S_OK also for what is skipped: another event, a wrong argument count or a link that has
        // let go is no error to the bar.
        if (id != DISPID_SKIN_ONMOVESCROLLPOSITION || !params || params->cArgs != 2 || !link_ || !link_->onMove_)
            return com::S_OK;
        // Arguments come last first.
        Variant from, to;
        if (!com::SUCCEEDED(com::ChangeType(from, params->rgvarg[1], com::VT_I4)) ||
            !com::SUCCEEDED(com::ChangeType(to, params->rgvarg[0], com::VT_I4)))
            return com::S_OK;
        link_->onMove_(from.i4Val(), to.i4Val());
        return com::S_OK;
    }

protected:
    void* queryExtra(const com::IID& iid) override
    {
        // The event interface has no methods of its own beyond IDispatch, so a connection point
        // that asks for it by id gets the IDispatch pointer.
        return iid == IID__ISkinVScrollEvents ? static_cast<com::IDispatch*>(this) : nullptr;
    }

private:
    ScrollBarLink* link_;
};

ScrollBarLink::ScrollBarLink(OnMove onMove) : onMove_(std::move(onMove)) {}

ScrollBarLink::~ScrollBarLink() { Detach(); }

HRESULT ScrollBarLink::Attach(com::IUnknown* bar)
{
    Detach();
    if (!bar)
        return com::E_POINTER;
    ComPtr<ISkinVScroll> scroll;
    if (!com::SUCCEEDED(bar->QueryInterface(ISkinVScroll::kIid, scroll.putVoid())) || !scroll)
        return com::E_NOINTERFACE;
    bar_ = scroll;
    ComPtr<com::IConnectionPointContainer> container = bar_.as<com::IConnectionPointContainer>();
    ComPtr<com::IConnectionPoint> point;
    if (container && com::SUCCEEDED(container->FindConnectionPoint(IID__ISkinVScrollEvents, point.put())) && point) {
        sink_ = ComPtr<Sink>(new Sink(this));
        // The cookie is what Unadvise needs later. When Advise fails the sink is dropped but the
        // bar stays held and the result is still S_OK: range and position work, moves are not
        // reported.
        if (!com::SUCCEEDED(point->Advise(sink_->identity(), &cookie_))) {
            sink_->Forget();
            sink_ = nullptr;
            cookie_ = 0;
        }
    }
    return com::S_OK;
}

void ScrollBarLink::Detach()
{
    if (sink_) {
        // First, so an event fired while the connection is being undone finds no link. bar_ is
        // released last because the connection point is looked up through it.
        sink_->Forget();
        if (ComPtr<com::IConnectionPointContainer> container = bar_.as<com::IConnectionPointContainer>()) {
            ComPtr<com::IConnectionPoint> point;
            if (com::SUCCEEDED(container->FindConnectionPoint(IID__ISkinVScrollEvents, point.put())) && point)
                point->Unadvise(cookie_);
        }
        sink_ = nullptr;
        cookie_ = 0;
    }
    bar_ = nullptr;
}

ScrollBarLink::Range ScrollBarLink::GetRange() const
{
    Range r;
    if (bar_)
        bar_->GetSkinScrollRange(&r.min, &r.max, &r.page, &r.pos);
    return r;
}

void ScrollBarLink::SetRange(int32_t min, int32_t max, int32_t page) const
{
    if (bar_)
        bar_->SetSkinScrollRange(min, max, page);
}

void ScrollBarLink::SetPos(int32_t pos) const
{
    if (bar_)
        bar_->SetSkinScrollPos(pos);
}

void ScrollBarLink::Offset(int32_t by) const
{
    // OffsetPos reports through this out parameter; the value is not used here.
    int32_t moved = 0;
    if (bar_)
        bar_->OffsetPos(by, &moved);
}

}  // namespace tn::skin
