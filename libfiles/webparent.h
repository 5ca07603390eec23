// A web parent: a read-only file system over up to two HTTP file systems,
// the parent URL's and, once its server information is applied, the one of
// the server it names. A file the named server cannot open is opened at the
// parent URL, which is used from then on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "libfiles/httpvfs.h"
#include "platform/com/comptr.h"

COM_INTERFACE(IWebParent) : IUnknown {
  // Reads the file from the parent URL and switches to the server its
  // content names. S_OK after a switch; S_FALSE when it ran before on this
  // object or the file is empty.
  virtual HRESULT ApplyServerInfo(const char* fileName) = 0;

 protected:
  ~IWebParent() = default;
};
DECLARE_IID(IWebParent, "{B226A3A1-3F42-4003-89E4-57DA69969195}");

// A parent that can fetch the files a caller opens next while it works on
// the ones before (CHttpVFS::ReadAhead): the locator texts in the order the
// caller opens them; an empty list ends what runs. S_FALSE when nothing is
// read ahead.
COM_INTERFACE(IParentReadAhead) : IUnknown {
  virtual HRESULT ReadAhead(const std::vector<std::string>& texts) = 0;

 protected:
  ~IParentReadAhead() = default;
};
DECLARE_IID(IParentReadAhead, "{D314F140-170B-47BC-9FFA-D510AC745EBF}");

// The longest server information the web parent accepts, in bytes.
constexpr size_t kMaxServerInfo = 2048;

class CWebParent final : public IRVFS, public IWebParent, public IParentReadAhead, public CObjectBase {
 public:
  CWebParent(HRESULT* result, const char* url, const SiteConnectionParams* params);
  ~CWebParent() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    return FindInterfaceOf<IRVFS, IWebParent, IParentReadAhead>(this, riid);
  }

  HRESULT Connect() override;
  HRESULT Disconnect() override;
  HRESULT OpenRead(REFIID locatorIid, IUnknown* locator, REFIID riid, void** out) override;
  HRESULT OpenDirectory(REFIID locatorIid, IUnknown* locator, REFIID riid, void** out) override;
  HRESULT GetNativePath(IUnknown* locator, REFIID riid, IUnknown** result) override;
  HRESULT ApplyServerInfo(const char* fileName) override;
  // Reads ahead on the provider in use.
  HRESULT ReadAhead(const std::vector<std::string>& texts) override;

  // The root URL of the provider in use; empty when there is none.
  std::string CurrentUrl() const;

 private:
  ComPtr<CHttpVFS> first_;
  ComPtr<CHttpVFS> named_;
  CHttpVFS* current_ = nullptr;
  bool hasParams_ = false;
  SiteConnectionParams kept_{};
  std::optional<std::string> texts_[9];
  bool applied_ = false;
};
