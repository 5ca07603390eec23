// The senders' settings in the registry, and the alert levels.
#include "alerts/settings.h"

#include "alerts/senders.h"

namespace {

// The paths in KeyOf must be direct children of this key: CreateChannelKey opens this one and
// creates only the last component of the channel's path beneath it.
constexpr char16_t kProductKey[] = u"Software\\Veltra\\Tarnhold";
constexpr DWORD kMaxTextBytes = 2048;
constexpr DWORD kMaxRecipientsBytes = 65536;

const char16_t* KeyOf(AlertChannel channel) {
  switch (channel) {
    case AlertChannel::Email:
      return u"Software\\Veltra\\Tarnhold\\Email";
    case AlertChannel::NetMsg:
      return u"Software\\Veltra\\Tarnhold\\NetMsg";
    case AlertChannel::EventLog:
      break;
  }
  return u"Software\\Veltra\\Tarnhold\\EventLog";
}

// The value's bytes when it has the type and at most `limit` bytes.
bool QueryValue(HKEY key, const char16_t* name, DWORD wantedType, DWORD limit, std::u16string* text) {
  DWORD type = 0, size = 0;
  // The first call passes no buffer and learns only type and size, so a wrong or oversized value
  // is refused before memory is allocated for it. A size equal to the limit is accepted.
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != wantedType ||
      size > limit) {
    return false;
  }
  // The extra unit leaves room for an odd last byte: 7 bytes get 4 units, and the resize below
  // keeps 3. A value that grew since the first call no longer fits the size passed in, and the
  // second call fails.
  std::u16string units(size / 2 + 1, u'\0');
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(units.data()), &size) != ERROR_SUCCESS ||
      type != wantedType) {
    return false;
  }
  // The second call has updated size, so a value that shrank in between loses its unused tail
  // here.
  units.resize(size / 2);
  *text = std::move(units);
  return true;
}

std::u16string QueryText(HKEY key, const char16_t* name) {
  std::u16string text;
  if (!QueryValue(key, name, REG_SZ, kMaxTextBytes, &text)) return {};
  // A stored "abc" with its NUL is 8 bytes or 4 units and is cut to 3. A value stored without a
  // NUL keeps its full length, since c_str() supplies one.
  text.resize(std::char_traits<char16_t>::length(text.c_str()));  // the text ends at its first NUL
  return text;
}

std::vector<std::u16string> QueryTexts(HKEY key, const char16_t* name) {
  std::u16string units;
  std::vector<std::u16string> texts;
  if (!QueryValue(key, name, REG_MULTI_SZ, kMaxRecipientsBytes, &units)) return texts;
  size_t start = 0;
  // For the units a, NUL, NUL, b, NUL, NUL the passes find "a" at 0, nothing at 2, "b" at 3 and
  // nothing at 5, which gives two texts. An empty text does not end the list.
  while (start < units.size()) {
    size_t end = units.find(u'\0', start);
    // A list stored without its closing NUL still yields its last text.
    if (end == std::u16string::npos) end = units.size();
    if (end > start) texts.push_back(units.substr(start, end - start));
    start = end + 1;
  }
  return texts;
}

// "Settings" of an open key, when it is a REG_BINARY of exactly eight bytes.
bool QuerySwitches(HKEY key, BasicSettings* flags) {
  // Reading into a local leaves *flags untouched on failure. The capacity passed in is the
  // struct's size: a longer value makes the call fail, and a shorter one is caught by comparing
  // size afterwards.
  BasicSettings read{};
  DWORD type = 0, size = sizeof read;
  if (RegQueryValueExW(key, u"Settings", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size) != ERROR_SUCCESS ||
      type != REG_BINARY || size != sizeof read)
    return false;
  *flags = read;
  return true;
}

}  // namespace

SenderSettings DefaultSenderSettings(AlertChannel channel) {
  SenderSettings s;
  switch (channel) {
    case AlertChannel::Email:
      s.flags.bErrors = 1;
      s.flags.bPackageMaintenance = 1;
      break;
    case AlertChannel::EventLog:
      s.flags = {1, 1, 1, 1, 1, 1, 1, 0};
      break;
    case AlertChannel::NetMsg:
      break;
  }
  return s;
}

SenderSettings LoadSenderSettings(AlertChannel channel) {
  SenderSettings s;
  // The error can be dropped here because ReadSenderSettings stores the defaults in s before
  // anything can fail.
  ReadSenderSettings(HKEY_LOCAL_MACHINE, channel, &s);
  return s;
}

LONG ReadSenderSettings(HKEY machine, AlertChannel channel, SenderSettings* settings) {
  // The work is done on a copy and *settings gets the defaults at once, so every error return
  // leaves the caller with complete defaults and not a partly read record.
  SenderSettings s = DefaultSenderSettings(channel);
  *settings = s;
  HKEY key = nullptr;
  LONG error = RegOpenKeyExW(machine, KeyOf(channel), 0, KEY_QUERY_VALUE, &key);
  if (error != ERROR_SUCCESS) return error;
  // The texts are read only once the switches have proved valid; on failure s.flags still holds
  // the defaults.
  if (QuerySwitches(key, &s.flags)) {
    if (channel == AlertChannel::Email) {
      s.sender = QueryText(key, u"Sender");
      s.server = QueryText(key, u"Server");
    }
    if (channel != AlertChannel::EventLog) s.recipients = QueryTexts(key, u"Recipients");
    *settings = std::move(s);
  } else {
    DWORD type = 0;
    // QuerySwitches tells only yes or no, so the value is asked for again to learn why. If it is
    // missing, that error is returned; if this query succeeds, the value exists in the wrong form
    // and the result is ERROR_INVALID_DATA.
    error = RegQueryValueExW(key, u"Settings", nullptr, &type, nullptr, nullptr);
    if (error == ERROR_SUCCESS) error = ERROR_INVALID_DATA;
  }
  RegCloseKey(key);
  return error;
}

namespace {

// The channel's key, made when missing under the product key, which must exist.
LONG CreateChannelKey(HKEY machine, AlertChannel channel, HKEY* key) {
  HKEY product = nullptr;
  // The product key is opened and not created, so where it is missing the caller gets the error
  // and no key is made.
  LONG error = RegOpenKeyExW(machine, kProductKey, 0, KEY_ALL_ACCESS, &product);
  if (error != ERROR_SUCCESS) return error;
  const std::u16string_view path = KeyOf(channel);
  // The part after the last backslash, such as "Email" from the full path. The view stays valid
  // because KeyOf returns string literals.
  const std::u16string subkey(path.substr(path.rfind(u'\\') + 1));
  error = RegCreateKeyExW(product, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key, nullptr);
  // The channel's handle does not depend on its parent's, so the product key can be closed whether
  // or not the creation succeeded.
  RegCloseKey(product);
  return error;
}

LONG SetText(HKEY key, const char16_t* name, DWORD type, const std::u16string& units) {
  // The size is in bytes and counts the NUL that c_str() guarantees: "abc" is written as 8 bytes.
  return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(units.c_str()),
                        DWORD((units.size() + 1) * sizeof(char16_t)));
}

}  // namespace

LONG WriteSenderSettings(HKEY machine, AlertChannel channel, const SenderSettings& settings) {
  HKEY key = nullptr;
  LONG error = CreateChannelKey(machine, channel, &key);
  if (error != ERROR_SUCCESS) return error;
  error = RegSetValueExW(key, u"Settings", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&settings.flags),
                         sizeof settings.flags);
  // From here on each write depends on error still being ERROR_SUCCESS, so the first failure skips
  // the rest and still reaches RegCloseKey.
  if (error == ERROR_SUCCESS && channel == AlertChannel::Email) {
    error = SetText(key, u"Sender", REG_SZ, settings.sender);
    if (error == ERROR_SUCCESS) error = SetText(key, u"Server", REG_SZ, settings.server);
  }
  if (error == ERROR_SUCCESS && channel != AlertChannel::EventLog) {
    // Each text with its NUL; SetText adds the NUL that ends the list.
    std::u16string units;
    // The recipients "a" and "b" become a, NUL, b, NUL, and with the closing NUL 10 bytes are
    // written. An empty list is written as a single NUL.
    for (const auto& r : settings.recipients) units += r + u'\0';
    error = SetText(key, u"Recipients", REG_MULTI_SZ, units);
  }
  RegCloseKey(key);
  return error;
}

bool ReadSenderSwitches(AlertChannel channel, BasicSettings* flags) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyOf(channel), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  const bool read = QuerySwitches(key, flags);
  RegCloseKey(key);
  return read;
}

LONG WriteSenderSwitches(AlertChannel channel, const BasicSettings& flags) {
  HKEY key = nullptr;
  LONG error = CreateChannelKey(HKEY_LOCAL_MACHINE, channel, &key);
  if (error != ERROR_SUCCESS) return error;
  error = RegSetValueExW(key, u"Settings", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&flags), sizeof flags);
  RegCloseKey(key);
  return error;
}

// The pointer lets callers tell a switch that is off (points to 0) from a type that is no level
// (null). It points into settings and must not outlive it.
const BYTE* LevelSwitch(const BasicSettings& settings, LONG type) {
  switch (type) {
    case VESK_ERROR:
      return &settings.bErrors;
    case VESK_WARNING:
      return &settings.bWarnings;
    case VESK_INFO:
      return &settings.bInfo;
    case VESK_RUNTIME:
      return &settings.bRuntime;
    case VESK_PACKAGE_MAINTENANCE:
      return &settings.bPackageMaintenance;
    case VESK_DOWNLOAD_INFO:
      return &settings.bDownloadInfo;
    default:
      return nullptr;
  }
}

const char* LevelWords(LONG type) {
  switch (type) {
    case VESK_ERROR:
      return "Error";
    case VESK_WARNING:
      return "Warning";
    case VESK_RUNTIME:
      return "Run-time";
    case VESK_PACKAGE_MAINTENANCE:
      return "Package maintenance";
    case VESK_DOWNLOAD_INFO:
      return "Download information";
    default:
      return "Information";
  }
}
