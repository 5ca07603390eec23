// Finding the host link library's functions in the process.
#include "platform/win32/hostlink.h"

#include <dlfcn.h>

#include <atomic>

namespace {

std::atomic<bool> g_daemon{false};

}  // namespace

void* HostLinkSymbol(const char* name) { return name ? dlsym(RTLD_DEFAULT, name) : nullptr; }

void HostLinkBecomeDaemon() { g_daemon = true; }

bool HostLinkIsDaemon() { return g_daemon.load(); }
