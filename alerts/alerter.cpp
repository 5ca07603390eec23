// The alert dispatcher and the lock count of the module's class factories.
#include <atomic>

#include "alerts/senders.h"

namespace {
std::atomic<LONG> g_serverLocks{0};
}  // namespace

CVeskAlerter::CVeskAlerter() {
  senders_.push_back(ComPtr<IVeskAlertSender>::Adopt(new CVeskMailSender));
  senders_.push_back(ComPtr<IVeskAlertSender>::Adopt(new CVeskNetMessageSender));
  senders_.push_back(ComPtr<IVeskAlertSender>::Adopt(new CVeskEventLogger));
}

HRESULT CVeskAlerter::Alert(BSTR message, LONG type, LONG category, BSTR application) {
  if (!message || !application) return E_POINTER;
  // An all-off record serves only to ask LevelSwitch whether type is a level, so a wrong type is
  // refused before a sender is asked for its settings.
  const BasicSettings none{};
  if (!LevelSwitch(none, type)) return E_INVALIDARG;
  LONG tried = 0, failed = 0;
  for (const ComPtr<IVeskAlertSender>& sender : senders_) {
    BasicSettings settings{};
    // A sender that cannot give its settings, is disabled or has this level off counts neither as
    // tried nor as failed.
    if (FAILED(sender->Settings(&settings)) || !settings.bEnabled || !*LevelSwitch(settings, type)) continue;
    ++tried;
    if (FAILED(sender->SendAlert(message, type, category, application))) ++failed;
  }
  if (failed == 0) return S_OK;
  // A partial failure returns the count as a success code: one of three failing gives HRESULT(1),
  // which SUCCEEDED accepts, while one of one gives E_FAIL.
  return failed == tried ? E_FAIL : HRESULT(failed);
}

HRESULT CVeskAlerter::Count(LONG* count) {
  if (!count) return E_POINTER;
  *count = LONG(senders_.size());
  return S_OK;
}

HRESULT CVeskAlerter::Item(LONG index, IVeskAlertSender** sender) {
  if (!sender) return E_POINTER;
  *sender = nullptr;
  // Indexes start at 1. Testing index < 1 first keeps a negative value from turning into a huge
  // size_t.
  if (index < 1 || size_t(index) > senders_.size()) return E_INVALIDARG;
  *sender = senders_[size_t(index) - 1].Get();
  (*sender)->AddRef();
  return S_OK;
}

HRESULT CAlertFactoryBase::LockServer(BOOL lock) {
  if (lock) {
    ++g_serverLocks;
  } else if (g_serverLocks > 0) {
    --g_serverLocks;
  }
  return S_OK;
}

bool IsAlertModuleLocked() { return g_serverLocks > 0; }
