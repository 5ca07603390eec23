// The link to the host daemon (platform/host): the stores of the computer
// that this process cannot open itself, and every other computer, are
// reached through it. The link is the library libtarnhold_host.so, which a
// program that reaches the daemon links (tarnhold_reaches_host in CMake);
// the layers find there, by name, the functions they call. A process
// without it works on its own stores alone, as if no host daemon ran.
#pragma once

// The address of a function of the host link library; null when the
// process does not hold the library.
void* HostLinkSymbol(const char* name);

// The host daemon itself keeps the stores: it says so, and then its own
// computer is never reached through the link (nothing it does goes round
// to itself), while other computers are, straight to their daemons.
void HostLinkBecomeDaemon();
bool HostLinkIsDaemon();

// A typed pointer to a provider the library hands out: `name` is a function
// without arguments that answers a pointer to the provider.
template <typename Provider>
Provider* HostLinkProvider(const char* name) {
  using Getter = Provider* (*)();
  auto getter = reinterpret_cast<Getter>(HostLinkSymbol(name));
  return getter ? getter() : nullptr;
}
