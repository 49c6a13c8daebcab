#pragma once
// The for-each enumerator of a live collection (a frame's children, a menu's items): it holds
// the collection and reads it at every step, so it never walks past what was removed meanwhile.
// The collection gives Size() and At(index) (an object scripts see as IDispatch).

#include "skin/include/TavenoraSkin.h"
#include "skin/resources/SkinModule.h"

#include <algorithm>

namespace tn::skin {

template <class Collection>
class CollectionEnum final : public com::ComObject<CollectionEnum<Collection>, IEnumVARIANT> {
public:
    CollectionEnum(com::ComPtr<Collection> items, size_t next)
        : com::ComObject<CollectionEnum<Collection>, IEnumVARIANT>(SkinModule()), items_(std::move(items)), next_(next)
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
        *out = com::makeObject<CollectionEnum>(items_, next_).detach();
        return com::S_OK;
    }

private:
    com::ComPtr<Collection> items_;
    size_t next_;
};

// A new enumerator over `items`, from its first item.
template <class Collection>
HRESULT NewCollectionEnum(Collection* items, IUnknown** out)
{
    if (!out)
        return com::E_POINTER;
    *out = com::makeObject<CollectionEnum<Collection>>(com::ComPtr<Collection>(items), 0).detach();
    return com::S_OK;
}

}  // namespace tn::skin
