// The installer's side of the custom-action calls (msiquery.h): the
// properties of an installation, the messages its actions send, and the
// handles an action leaves open.
//
// Property values may be secrets (a password the installation makes or
// reads): every value is wiped from memory when it is replaced, removed,
// or the session ends, and the session never writes one anywhere.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/msi/msiquery.h"

// One field of a record.
struct MsiField {
  enum class Kind { Null, Integer, Text };
  Kind kind = Kind::Null;
  int integer = 0;
  std::u16string text;
};

// A message an action handed the installer: its type as given and its
// fields, 0 to the record's last.
struct MsiMessage {
  DWORD type = 0;
  std::vector<MsiField> fields;

  DWORD Kind() const { return type & kInstallMessageKindMask; }
  // The field as text: an integer in decimal, null as empty.
  std::u16string Text(size_t field) const;
};

// Overwrites a text with zeros and empties it.
void MsiWipe(std::u16string* text);

// The properties and messages of one installation, or of one deferred
// action (which sees only its own data).
class MsiSession {
 public:
  explicit MsiSession(bool deferred = false) : deferred_(deferred) {}
  ~MsiSession();
  MsiSession(const MsiSession&) = delete;
  MsiSession& operator=(const MsiSession&) = delete;

  bool deferred() const { return deferred_; }

  // An empty value removes the property. Names compare with case.
  void Set(std::u16string_view name, std::u16string_view value);
  // Empty for a property that is not set.
  std::u16string Get(std::u16string_view name) const;
  bool Has(std::u16string_view name) const;
  // The properties that are set, by name.
  std::vector<std::u16string> Names() const;

  // The messages in the order they came; Take hands them over and forgets them.
  const std::vector<MsiMessage>& messages() const { return messages_; }
  void AddMessage(MsiMessage message) { messages_.push_back(std::move(message)); }
  std::vector<MsiMessage> TakeMessages();

 private:
  bool deferred_;
  std::map<std::u16string, std::u16string, std::less<>> properties_;
  std::vector<MsiMessage> messages_;
};

// A handle on the session for the action about to be called; the session
// must outlive it. Closed with MsiCloseSession, never by the action.
MSIHANDLE MsiOpenSession(MsiSession* session);
void MsiCloseSession(MSIHANDLE install);

// Where the handle table stands now: every handle opened later has a
// greater number.
MSIHANDLE MsiHandleMark();
// The handles opened after `mark` that are still open, oldest first, but
// for installation handles. Each is closed; the caller reports them.
std::vector<MSIHANDLE> MsiCloseHandlesOpenedAfter(MSIHANDLE mark);
// How many handles of any kind are open.
size_t MsiOpenHandleCount();
