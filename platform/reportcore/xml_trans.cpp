#include "platform/reportcore/xml_trans.h"

HRESULT xmlTrans(const YString&, const YString&, const YString&, bool) { return E_NOTIMPL; }
