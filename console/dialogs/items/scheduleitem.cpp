#include "console/dialogs/items/scheduleitem.h"

#include "console/dialogs/items/indexitem.h"

CScheduleItem::CScheduleItem(IIndexSchedule* schedule, IMCIndex* index, INativeStringFactory* factory,
                             CLibrarySession* session)
    : schedule_(schedule),
      index_(index),
      factory_(factory),
      session_(session),
      deleted_(ReadWasteBinMark(schedule_.Get())) {}

CScheduleItem::CScheduleItem(const CScheduleItem& other)
    : schedule_(other.schedule_),
      index_(other.index_),
      factory_(other.factory_),
      session_(other.session_),
      deleted_(ReadWasteBinMark(schedule_.Get())) {}

CScheduleItem::~CScheduleItem() = default;

HRESULT CScheduleItem::GetName(std::string* text) const {
  std::string read;
  const HRESULT hr = ReadIndexObjectName(schedule_.Get(), &read, factory_.Get());
  if (SUCCEEDED(hr) && text) *text = read;
  return hr;
}

HRESULT CScheduleItem::SetName(const std::string& text) { return WriteIndexObjectName(schedule_.Get(), text); }

HRESULT CScheduleItem::GetDescription(std::string* text) const {
  std::string read;
  const HRESULT hr = ReadIndexObjectDescription(schedule_.Get(), &read, factory_.Get());
  if (SUCCEEDED(hr) && text) *text = read;
  return hr;
}

HRESULT CScheduleItem::SetDescription(const std::string& text) {
  return WriteIndexObjectDescription(schedule_.Get(), text);
}

HRESULT CScheduleItem::Delete() { return SetWasteBinMark(schedule_.Get(), TRUE, &deleted_); }

HRESULT CScheduleItem::Undelete() { return SetWasteBinMark(schedule_.Get(), FALSE, &deleted_); }
