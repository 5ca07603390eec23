#include "tool/config/convert.h"

namespace {

// Each section's converter and the message of its failure.
struct SectionEntry {
  ConfigSection section;
  HRESULT (*convert)(ConfigContext&, CXmlLibrary&);
  DWORD failure;
};
constexpr SectionEntry kSections[] = {
    {ConfigSection::Parents, ConvertParents, MSG_PARENTS_FAILED},
    {ConfigSection::Packages, ConvertPackages, MSG_PACKAGES_FAILED},
    {ConfigSection::Cids, ConvertCids, MSG_CIDS_FAILED},
    {ConfigSection::Notifications, ConvertNotifications, MSG_NOTIFICATIONS_FAILED},
    {ConfigSection::Global, ConvertGlobal, MSG_GLOBAL_FAILED},
    {ConfigSection::Schedules, ConvertSchedules, MSG_SCHEDULES_FAILED},
};

const SectionEntry& EntryOf(ConfigSection section) {
  for (const SectionEntry& entry : kSections)
    if (entry.section == section) return entry;
  return kSections[0];
}

}  // namespace

void ConfigContext::Note(DWORD id, const char* text) const {
  if (dryRun) return;
  if (text) messages.Show(id, text);
  else messages.Show(id);
}

DWORD FailureMessageOf(ConfigSection section) { return EntryOf(section).failure; }

const std::vector<ConfigSection>& AllSections() {
  static const std::vector<ConfigSection> all = [] {
    std::vector<ConfigSection> sections;
    for (const SectionEntry& entry : kSections) sections.push_back(entry.section);
    return sections;
  }();
  return all;
}

const std::vector<ConfigSection>& PreparedSections() {
  static const std::vector<ConfigSection> prepared = {ConfigSection::Parents, ConfigSection::Packages,
                                                      ConfigSection::Schedules};
  return prepared;
}

HRESULT ConvertSections(ConfigContext& context, CXmlLibrary& file, const std::vector<ConfigSection>& sections) {
  for (ConfigSection section : sections) {
    const SectionEntry& entry = EntryOf(section);
    const HRESULT hr = entry.convert(context, file);
    if (FAILED(hr)) return context.messages.Print(hr, entry.failure);
  }
  return S_OK;
}
