#include "skin/elements/CSkinElements.h"

#include "skin/resources/SkinModule.h"

namespace tn::skin {

using com::ComPtr;

namespace {

const com::DispatchTable& ElementsEvents()
{
    static const com::DispatchTable t{IID__ISkinElementsEvents, "_ISkinElementsEvents", {}};
    return t;
}

// Walks a collection it keeps alive.
class CElementEnum final : public com::ComObject<CElementEnum, IEnumVARIANT> {
public:
    CElementEnum(ComPtr<CSkinElements> items, size_t next)
        : ComObject(SkinModule()), items_(std::move(items)), next_(next)
    {
    }
    HRESULT Next(uint32_t count, Variant* out, uint32_t* fetched) override
    {
        if (!out && count > 0)
            return com::E_POINTER;
        uint32_t n = 0;
        for (; n < count && next_ < items_->Size(); ++n, ++next_)
            out[n] = Variant(static_cast<IDispatch*>(items_->At(next_)));
        if (fetched)
            *fetched = n;
        return n == count ? com::S_OK : com::S_FALSE;
    }
    HRESULT Skip(uint32_t count) override
    {
        const size_t left = items_->Size() - std::min(next_, items_->Size());
        next_ += std::min<size_t>(count, left);
        return count <= left ? com::S_OK : com::S_FALSE;
    }
    HRESULT Reset() override { return next_ = 0, com::S_OK; }
    HRESULT Clone(IEnumVARIANT** out) override
    {
        if (!out)
            return com::E_POINTER;
        *out = com::makeObject<CElementEnum>(items_, next_).detach();
        return com::S_OK;
    }

private:
    ComPtr<CSkinElements> items_;
    size_t next_;
};

}  // namespace

CSkinElements::CSkinElements() : ComObject(SkinModule()), events_(*this, ElementsEvents()) {}
CSkinElements::~CSkinElements() { events_.disconnectAll(); }

void CSkinElements::Append(ISkinElement* element) { items_.emplace_back(element); }
void CSkinElements::Insert(size_t index, ISkinElement* element)
{
    items_.emplace(items_.begin() + std::ptrdiff_t(std::min(index, items_.size())), element);
}
void CSkinElements::RemoveAt(size_t index)
{
    if (index >= items_.size())
        return;
    // Released after it left the list, so a dying element never sees itself listed.
    ComPtr<ISkinElement> gone = std::move(items_[index]);
    items_.erase(items_.begin() + std::ptrdiff_t(index));
}
void CSkinElements::Clear()
{
    std::vector<ComPtr<ISkinElement>> gone;
    gone.swap(items_);
}

HRESULT CSkinElements::get_Count(int32_t* out)
{
    if (!out)
        return com::E_POINTER;
    *out = int32_t(items_.size());
    return com::S_OK;
}

HRESULT CSkinElements::get_Item(int32_t index, IDispatch** out)
{
    if (!out)
        return com::E_POINTER;
    *out = nullptr;
    if (index < 0)
        return com::E_INVALIDARG;
    if (size_t(index) >= items_.size())
        return com::E_FAIL;
    *out = items_[size_t(index)].get();
    (*out)->AddRef();
    return com::S_OK;
}

HRESULT CSkinElements::get__NewEnum(IUnknown** out)
{
    if (!out)
        return com::E_POINTER;
    *out = com::makeObject<CElementEnum>(ComPtr<CSkinElements>(this), 0).detach();
    return com::S_OK;
}

}  // namespace tn::skin
