/*
 * Keeps an ordered list of elements that holds a reference to each, and offers it to scripts by
 * count, zero-based index and enumerator. Internal code fills and empties it through Append,
 * Insert, RemoveAt and Clear.
 */
#include "skin/elements/CSkinElements.h"

#include "skin/resources/SkinEnum.h"
#include "skin/resources/SkinModule.h"

namespace tn::skin {

using com::ComPtr;

namespace {

const com::DispatchTable& ElementsEvents()
{
    // The table names the event interface but lists no events.
    static const com::DispatchTable t{IID__ISkinElementsEvents, "_ISkinElementsEvents", {}};
    return t;
}

}  // namespace

CSkinElements::CSkinElements() : ComObject(SkinModule()), events_(*this, ElementsEvents()) {}
CSkinElements::~CSkinElements() { events_.disconnectAll(); }

void CSkinElements::Append(ISkinElement* element) { items_.emplace_back(element); }
void CSkinElements::Insert(size_t index, ISkinElement* element)
{
    // An index past the end is clamped, so the element is appended.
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
    // The list is already empty when the references are released at the end of the scope.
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
    // A negative index gives E_INVALIDARG, one past the end E_FAIL; out is null in both cases.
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
    return NewCollectionEnum(this, out);
}

}  // namespace tn::skin
