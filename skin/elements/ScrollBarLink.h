#pragma once
// A skin scroll bar attached to a windowed list: one reference on the scroll bar and a sink on
// its MoveScrollPosition event. The sink holds no reference on the list (a list and its scroll
// bar would otherwise keep each other alive); the list detaches it before it goes. The
// scroll bar's thread, which is the list's.

#include "skin/include/TavenoraSkin.h"

#include <cstdint>
#include <functional>

namespace tn::skin {

class ScrollBarLink {
public:
    using OnMove = std::function<void(int32_t from, int32_t to)>;

    explicit ScrollBarLink(OnMove onMove);
    ~ScrollBarLink();
    ScrollBarLink(const ScrollBarLink&) = delete;
    ScrollBarLink& operator=(const ScrollBarLink&) = delete;

    // Drops the scroll bar held, then takes `bar`: E_POINTER for null, E_NOINTERFACE when it
    // is no skin scroll bar (both leave the list without one).
    HRESULT Attach(com::IUnknown* bar);
    void Detach();

    ISkinVScroll* Bar() const { return bar_.get(); }
    explicit operator bool() const { return bool(bar_); }

    // The scroll bar's range and position (zeros without one).
    struct Range {
        int32_t min = 0, max = 0, page = 0, pos = 0;
    };
    Range GetRange() const;
    void SetRange(int32_t min, int32_t max, int32_t page) const;
    void SetPos(int32_t pos) const;
    void Offset(int32_t by) const;

private:
    class Sink;
    com::ComPtr<ISkinVScroll> bar_;
    com::ComPtr<Sink> sink_;
    com::DWORD cookie_ = 0;
    OnMove onMove_;
};

}  // namespace tn::skin
