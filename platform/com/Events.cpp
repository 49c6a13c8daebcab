/*
 * Connects event sinks to an object and calls them. A ConnectionPoint enters itself in its owner's
 * list when it is constructed, which is how FindConnectionPoint finds it by IID. Advise stores a
 * sink under a cookie, fire copies the stored sinks, and fireEvent makes the Invoke calls on that
 * copy. Nothing here takes a lock, so a point and its owner must stay on one thread.
 */
#include "platform/com/Events.h"

#include <algorithm>

namespace tn::com {

ConnectionPoint::ConnectionPoint(ConnectionPointContainerImpl& owner, const DispatchTable& events)
    : owner_(owner), events_(events)
{
    owner_.points_.push_back(this);
}

// The owner's points_ still exists at this moment, because members are destroyed before the base
// class that holds the list.
ConnectionPoint::~ConnectionPoint()
{
    auto& points = owner_.points_;
    points.erase(std::remove(points.begin(), points.end(), this), points.end());
}

HRESULT ConnectionPoint::QueryInterface(const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IConnectionPoint::kIid || iid == IUnknown::kIid) {
        *out = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG ConnectionPoint::AddRef() { return owner_.AddRef(); }

ULONG ConnectionPoint::Release() { return owner_.Release(); }

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid)
{
    if (!iid)
        return E_POINTER;
    *iid = events_.iid;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container)
{
    if (!container)
        return E_POINTER;
    *container = &owner_;
    owner_.AddRef();
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie)
{
    if (cookie)
        *cookie = 0;
    if (!sink || !cookie)
        return E_POINTER;
    // The sink must answer for the IID of the events themselves; one that offers only IDispatch is
    // refused. A refused caller is left with cookie 0, while numbering starts at 1.
    ComPtr<IDispatch> events;
    if (FAILED(sink->QueryInterface(events_.iid, events.putVoid())) || !events)
        return CONNECT_E_CANNOTCONNECT;
    *cookie = nextCookie_++;
    sinks_.push_back({*cookie, std::move(events)});
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie)
{
    const auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const Sink& s) { return s.cookie == cookie; });
    if (it == sinks_.end())
        return CONNECT_E_NOCONNECTION;
    const ComPtr<IDispatch> gone = std::move(it->sink);  // released after the list is whole again
    sinks_.erase(it);
    return S_OK;
}

HRESULT ConnectionPoint::fire(DISPID id, std::initializer_list<Variant> args) const
{
    return fire(id, std::vector<Variant>(args));
}

HRESULT ConnectionPoint::fire(DISPID id, const std::vector<Variant>& args) const
{
    // A sink may advise or unadvise while it is called: fire to the list as it was.
    std::vector<ComPtr<IDispatch>> sinks;
    sinks.reserve(sinks_.size());
    for (const auto& s : sinks_)
        sinks.push_back(s.sink);
    return fireEvent(sinks, events_.iid, id, args);
}

void ConnectionPoint::disconnectAll()
{
    // The swap leaves sinks_ empty before the first sink is released, so code run by a release
    // finds no half-cleared list.
    std::vector<Sink> gone;
    gone.swap(sinks_);
}

HRESULT fireEvent(const std::vector<ComPtr<IDispatch>>& sinks, const IID& events, DISPID id,
                  const std::vector<Variant>& args)
{
    for (const auto& sink : sinks) {
        if (!sink)
            continue;
        // DISPPARAMS takes the last argument first: args {1, 2, 3} become {3, 2, 1}. The copy is
        // made anew for each sink, so a sink that changes its argument array doesn't alter what
        // the next one gets.
        std::vector<Variant> reversed(args.rbegin(), args.rend());
        DISPPARAMS params;
        params.rgvarg = reversed.empty() ? nullptr : reversed.data();
        params.cArgs = unsigned(reversed.size());
        Variant result;
        EXCEPINFO excep;
        unsigned argErr = unsigned(-1);
        const HRESULT h = sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                                       &excep, &argErr);
        if (FAILED(h)) {
            SetErrorInfo(CreateErrorInfo(errorRecordFrom(excep, events)).get());
            return h;
        }
    }
    return S_OK;
}

HRESULT ConnectionPointContainerImpl::FindConnectionPoint(const IID& iid, IConnectionPoint** point)
{
    if (!point)
        return E_POINTER;
    *point = nullptr;
    for (ConnectionPoint* p : points_) {
        if (p->events().iid == iid) {
            *point = p;
            p->AddRef();
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

}  // namespace tn::com
