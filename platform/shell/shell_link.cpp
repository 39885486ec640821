/*
 * Implements the shortcut object: it holds a target, arguments, a description and a show command
 * in memory and moves them to and from disk. Load picks the form by what lies at the path, a
 * symbolic link or a desktop-entry file; Save picks it by which fields are set. Errors of the file
 * system travel as errno values turned into HRESULTs. The class registers itself during static
 * initialisation, so CoCreateInstance reaches CreateShellLink without further setup.
 */
#include "platform/shell/shell_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/com/loader.h"
#include "platform/com/memory.h"
#include "platform/shell/com_object.h"
#include "platform/shell/file_errors.h"
#include "platform/text/letter_buffer.h"
#include "platform/xml/file_replace.h"

namespace {

// Written as the first line of an entry, and also the mark by which Load and Save recognise one.
constexpr char kEntryHeader[] = "[Desktop Entry]";
constexpr int kDefaultShow = SW_SHOWNORMAL;

HRESULT FromErrno(int error) { return HRESULT_FROM_WIN32(kvshell::Win32ErrorFromErrno(error)); }

// The sign of `size` is checked before the cast: a negative int would turn into a huge size_t.
HRESULT CopyOut(const std::string& text, char* out, int size) {
  if (out == nullptr || size <= 0) return E_INVALIDARG;
  kv::text::CopyToBuffer(text, out, static_cast<size_t>(size));
  return S_OK;
}

// Values of a desktop entry: the desktop-entry format's escapes for line breaks,
// tabs and backslashes, so any text stays on its one line.
std::string EscapeValue(const std::string& text) {
  // The backslash has to be escaped too, or a text holding a backslash followed by "n" would come
  // back from UnescapeValue as a line break.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

std::string UnescapeValue(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      // EscapeValue never writes this one; it is read because other programs may write it under
      // the desktop-entry format.
      case 's': out += ' '; break;
      // Covers the doubled backslash, and for an unknown escape drops the backslash and keeps the
      // character.
      default: out += text[i];
    }
  }
  return out;
}

// One argument of an Exec line: in double quotes, with the characters the
// desktop-entry format reserves inside them escaped, and "%" doubled.
std::string ExecArgument(const std::string& text) {
  // For example, 50% "x" becomes "50%% \"x\"" with the outer quotes included. This is only the
  // quoting of the Exec line; SaveEntry still passes the whole line through EscapeValue.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// Gives the file name without its last extension: "/a/tool.v2.desktop" gives "tool.v2". A name
// whose only dot comes first, such as ".desktop", stays whole, so the result is not emptied.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Only the first line counts and must match exactly; an entry that opens with a comment or a blank
// line is not taken for a shortcut.
bool IsDesktopEntryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string first;
  return in && std::getline(in, first) && first == kEntryHeader;
}

class ShellLink final : public kvshell::ComObject<IShellLinkA, IPersistFile> {
 public:
  HRESULT GetPath(char* file, int size, WIN32_FIND_DATAA*, DWORD) override {
    const HRESULT hr = CopyOut(target_, file, size);
    // A bad buffer is reported before a missing target, so S_FALSE means that the empty text was
    // really copied.
    return FAILED(hr) ? hr : (target_.empty() ? S_FALSE : S_OK);
  }
  HRESULT SetPath(const char* file) override { return Set(file, &target_); }
  HRESULT Resolve(HWND, DWORD) override {
    if (target_.empty()) return E_FAIL;
    struct stat info {};
    return stat(target_.c_str(), &info) == 0 ? S_OK : FromErrno(errno);
  }
  HRESULT GetArguments(char* arguments, int size) override { return CopyOut(arguments_, arguments, size); }
  HRESULT SetArguments(const char* arguments) override { return Set(arguments, &arguments_); }
  HRESULT GetDescription(char* description, int size) override { return CopyOut(description_, description, size); }
  HRESULT SetDescription(const char* description) override { return Set(description, &description_); }
  HRESULT GetShowCmd(int* show) override {
    if (show == nullptr) return E_POINTER;
    *show = show_;
    return S_OK;
  }
  HRESULT SetShowCmd(int show) override {
    show_ = show;
    dirty_ = true;
    return S_OK;
  }

  HRESULT GetClassID(CLSID* clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = CLSID_ShellLink;
    return S_OK;
  }
  HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  // The new state is taken over only on success: a failed load leaves the fields, the file name
  // and the dirty flag as they were.
  HRESULT Load(LPCOLESTR file_name, DWORD) override {
    if (file_name == nullptr) return E_POINTER;
    const std::string path = Utf16ToUtf8(file_name);
    struct stat info {};
    // lstat looks at the link itself, so a shortcut whose target is gone can still be loaded. It
    // also means that a link to a desktop-entry file is read as a link, with that file as its
    // target.
    if (lstat(path.c_str(), &info) != 0) return FromErrno(errno);
    HRESULT hr = E_FAIL;  // not a shortcut
    if (S_ISLNK(info.st_mode)) hr = LoadLink(path, static_cast<size_t>(info.st_size));
    else if (S_ISREG(info.st_mode) && IsDesktopEntryFile(path)) hr = LoadEntry(path);
    if (FAILED(hr)) return hr;
    file_ = path;
    dirty_ = false;
    return S_OK;
  }
  HRESULT Save(LPCOLESTR file_name, BOOL remember) override {
    // Without a name the object goes back to the file it was last loaded from or saved to with
    // `remember`; if there is none, the path is empty and the save is refused.
    const std::string path = file_name != nullptr ? Utf16ToUtf8(file_name) : file_;
    if (path.empty() || target_.empty()) return E_INVALIDARG;
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode) &&
        !(S_ISREG(info.st_mode) && IsDesktopEntryFile(path)))
      return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);  // never over a file that is no shortcut
    const HRESULT hr = NeedsEntry() ? SaveEntry(path) : SaveLink(path);
    if (FAILED(hr)) return hr;
    if (remember || file_name == nullptr) file_ = path;
    dirty_ = false;
    return S_OK;
  }
  HRESULT SaveCompleted(LPCOLESTR) override { return S_OK; }
  HRESULT GetCurFile(LPOLESTR* file_name) override {
    if (file_name == nullptr) return E_POINTER;
    // The text is handed over in task memory, which the caller frees. With no current file the
    // caller still gets an empty string to free, along with S_FALSE.
    const std::u16string wide = Utf8ToUtf16(file_);
    *file_name = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (*file_name == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*file_name, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
    return file_.empty() ? S_FALSE : S_OK;
  }

 private:
  HRESULT Set(const char* text, std::string* field) {
    // Null is refused, but an empty text is a valid way to clear a field, and may let Save go back
    // to a plain link.
    if (text == nullptr) return E_INVALIDARG;
    *field = text;
    dirty_ = true;
    return S_OK;
  }
  // A symbolic link can hold nothing but the target, so any other field that differs from its
  // default calls for an entry file.
  bool NeedsEntry() const { return !arguments_.empty() || !description_.empty() || show_ != kDefaultShow; }

  HRESULT LoadLink(const std::string& path, size_t size) {
    std::string target(size + 1, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return FromErrno(errno);
    // readlink writes no terminator; its byte count alone gives the length.
    target.resize(static_cast<size_t>(n));
    target_ = std::move(target);
    // A link carries none of these, so values left from an earlier load or set must go.
    arguments_.clear();
    description_.clear();
    show_ = kDefaultShow;
    return S_OK;
  }
  HRESULT LoadEntry(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Values are gathered in locals and moved into the object only after the target check, so a
    // refused file changes nothing.
    std::string line, target, arguments, description;
    int show = kDefaultShow;
    bool in_entry = false;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] == '[') {
        // Keys count only inside the main group; a file may have further groups whose keys of the
        // same name must not override it.
        in_entry = line == kEntryHeader;
        continue;
      }
      // Split at the first equals sign, so "X-Korvel-Arguments=a=b" keeps "a=b". Spaces around the
      // sign are not trimmed, and a repeated key takes its last value.
      const size_t equals = line.find('=');
      if (!in_entry || equals == std::string::npos) continue;
      const std::string key = line.substr(0, equals);
      const std::string value = UnescapeValue(line.substr(equals + 1));
      if (key == "X-Korvel-Target") target = value;
      else if (key == "X-Korvel-Arguments") arguments = value;
      else if (key == "Comment") description = value;
      else if (key == "X-Korvel-ShowCommand") show = std::atoi(value.c_str());
    }
    if (target.empty()) return E_FAIL;  // a launcher of someone else's making
    target_ = std::move(target);
    arguments_ = std::move(arguments);
    description_ = std::move(description);
    show_ = show;
    return S_OK;
  }
  HRESULT SaveLink(const std::string& path) {
    // symlink refuses a name that exists, so the old shortcut has to go first; ENOENT just means
    // there was none.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return FromErrno(errno);
    return symlink(target_.c_str(), path.c_str()) == 0 ? S_OK : FromErrno(errno);
  }
  // Written beside its place and renamed over it (a shortcut reached by a
  // link is written at the file the link names): a reader never sees half
  // an entry, and a failed write leaves the old shortcut.
  HRESULT SaveEntry(const std::string& path) {
    // Type, Name and Exec serve the desktop's launchers and are not read back. LoadEntry restores
    // the object from Comment and the X-Korvel keys, so a key changed here must change there as
    // well.
    std::ostringstream text;
    text << kEntryHeader << "\n"
         << "Type=Application\n"
         << "Name=" << EscapeValue(BaseName(path)) << "\n";
    if (!description_.empty()) text << "Comment=" << EscapeValue(description_) << "\n";
    // Appended piece by piece: GCC 12 takes a text put before a temporary
    // string for a copy that may overlap itself (-Wrestrict).
    std::string exec = ExecArgument(target_);
    // All arguments form a single quoted one: target "/opt/a b" with arguments "-x 1" gives
    // "/opt/a b" "-x 1" %F.
    if (!arguments_.empty()) exec.append(" ").append(ExecArgument(arguments_));
    exec.append(" %F");
    // Escaped a second time, as a value: the \" made by ExecArgument is stored as \\" and a reader
    // undoes the two layers in reverse order.
    text << "Exec=" << EscapeValue(exec)
         << "\n"
         << "X-Korvel-Target=" << EscapeValue(target_) << "\n"
         << "X-Korvel-Arguments=" << EscapeValue(arguments_) << "\n"
         << "X-Korvel-ShowCommand=" << show_ << "\n";
    const std::string bytes = text.str();
    kv::xml::TReplaceOptions options;
    options.new_file_mode = 0644;
    options.sync = false;
    kv::xml::TFileReplacement file;
    // Each step runs only if the one before it succeeded, and Error() then tells why the chain
    // stopped.
    if (FAILED(file.Open(path, options)) || !file.Write(bytes.data(), bytes.size()) || FAILED(file.Commit()))
      return FromErrno(file.Error());
    return S_OK;
  }

  std::string target_;
  std::string arguments_;
  std::string description_;
  int show_ = kDefaultShow;
  // UTF-8 path that GetCurFile reports and that Save uses when given no name.
  std::string file_;
  bool dirty_ = false;
};

}  // namespace

namespace kvshell {
// Also handed to RegisterBuiltinClass below as the function that creates the class, so its
// signature must stay as that call expects.
HRESULT CreateShellLink(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  return HandOut(new ShellLink, riid, ppv);
}
}  // namespace kvshell

namespace {
// The modules make shortcuts with CoCreateInstance(CLSID_ShellLink); the
// class is served from here as soon as this library is loaded.
const bool g_shell_link_class_registered =
    (kv::RegisterBuiltinClass(CLSID_ShellLink, kvshell::CreateShellLink), true);
}  // namespace
