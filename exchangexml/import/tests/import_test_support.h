// A project in a host project environment, exchange files written as the
// exporter writes them (FF FE, UTF-16LE), and an import of one file through
// the filter and its session, as the host runs it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "exchangexml/exchange_xml_document.h"
#include "exchangexml/import/exchange_xml_import_filter.h"
#include "exchangexml/import/exchange_xml_import_session.h"
#include "platform/testing/temp_folder.h"
#include "framework/propobj/property_access.h"
#include "platform/com/memory.h"
#include "platform/com/service_provider.h"
#include "platform/framework/yqcom.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"

// Runs exchange XML through the import filter inside a small host project and lets tests inspect
// what came out. ImportText encodes the XML and writes it to the temporary folder, then Import
// wraps the path in a new file object and drives a session to its end. Project, environment, log
// and filter live as long as the fixture, so a later import in the same test meets whatever an
// earlier one left behind. Owned, Names, LogLines and Selection read results back without changing
// them.
inline std::string Utf16File(const std::string& xml) {
  const std::string whole = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + xml;
  const bool ascii = std::all_of(whole.begin(), whole.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::u16string text = ascii ? std::u16string() : Utf8ToUtf16(whole);
  const size_t count = ascii ? whole.size() : text.size();
  std::string bytes(2 + 2 * count, '\0');
  bytes[0] = '\xFF';
  bytes[1] = '\xFE';
  for (size_t i = 0; i < count; ++i) {
    const char16_t c = ascii ? static_cast<char16_t>(whole[i]) : text[i];
    bytes[2 + 2 * i] = static_cast<char>(c & 0xFF);
    bytes[3 + 2 * i] = static_cast<char>(c >> 8);
  }
  return bytes;
}

inline YString Text(IPropertyObject* object, int32_t id) { return GetPropertyString(object, id); }

// Everything an object owns, at any depth, in member order.
inline std::vector<ComPtr<IPropertyObject>> Owned(IPropertyObject* owner, const CLSID* clsid = nullptr) {
  std::vector<ComPtr<IPropertyObject>> out;
  TComPropertyObjectSet members(owner, kPropOwner, nullptr);
  for (uint32_t i = 0; i < members.count(); ++i) {
    TComPropertyObject member = members.get_at(i);
    // A member of another class is left out but still descended into, so a match nested below it
    // is found. A parent comes before its own members, which is why tests may index the result in
    // file order.
    if (clsid == nullptr || member->is_GUID(*clsid) == S_OK) out.emplace_back(member.get());
    for (auto& deeper : Owned(member.get(), clsid)) out.push_back(deeper);
  }
  return out;
}

inline std::vector<YString> Names(const std::vector<ComPtr<IPropertyObject>>& objects) {
  std::vector<YString> names;
  for (const auto& o : objects) names.push_back(Text(o.Get(), 1));
  return names;
}

// Both results start as failures, so a run that returns early for want of a session can't pass for
// a successful one.
struct ImportRun {
  HRESULT executed = E_FAIL;   // the worker's result
  HRESULT committed = E_FAIL;  // the commit's
  ComPtr<IPropertyObject> file;
};

class ImportTest : public ::testing::Test {
 protected:
  // Order matters: classes are registered before any object is created by class id, and the
  // project environment is built from both the root environment and the project.
  ImportTest() {
    RegisterHostObjectModel();
    KVCoCreateHostEnvironment(nullptr, nullptr, &root_);
    KVCoGetNewObj(CLSID_HostProject, root_.Get(), &project);
    KVCoCreateProjectEnvironment(root_.Get(), project.Get(), &env);
    KVCoCreateLog("Import", &log);
  }
  // Runs before the ComPtr members release anything, so the objects are still held while they are
  // taken apart. Imported files go first, the project last.
  ~ImportTest() override {
    // Objects that refer to one another live until one is destroyed.
    for (auto& file : files_) DestroyWithOwned(file.Get());
    DestroyWithOwned(project.Get());
  }

  std::string Write(const std::string& name, const std::string& xml) { return folder.Write(name, Utf16File(xml)); }

  // The file imported into the project as the host runs a filter session.
  ImportRun Import(const std::string& path, uint32_t flags = 0) {
    ImportRun run;
    KVCoGetNewObj(CLSID_HostFileObject, root_.Get(), &run.file);
    // Remembered before anything can fail, so the destructor takes the file object apart even when
    // no session was made.
    files_.push_back(run.file);
    // The session is never given the path directly; it can only come from property 4 of the file
    // object.
    TComPropertyObject(run.file.Get()).set_value(4, TStoredBinValue::Text(path), 0, false, nullptr);
    TComPropertyObjectSet target = TComPropertyObjectSet::NewObj(1, false);
    target.insert_ex(project.Get(), false, nullptr, -1);
    ComPtr<IEngineSession> session;
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. The null check below does the early exit instead.
    EXPECT_EQ(filter()->CreateImportSession(run.file.Get(), target.get(), env.Get(), flags, nullptr, &session), S_OK);
    if (!session) return run;
    EXPECT_EQ(session->StartSession(env.Get(), log.Get()), S_OK);
    // Ending waits for the worker; only then does the state hold its result.
    run.committed = session->EndSession(1);
    uint8_t percent = 0;
    run.executed = session->GetProgressState(&percent);
    return run;
  }
  // A test that imports several files gives each its own name; the default suits a single import.
  ImportRun ImportText(const std::string& xml, uint32_t flags = 0, const std::string& name = "job.xml") {
    return Import(Write(name, xml), flags);
  }

  // Made on first use and then kept, so every import of one test goes through the same filter
  // object.
  ComPtr<CComObject<TExchangeXMLImportFilter>> filter() {
    if (!filter_) {
      auto* made = new CComObject<TExchangeXMLImportFilter>();
      filter_ = made;
    }
    return filter_;
  }

  std::vector<YString> LogLines() {
    TLogSection section;
    KVCoGetLogSection(log.Get(), &section);
    std::vector<YString> lines;
    Collect(section, lines);
    return lines;
  }
  // Depth first: a section's own lines come before those of its subsections, so the flattened list
  // need not be in the order of writing.
  static void Collect(const TLogSection& section, std::vector<YString>& lines) {
    for (const auto& line : section.lines) lines.push_back(line.text);
    for (const auto& sub : section.sections) Collect(sub, lines);
  }
  IOleUndoManager* Undo() { return TEnvironment::From(env.Get())->GetUndoManager(); }
  std::vector<YString> Selection() {
    ComPtr<IServiceProvider> services;
    env->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut());
    ComPtr<IPropertyObjectSelectionSource> source;
    services->QueryService(IID_OF(IPropertyObjectSelectionSource), IID_OF(IPropertyObjectSelectionSource),
                           source.AsVoidOut());
    ComPtr<IPropertyObjectSet> selection;
    source->GetSelection(&selection);
    std::vector<YString> names;
    // A null selection ends the loop at once and gives an empty list.
    for (uint32_t i = 0; selection && i < selection->count(); ++i) {
      ComPtr<IPropertyObject> o;
      selection->get_at(i, &o);
      names.push_back(Text(o.Get(), 1));
    }
    return names;
  }

  // Declared first and therefore destroyed last, after the pointers to objects that hold paths
  // into it.
  TempFolder folder;
  ComPtr<IPropertyObject> project;
  ComPtr<IUnknown> env;
  ComPtr<ILogStream> log;

 private:
  ComPtr<IUnknown> root_;
  ComPtr<CComObject<TExchangeXMLImportFilter>> filter_;
  std::vector<ComPtr<IPropertyObject>> files_;
};
