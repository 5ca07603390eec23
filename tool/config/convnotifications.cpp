// The notifications: the switches of the three alert senders in the
// registry of the services computer (under HKEY_LOCAL_MACHINE
// "Software\Veltra\Tarnhold", the channel's value "Settings"). Export
// leaves out a channel that has no settings there, saying so; import
// writes "Settings" alone, once the database is saved.
#include "alerts/senders.h"
#include "tool/config/convert.h"

namespace {

struct Channel {
  AlertChannel channel;
  const char16_t* name;
  const CLSID* sender;
  DWORD missing;  // the message of a channel without settings
};
constexpr Channel kChannels[] = {
    {AlertChannel::Email, u"Email", &CLSID_VeskMailSender, MSG_NO_EMAIL_SETTINGS},
    {AlertChannel::NetMsg, u"NetMsg", &CLSID_VeskNetMessageSender, MSG_NO_NETMSG_SETTINGS},
    {AlertChannel::EventLog, u"EventLog", &CLSID_VeskEventLogger, MSG_NO_EVENTLOG_SETTINGS},
};

// The switches as the file gives them; the reserved byte as it is.
void TakeSwitches(const CXmlNotificationMethod& method, BasicSettings* flags) {
  flags->bEnabled = method.enabled ? 1 : 0;
  flags->bErrors = method.logSystemErrors ? 1 : 0;
  flags->bWarnings = method.logSystemWarnings ? 1 : 0;
  flags->bInfo = method.logSystemInfo ? 1 : 0;
  flags->bRuntime = method.logSystemVerbose ? 1 : 0;
  flags->bPackageMaintenance = method.logPackageNotifications ? 1 : 0;
  flags->bDownloadInfo = method.logPackageInformation ? 1 : 0;
}

void GiveSwitches(const BasicSettings& flags, CXmlNotificationMethod* method) {
  method->enabled = flags.bEnabled != 0;
  method->logSystemErrors = flags.bErrors != 0;
  method->logSystemWarnings = flags.bWarnings != 0;
  method->logSystemInfo = flags.bInfo != 0;
  method->logSystemVerbose = flags.bRuntime != 0;
  method->logPackageNotifications = flags.bPackageMaintenance != 0;
  method->logPackageInformation = flags.bDownloadInfo != 0;
}

HRESULT ExportNotifications(ConfigContext& context, CXmlLibrary& file) {
  const std::string computer = XmlMessageText(context.library.servicesComputer);
  for (const Channel& channel : kChannels) {
    BasicSettings flags{};
    // Only this computer's registry is reached.
    if (!context.library.local || !ReadSenderSwitches(channel.channel, &flags)) {
      context.Note(channel.missing, computer.c_str());
      continue;
    }
    CXmlNotificationMethod& method = file.notifications.Add();
    method.name = channel.name;
    method.guid = *channel.sender;
    GiveSwitches(flags, &method);
  }
  return S_OK;
}

HRESULT ImportNotifications(ConfigContext& context, const CXmlLibrary& file) {
  std::vector<std::pair<AlertChannel, BasicSettings>> writes;
  for (const CXmlNotificationMethod& method : file.notifications) {
    const Channel* found = nullptr;
    for (const Channel& channel : kChannels)
      if (method.name == channel.name && IsEqualGUID(method.guid, *channel.sender)) found = &channel;
    if (!found) return E_INVALIDARG;
    BasicSettings flags{};
    if (context.library.local) ReadSenderSwitches(found->channel, &flags);
    TakeSwitches(method, &flags);
    writes.emplace_back(found->channel, flags);
  }
  if (writes.empty() || context.dryRun) return S_OK;
  // Only this computer's registry is reached.
  if (!context.library.local) return E_ACCESSDENIED;
  const CMessages& messages = context.messages;
  context.afterSave.push_back([&messages, writes] {
    for (const auto& [channel, flags] : writes) {
      if (WriteSenderSwitches(channel, flags) == 0) continue;
      messages.Show(MSG_NOTIFICATIONS_FAILED);
      return false;
    }
    return true;
  });
  return S_OK;
}

}  // namespace

HRESULT ConvertNotifications(ConfigContext& context, CXmlLibrary& file) {
  return context.Exporting() ? ExportNotifications(context, file) : ImportNotifications(context, file);
}
