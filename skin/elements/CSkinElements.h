#pragma once
// A read-only collection of elements: a frame's children (kept in step with them) or the
// result of a name search (filled once, and independent of the tree afterwards).

#include "skin/include/TavenoraSkin.h"

#include "platform/com/Events.h"

#include <vector>

namespace tn::skin {

class CSkinElements final
    : public com::ComObject<CSkinElements, com::DispatchImpl<ISkinElements>, com::ConnectionPointContainerImpl,
                            com::SupportErrorInfoImpl<ISkinElements>> {
public:
    CSkinElements();
    ~CSkinElements() override;

    void Append(ISkinElement* element);
    void Insert(size_t index, ISkinElement* element);
    void RemoveAt(size_t index);
    void Clear();
    size_t Size() const { return items_.size(); }
    ISkinElement* At(size_t index) const { return items_[index].get(); }

    HRESULT get_Count(int32_t* out) override;
    HRESULT get_Item(int32_t index, IDispatch** out) override;
    HRESULT get__NewEnum(IUnknown** out) override;

private:
    std::vector<com::ComPtr<ISkinElement>> items_;
    com::ConnectionPoint events_;
};

}  // namespace tn::skin
