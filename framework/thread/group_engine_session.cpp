/*
 * Answers interface queries for a group session: IUnknown and IEngineSession give the same
 * pointer, other interfaces give null and E_NOINTERFACE.
 */
#include "framework/thread/group_engine_session.h"

HRESULT TGroupEngineSession::InternalQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_OF(IEngineSession)) {
    *ppv = static_cast<IEngineSession*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}
