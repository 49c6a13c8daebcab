#pragma once
// IUnknown and the reference-counting smart pointer.
//
// An interface is an abstract struct deriving from its base interface, with `kIid` (its IID)
// and `Base` (the interface it extends) so that QueryInterface can answer for the whole
// chain. Interfaces are never deleted through: objects end themselves in Release.
//
// Reference counts are atomic, so AddRef/Release may come from any thread; what else a given
// object allows is said with its interface.

#include "platform/com/Types.h"

#include <cstddef>
#include <utility>

namespace tn::com {

struct IUnknown {
    static constexpr IID kIid = guid("{00000000-0000-0000-C000-000000000046}");

    virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

// Declares an interface's identity: its IID and the interface it extends.
#define TN_COM_INTERFACE(base, iidText)                \
    static constexpr ::tn::com::IID kIid = ::tn::com::guid(iidText); \
    using Base = base

template <class I>
inline constexpr const IID& iidOf = I::kIid;

// An owning interface pointer (ATL's CComPtr).
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference on p.
    ComPtr(T* p) : p_(p)
    {
        if (p_)
            p_->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U>
    ComPtr(const ComPtr<U>& other) : ComPtr(static_cast<T*>(other.get()))
    {
    }
    ~ComPtr() { reset(); }

    ComPtr& operator=(const ComPtr& other)
    {
        ComPtr(other).swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        ComPtr(std::move(other)).swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t)
    {
        reset();
        return *this;
    }

    // Adopts a reference the caller already owns.
    static ComPtr adopt(T* p)
    {
        ComPtr r;
        r.p_ = p;
        return r;
    }
    // Gives the reference away.
    T* detach() { return std::exchange(p_, nullptr); }
    void reset()
    {
        if (T* p = std::exchange(p_, nullptr))
            p->Release();
    }
    void swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

    // For out parameters: releases what is held and returns the slot to fill.
    T** put()
    {
        reset();
        return &p_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // QueryInterface for U; an empty pointer when the object does not have it.
    template <class U>
    ComPtr<U> as() const
    {
        ComPtr<U> r;
        if (p_)
            p_->QueryInterface(iidOf<U>, r.putVoid());
        return r;
    }
    // Copies a new reference into *out (E_POINTER when out is null).
    HRESULT copyTo(T** out) const
    {
        if (!out)
            return E_POINTER;
        *out = p_;
        if (p_)
            p_->AddRef();
        return S_OK;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

private:
    T* p_ = nullptr;
};

// Whether two interface pointers belong to one object (their IUnknowns are the same).
bool sameObject(IUnknown* a, IUnknown* b);

}  // namespace tn::com
