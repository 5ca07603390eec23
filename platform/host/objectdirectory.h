// The object directory of a computer, which the host daemon serves: the
// collection kept under a key, shared by every process of the computer.
// A collection holds the members added to it and passes an update
// (IProgressSink::UpdateEntry) to each of them, in the order they were
// added; a member whose process has gone is dropped.
#pragma once

#include "platform/com/com.h"

// The directory's class and its interface.
inline constexpr CLSID CLSID_ObjectDirectory = MakeGuid("{EBDA3521-280E-11D4-87B5-00104BB79039}");

COM_INTERFACE(IObjectDirectory) : IUnknown {
  // The one collection of (kind, key), asked for riid (IObjectCollection
  // or IProgressSink).
  virtual HRESULT GetCollection(LONG kind, REFGUID key, REFIID riid, void** ppv) = 0;

 protected:
  ~IObjectDirectory() = default;
};
DECLARE_IID(IObjectDirectory, "{20396A87-2B0C-11D4-87B7-00104BB79039}");

// A collection of the directory; it also answers IProgressSink and passes
// an update on to the members it holds.
COM_INTERFACE(IObjectCollection) : IUnknown {
  virtual HRESULT Add(IUnknown* member) = 0;
  // S_FALSE for an object that is not a member.
  virtual HRESULT Remove(IUnknown* member) = 0;

 protected:
  ~IObjectCollection() = default;
};
DECLARE_IID(IObjectCollection, "{284881C1-24F4-11D4-87B1-00104BB79039}");

// What a member takes, and what a collection passes on: the newest state
// of an entry.
COM_INTERFACE(IProgressSink) : IUnknown {
  virtual HRESULT UpdateEntry(IUnknown* entry) = 0;

 protected:
  ~IProgressSink() = default;
};
DECLARE_IID(IProgressSink, "{C87D8862-0BC6-11D4-87A9-00104BB79039}");
