#pragma once
// Connection points: outgoing event interfaces, their sinks, and the one firing helper.
//
// An object with events derives from ConnectionPointContainerImpl and owns one
// ConnectionPoint per event interface, constructed with the object:
//
//   class CThing : public ComObject<CThing, DispatchImpl<IThing>, ConnectionPointContainerImpl> {
//       ConnectionPoint events_{*this, _IThingEvents::table()};
//       void changed() { events_.fire(1, {Variant(42)}); }
//   };
//
// Sinks are kept in connection order and called through IDispatch::Invoke in that order; the
// first sink that fails ends the firing, and what it reported becomes the calling thread's
// error information. A connection point belongs to its object's thread.

#include "platform/com/Dispatch.h"

#include <initializer_list>
#include <vector>

namespace tn::com {

struct IConnectionPointContainer;

struct IConnectionPoint : IUnknown {
    TN_COM_INTERFACE(IUnknown, "{B196B286-BAB4-101A-B69C-00AA00341D07}");
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
    TN_COM_INTERFACE(IUnknown, "{B196B284-BAB4-101A-B69C-00AA00341D07}");
    virtual HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

class ConnectionPointContainerImpl;

// One event interface of an object. Its COM identity is the owner's: AddRef and Release reach
// the owning object.
class ConnectionPoint final : public IConnectionPoint {
public:
    // The owner outlives its connection points (they are its members).
    ConnectionPoint(ConnectionPointContainerImpl& owner, const DispatchTable& events);
    ~ConnectionPoint();
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    HRESULT QueryInterface(const IID& iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;

    // Raises event `id` with its arguments in declaration order. S_OK when every sink took
    // it (or there is none), else the first failure.
    HRESULT fire(DISPID id, std::initializer_list<Variant> args) const;
    HRESULT fire(DISPID id, const std::vector<Variant>& args) const;

    const DispatchTable& events() const { return events_; }
    size_t sinkCount() const { return sinks_.size(); }
    // Drops every sink (the owner does this when it is torn down).
    void disconnectAll();

private:
    struct Sink {
        DWORD cookie;
        ComPtr<IDispatch> sink;
    };
    ConnectionPointContainerImpl& owner_;
    const DispatchTable& events_;
    std::vector<Sink> sinks_;
    DWORD nextCookie_ = 1;
};

// Calls every sink in order with event `id` and `args` (declaration order); see above.
HRESULT fireEvent(const std::vector<ComPtr<IDispatch>>& sinks, const IID& events, DISPID id,
                  const std::vector<Variant>& args);

class ConnectionPointContainerImpl : public IConnectionPointContainer {
public:
    using Interface = IConnectionPointContainer;
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override;

private:
    friend class ConnectionPoint;
    std::vector<ConnectionPoint*> points_;
};

}  // namespace tn::com
