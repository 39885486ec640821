// Connection points: an object hands out the events it sends to sinks
// that advise it. Only what the modules use: an object answers its one
// connection point through QueryInterface; there are no containers and no
// enumerations of connections.
#pragma once

#include "platform/com/com.h"

struct IConnectionPointContainer;
struct IEnumConnections;

struct IConnectionPoint : IUnknown {
  // The interface a sink must answer to be advised.
  virtual HRESULT GetConnectionInterface(IID* out) = 0;
  // E_NOTIMPL: points are reached through their object.
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) = 0;
  // The point holds the sink until Unadvise (or until the object goes);
  // the cookie names the connection.
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  // E_NOTIMPL.
  virtual HRESULT EnumConnections(IEnumConnections** out) = 0;
};
KV_DEFINE_IID(IConnectionPoint, "B196B286-BAB4-101A-B69C-00AA00341D07");

// No connection has that cookie.
constexpr HRESULT CONNECT_E_NOCONNECTION = MakeHResult(0x80040200u);
// The sink does not answer the point's connection interface.
constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeHResult(0x80040202u);
