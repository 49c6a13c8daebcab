#pragma once
// The base of every object: reference counting, QueryInterface over the interfaces it
// implements, and its count in its module; and the class factory.
//
//   class CThing : public ComObject<CThing, DispatchImpl<IThing>, SupportErrorInfoImpl> {
//   public:
//       explicit CThing(ComModule& module) : ComObject(module) {}
//       ...
//   };
//   ComPtr<CThing> thing = makeObject<CThing>(module);
//
// Each base is an interface or an implementation base that says which interface it
// implements (`using Interface = ...`). QueryInterface answers for each of them and for the
// interfaces they extend (IDispatch, IUnknown): the first base that has one wins.
// Extra interfaces (tear-offs, interfaces of members) come from queryExtra().

#include "platform/com/Module.h"
#include "platform/com/Unknown.h"

#include <atomic>
#include <concepts>
#include <new>
#include <tuple>
#include <type_traits>

namespace tn::com {

namespace detail {

template <class B>
struct InterfaceOf {
    using type = B;
};
template <class B>
    requires requires { typename B::Interface; }
struct InterfaceOf<B> {
    using type = typename B::Interface;
};

// Whether interface I or one it extends has `iid`; the pointer is adjusted through Derived.
template <class I, class Derived>
void* findInChain(Derived* self, const IID& iid)
{
    if (iid == I::kIid)
        return static_cast<I*>(self);
    if constexpr (!std::is_same_v<I, IUnknown>)
        return findInChain<typename I::Base>(static_cast<I*>(self), iid);
    return nullptr;
}

}  // namespace detail

template <class Derived, class... Bases>
class ComObject : public Bases... {
public:
    explicit ComObject(ComModule& module) : module_(module) { module_.objectCreated(); }
    virtual ~ComObject() { module_.objectDestroyed(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        void* found = nullptr;
        ((found = found ? found : findBase<Bases>(iid)), ...);
        if (!found)
            found = queryExtra(iid);
        if (!found)
            return E_NOINTERFACE;
        AddRef();
        *out = found;
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG Release() override
    {
        const ULONG left = refs_.fetch_sub(1) - 1;
        if (left == 0)
            delete static_cast<Derived*>(this);
        return left;
    }

    // This object's IUnknown: its identity.
    IUnknown* identity() { return static_cast<typename detail::InterfaceOf<FirstBase>::type*>(this); }
    ComModule& module() const { return module_; }

protected:
    // Other interfaces an object hands out; nullptr for none. The result must be an interface
    // pointer of this object whose AddRef reaches this object's count.
    virtual void* queryExtra(const IID&) { return nullptr; }

private:
    using FirstBase = std::tuple_element_t<0, std::tuple<Bases...>>;

    template <class B>
    void* findBase(const IID& iid)
    {
        using I = typename detail::InterfaceOf<B>::type;
        return detail::findInChain<I>(static_cast<I*>(static_cast<B*>(this)), iid);
    }

    ComModule& module_;
    std::atomic<ULONG> refs_{0};
};

// A new object holding the first reference.
template <class T, class... Args>
ComPtr<T> makeObject(Args&&... args)
{
    return ComPtr<T>(new T(std::forward<Args>(args)...));
}

// ---- class factory ---------------------------------------------------------------------

struct IClassFactory : IUnknown {
    TN_COM_INTERFACE(IUnknown, "{00000001-0000-0000-C000-000000000046}");
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

// Creates one object for an IID; the creator behind every class factory.
using ObjectCreator = HRESULT (*)(ComModule& module, const IID& iid, void** out);

// The creator of class T (constructed with its module).
template <class T>
HRESULT createObject(ComModule& module, const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    T* object = new (std::nothrow) T(module);
    if (!object)
        return E_OUTOFMEMORY;
    ComPtr<T> hold(object);
    return object->QueryInterface(iid, out);
}

// A class factory for one creator. Aggregation is refused.
class ClassFactory final : public ComObject<ClassFactory, IClassFactory> {
public:
    ClassFactory(ComModule& module, ObjectCreator creator) : ComObject(module), creator_(creator) {}

    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return creator_(module(), iid, out);
    }
    HRESULT LockServer(bool lock) override
    {
        lock ? module().lock() : module().unlock();
        return S_OK;
    }

private:
    ObjectCreator creator_;
};

}  // namespace tn::com
