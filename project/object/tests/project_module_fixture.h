// The real KVProject module, registered in a temporary registry and reached
// as the host reaches it: by class id through the host calls.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/values/typed_value.h"
#include "platform/com/loader.h"
#include "platform/com/persist_file.h"
#include "platform/com/registry.h"
#include "platform/framework/commands/object_filter.h"
#include "platform/framework/commands/object_handles.h"
#include "platform/framework/commands/project_interfaces.h"
#include "platform/framework/yqcom.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/objcore/app_folders.h"
#include "platform/storage/storage.h"
#include "project/object/project_ids.h"

// Writes down the actions of the posts it hears.
class PostLog : public TPOPostTarget {
 public:
  HRESULT ReceivePostC(const TModifyPost& post) override {
    actions.push_back(post.GetAction());
    return S_OK;
  }
  int Count(int32_t action) const {
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise: for the actions 16, 3, 16 the count of 16
    // is 2.
    for (int32_t a : actions) n += a == action;
    return n;
  }
  std::vector<int32_t> actions;
};

// Listens to one object for as long as it lives.
class Listening {
 public:
  // Neither the object nor the log is owned, and the destructor still uses the object. Declare a
  // Listening after both, so that it is destroyed before them.
  Listening(IPropertyObject* object, PostLog* log) : events_(log), object_(object) { events_.Attach(object); }
  ~Listening() { events_.Detach(object_); }

 private:
  TPropertyObjectEventsImpl events_;
  IPropertyObject* object_;
};

class ProjectModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kvproject-XXXXXX";
    dir_ = mkdtemp(tmpl);
    SetUserDir(dir_ + "/");
    SetAppDir(dir_ + "/");
    // The registry file has to be switched before the module is registered, or the entries would
    // go to whatever registry was set before.
    ASSERT_EQ(kv::SetRegistryFile(dir_ + "/registry.reg"), S_OK);
    ASSERT_EQ(kv::RegisterComModule(std::string(KV_BUILD_DIR_PATH) + "/lib/KVProject.so"), S_OK)
        << kv::LastLoaderError();
    RegisterHostObjectModel();
    kv::InstallHostClassResolver();
    // The environment comes last, once the module and the host classes are in place. New hands it
    // to each object it makes.
    ASSERT_EQ(KVCoCreateEnvironment(true, &env_), S_OK);
  }
  void TearDown() override {
    // A project is closed before it is destroyed, so that its file is let go. For other objects
    // the query gives null and only the destroy call is made.
    for (auto& o : made_) {
      if (ComPtr<IKorvelToolsProject> project = As<IKorvelToolsProject>(o.Get())) project->Close();
      o->DestroyObject(0, nullptr);
    }
    // The references are dropped while registry and folders are still those of the test. The
    // directory goes last, after the projects in it are closed.
    made_.clear();
    kv::SetRegistryFile("");
    SetUserDir("");
    SetAppDir("");
    std::filesystem::remove_all(dir_);
  }

  ComPtr<IPropertyObject> New(REFCLSID clsid) {
    ComPtr<IPropertyObject> o;
    EXPECT_EQ(KVCoGetNewObj(clsid, env_.Get(), &o), S_OK);
    // Whatever is entered here is destroyed by TearDown, so a test need not clean up what it makes
    // through New. A failed creation is reported but not entered.
    if (o) made_.push_back(o);
    return o;
  }
  ComPtr<IPropertyObject> NewProject() { return New(CLSID_KorvelToolsProject); }
  // An object of a host class owned by the project.
  ComPtr<IPropertyObject> NewOwned(REFCLSID clsid, IPropertyObject* owner, const char* name) {
    ComPtr<IPropertyObject> o = New(clsid);
    if (name != nullptr) {
      // Value 1 is the one MemberNames and the tests read back as the name. A null name leaves it
      // unwritten.
      EXPECT_EQ(SetText(o.Get(), 1, name), S_OK);
    }
    // Object 50 is the owner. Setting it is what makes the new object a member of the project.
    EXPECT_EQ(o->set_Object(50, owner, 0, nullptr, -1), S_OK);
    return o;
  }
  template <class I>
  static ComPtr<I> As(IUnknown* o) {
    ComPtr<I> out;
    // The result is not checked, because the pointer tells it: a null input or an unsupported
    // interface both give null. Tests use this to ask whether an object has an interface at all.
    if (o != nullptr) o->QueryInterface(IID_OF(I), out.AsVoidOut());
    return out;
  }
  static HRESULT SetText(IPropertyObject* o, int32_t id, const char* text) {
    return o->set_Value(id, TBinValue<YString>(text), 0, 1, nullptr);
  }
  static YString Text(IPropertyObject* o, int32_t id) {
    TBinValue<YString> v;
    // The result of the read is dropped, so after a failed read the caller gets whatever v holds.
    o->get_Value(id, &v, 0);
    return v.Get();
  }
  static ComPtr<IPropertyObject> Object(IPropertyObject* o, int32_t id) {
    ComPtr<IPropertyObject> out;
    o->get_Object(id, &out, 0);
    return out;
  }
  std::string Path(const char* name) const { return dir_ + "/" + name; }
  // The bytes of one root stream of a compound file.
  static std::vector<uint8_t> StreamBytes(const std::string& path, const char16_t* name) {
    ComPtr<IStorage> storage;
    std::u16string wide = Wide(path);
    EXPECT_EQ(StgOpenStorage(wide.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &storage), S_OK);
    ComPtr<IStream> stream;
    if (!storage || FAILED(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream)))
      return {};
    std::vector<uint8_t> bytes;
    // The stream is read in pieces until a read brings nothing. With full reads, 600 bytes arrive
    // as 256, 256 and 88, and the next read returns 0.
    uint8_t chunk[256];
    ULONG n = 0;
    while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &n)) && n > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    return bytes;
  }
  // Each byte becomes one character without any decoding, which is right for ASCII paths only.
  static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

  std::string dir_;
  ComPtr<IUnknown> env_;
  // These references keep the objects alive until TearDown, even when the test has let go of its
  // own pointers.
  std::vector<ComPtr<IPropertyObject>> made_;
};
