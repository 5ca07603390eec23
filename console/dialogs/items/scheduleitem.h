// The console's wrapper of one schedule of the library index: its name and
// description, and its place in the waste bin.
#pragma once

#include <string>

#include "index/indexinterfaces.h"
#include "platform/com/comptr.h"
#include "storage/strings/nativestring.h"

class CLibrarySession;

class CScheduleItem {
 public:
  // One reference on the schedule and one on the index; the deleted state
  // is read from the schedule (record flag 1, the waste-bin mark). Texts
  // go through the string factory, which is held as well.
  CScheduleItem(IIndexSchedule* schedule, IMCIndex* index, INativeStringFactory* factory, CLibrarySession* session);
  // Takes references of its own and reads the deleted state again.
  CScheduleItem(const CScheduleItem& other);
  CScheduleItem& operator=(const CScheduleItem&) = delete;
  virtual ~CScheduleItem();

  IIndexSchedule* GetSchedule() const { return schedule_.Get(); }
  CLibrarySession* GetSession() const { return session_; }

  // Set only on success.
  HRESULT GetName(std::string* text) const;
  HRESULT SetName(const std::string& text);
  HRESULT GetDescription(std::string* text) const;
  HRESULT SetDescription(const std::string& text);
  // Into the waste bin and back; the state follows only when the schedule
  // took the change.
  HRESULT Delete();
  HRESULT Undelete();
  int IsDeleted() const { return deleted_; }

 private:
  ComPtr<IIndexSchedule> schedule_;
  ComPtr<IMCIndex> index_;
  ComPtr<INativeStringFactory> factory_;
  CLibrarySession* session_ = nullptr;
  int deleted_ = 0;
};
