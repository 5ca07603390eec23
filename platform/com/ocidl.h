// Connection points: an object that calls back tells its callers where to
// advise their sinks. The container finds the point of an outgoing
// interface; the point advises a sink (a cookie above 0) and unadvises it.
#pragma once

#include "platform/com/unknwn.h"

struct IConnectionPoint;
struct IEnumConnections;
struct IEnumConnectionPoints;

COM_INTERFACE(IConnectionPointContainer) : IUnknown {
  // E_NOTIMPL is a fair answer: callers find points by IID.
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints * *points) = 0;
  // CONNECT_E_NOCONNECTION when the object has no point for the IID.
  virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint * *point) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};
DECLARE_IID(IConnectionPointContainer, "{B196B284-BAB4-101A-B69C-00AA00341D07}");

COM_INTERFACE(IConnectionPoint) : IUnknown {
  virtual HRESULT GetConnectionInterface(IID * iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer * *container) = 0;
  // CONNECT_E_CANNOTCONNECT when the sink lacks the outgoing interface,
  // CONNECT_E_ADVISELIMIT when no more sinks are taken.
  virtual HRESULT Advise(IUnknown * sink, DWORD * cookie) = 0;
  // CONNECT_E_NOCONNECTION for a cookie that is not advised.
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections * *connections) = 0;

 protected:
  ~IConnectionPoint() = default;
};
DECLARE_IID(IConnectionPoint, "{B196B286-BAB4-101A-B69C-00AA00341D07}");

inline constexpr HRESULT CONNECT_E_NOCONNECTION = HRESULT(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = HRESULT(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = HRESULT(0x80040202);
