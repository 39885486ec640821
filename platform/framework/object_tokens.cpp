#include "platform/framework/object_tokens.h"

#include <mutex>
#include <unordered_map>

namespace {

// Objects may go on any thread; the tables are guarded.
struct TokenTable {
  std::mutex mutex;
  std::unordered_map<uint32_t, TMapPropertyObjectImp*> objects;
  std::unordered_map<TMapPropertyObjectImp*, uint32_t> tokens;
  uint32_t next = 1;
};

TokenTable& Table() {
  static TokenTable* table = new TokenTable;  // objects may go after static destruction began
  return *table;
}

}  // namespace

namespace yqcom_detail {

uint32_t ObjectToken(IPropertyObject* object) {
  if (object == nullptr) return 0;
  TMapPropertyObjectImp* m = object->GetMapObject();
  if (m == nullptr) return 0;
  if (IPropertyObject* outer = m->Identity(); outer != nullptr && outer->GetMapObject() != nullptr)
    m = outer->GetMapObject();
  TokenTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (auto it = t.tokens.find(m); it != t.tokens.end()) return it->second;
  if (t.next == 0) return 0;  // every number was given once
  const uint32_t token = t.next++;
  t.objects.emplace(token, m);
  t.tokens.emplace(m, token);
  m->SetHasToken();
  return token;
}

HRESULT ObjectOfToken(uint32_t token, IPropertyObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  TokenTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(token);
  if (it == t.objects.end()) return S_FALSE;
  IPropertyObject* o = it->second->Identity();
  o->AddRef();
  *out = o;
  return S_OK;
}

void DropObjectToken(TMapPropertyObjectImp* object) {
  TokenTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.tokens.find(object);
  if (it == t.tokens.end()) return;
  t.objects.erase(it->second);
  t.tokens.erase(it);
}

}  // namespace yqcom_detail
