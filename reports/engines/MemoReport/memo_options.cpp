/*
 * Holds the title and the template text of a project text item and describes both to the property
 * framework. A new object starts with the module's command name and the default template. The
 * setters go through SetText, which reports a real change through OnSetValue. InitFactory
 * registers the two values under their ids and then adds the captioned entries of the property
 * sheet under the same ids.
 */
#include "reports/engines/MemoReport/memo_options.h"

#include "framework/module/module_instance.h"
#include "framework/propobj/property_class_creation.h"
#include "framework/propobj/value_proxies.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "platform/framework/propclass/property_class.h"
#include "platform/framework/propclass/section_name.h"
#include "platform/framework/property_proxy.h"
#include "reports/engines/MemoReport/memo_text.h"

using namespace memo_strings;

namespace {
// The template is edited on its own page of the sheet.
constexpr uint32_t kTemplateProxyFlags = 2;
constexpr uint32_t kTemplateEntryFlags = 0xF0000000u;
constexpr uint32_t kTemplatePageFlags = 0x40000;
}  // namespace

TMemoReportOptions::TMemoReportOptions()
    : name_(LoadModuleString(kCommandName)), template_(memo_text::DefaultTemplate()) {}

// Setting an equal value succeeds without a notification. Otherwise the old value is taken before
// the member is overwritten, since OnSetValue needs both.
HRESULT TMemoReportOptions::SetText(int32_t id, YString& member, const YString& value) {
  if (value == member) return S_OK;
  const TBinValue<YString> old_value(member);
  member = value;
  OnSetValue(id, old_value, TBinValue<YString>(member), 0);
  return S_OK;
}

// The first failing step ends the setup and its result is returned, so the factory may be left
// with only some of its properties.
HRESULT TMemoReportOptions::TFactory::InitFactory() {
  HRESULT hr = this->Init(nullptr, 0, "MemoReportOptions");
  if (FAILED(hr)) return hr;
  using P = TMemoReportOptions;
  hr = this->InsertProperty(
      new TPropertyProxyImp<P, YString>(kMemoPropName, "Name", 0, &P::GetName, &P::SetName, &P::IsValidText));
  if (FAILED(hr)) return hr;
  hr = this->InsertProperty(new TPropertyProxyImp<P, YString>(kMemoPropTemplate, "TextTemplate", kTemplateProxyFlags,
                                                              &P::GetTextTemplate, &P::SetTextTemplate,
                                                              &P::IsValidText));
  if (FAILED(hr)) return hr;

  this->SetCaption(LoadModuleString(kOptionsCaption));
  const YString general = LoadModuleString(kGeneral);
  hr = this->InsertProperty(new TIfacePropertyProxy(
      kMemoPropName, LoadModuleString(kNameCaption), 0,
      static_cast<IPropertyClass*>(CreatePropClass<StdElementPropertyClass>()),
      TSectionName(general, GetModuleInstance(), kMemoSection, 0, general), kMemoNameElement));
  if (FAILED(hr)) return hr;
  // The page name starts with the loaded caption, so it follows that string, while its second part
  // is fixed text.
  const YString template_page = general + "\\Project template";
  return this->InsertProperty(new TIfacePropertyProxy(
      kMemoPropTemplate, LoadModuleString(kTemplateCaption), kTemplateEntryFlags,
      static_cast<IPropertyClass*>(CreatePropClass<StdElementPropertyClass>()),
      TSectionName(template_page, GetModuleInstance(), kMemoSection, kTemplatePageFlags, template_page),
      kMemoTemplateElement));
}
