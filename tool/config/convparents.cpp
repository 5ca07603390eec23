// The parents: keys 1 to 12 of the two parent settings nodes (store node
// 1 -> 1 and 1 -> 2) and the two blocks of the file. The web and proxy
// passwords are kept in the secrets store of the services computer, not in
// keys 6 and 12, which hold empty texts.
#include <memory>

#include "engine/logon/credentials.h"
#include "engine/parent/siteparams.h"
#include "storage/nodes/nodehelpers.h"
#include "tool/config/convert.h"
#include "tool/config/values.h"

namespace {

constexpr LONG kParentsKey = 1;
constexpr LONG kLargestPort = 65535;

// Kind 2 (a path) is UNC, kind 3 (a website) URL; any other kind, the CD
// among them, is None, and None comes back as kind 0.
LONG ProtocolOfKind(BYTE kind) {
  if (kind == kParentKindPath) return kXmlProtocolUnc;
  return kind == kParentKindWebsite ? kXmlProtocolUrl : kXmlProtocolNone;
}
BYTE KindOfProtocol(LONG protocol) {
  if (protocol == kXmlProtocolUnc) return kParentKindPath;
  return protocol == kXmlProtocolUrl ? kParentKindWebsite : 0;
}

// The name an account is shown by in a message.
std::string ShownName(const CXmlAccount& account) {
  return XmlMessageText(account.username.empty() ? account.Element() : account.username);
}

// The password of one parent account for the file: the one still kept in
// the settings (as the engine would use it), else the secrets store's.
// Only on the services computer, and only when passwords are exported.
HRESULT ExportPassword(ConfigContext& context, IUnknown* node, LONG which, LONG key, ParentSecret kind,
                       CXmlAccount* account) {
  account->password.clear();
  if (!context.withPasswords) return S_OK;
  if (!context.library.local) {
    context.passwordsLeftOut = true;
    return S_OK;
  }
  std::u16string kept;
  HRESULT hr = ReadText(node, key, &kept);
  if (FAILED(hr)) return hr;
  if (!kept.empty()) {
    account->password = std::move(kept);
    return S_OK;
  }
  std::string library;
  SecretText secret;
  if (!AnsiOf(context.library.path, &library) ||
      FAILED(ReadParentPassword(library, which, kind, &secret.Text()))) {
    context.passwordsLeftOut = true;
    return S_OK;
  }
  account->password = WideOf(secret.Text());
  return S_OK;
}

HRESULT ExportParent(ConfigContext& context, LONG which, CXmlParent* block) {
  ComPtr<IUnknown> node;
  HRESULT hr = OpenNodePath(FALSE, context.root, IID_IUnknown, node.PutVoid(), {kParentsKey, which});
  // A parent that was never set is exported as one of kind None.
  if (hr == HS_E_NO_CHILD) return S_OK;
  if (FAILED(hr)) return hr;
  BYTE kind = 0;
  WORD useAccount = 0, useProxy = 0, port = 0, proxyAuth = 0;
  hr = ReadU8(node.Get(), kParentKindKey, 0, &kind);
  if (SUCCEEDED(hr)) hr = ReadText(node.Get(), kParentPathKey, &block->unc);
  if (SUCCEEDED(hr)) hr = ReadText(node.Get(), kParentUrlKey, &block->url);
  if (SUCCEEDED(hr)) hr = ReadU16(node.Get(), kParentUseAccountKey, 0, &useAccount);
  if (SUCCEEDED(hr)) hr = ReadText(node.Get(), kParentUserKey, &block->webAccount.username);
  if (SUCCEEDED(hr))
    hr = ExportPassword(context, node.Get(), which, kParentPasswordKey, ParentSecret::Web, &block->webAccount);
  if (SUCCEEDED(hr)) hr = ReadU16(node.Get(), kParentUseProxyKey, 0, &useProxy);
  if (SUCCEEDED(hr)) hr = ReadText(node.Get(), kParentProxyServerKey, &block->proxyServer);
  if (SUCCEEDED(hr)) hr = ReadU16(node.Get(), kParentProxyPortKey, 0, &port);
  if (SUCCEEDED(hr)) hr = ReadU16(node.Get(), kParentProxyAuthKey, 0, &proxyAuth);
  if (SUCCEEDED(hr)) hr = ReadText(node.Get(), kParentProxyUserKey, &block->proxyAccount.username);
  if (SUCCEEDED(hr))
    hr = ExportPassword(context, node.Get(), which, kParentProxyPasswordKey, ParentSecret::Proxy,
                        &block->proxyAccount);
  block->protocol = ProtocolOfKind(kind);
  block->webAccount.use = useAccount != 0;
  block->useProxy = useProxy != 0;
  block->proxyPort = port;
  block->proxyAccount.use = proxyAuth != 0;
  return hr;
}

// The addresses a parent block may hold: a web address that is http:// or
// https://, a path that is absolute, and for the selected kind one that is
// given; a port that fits 16 bits.
bool IsAcceptable(const CXmlParent& block) {
  if (!block.url.empty() && !IsWebAddress(block.url)) return false;
  if (!block.unc.empty() && !IsAbsoluteLocation(block.unc)) return false;
  if (block.protocol == kXmlProtocolUrl && block.url.empty()) return false;
  if (block.protocol == kXmlProtocolUnc && block.unc.empty()) return false;
  return block.proxyPort >= 0 && block.proxyPort <= kLargestPort;
}

// One password of the file: stored in the secrets store once the database
// is saved, and its key left an empty text. Without a password in the
// file the stored one stays, and so does one the key still holds.
HRESULT ImportPassword(ConfigContext& context, IUnknown* node, LONG which, LONG key, ParentSecret kind,
                       const CXmlAccount& account) {
  if (account.passwordState != XmlPassword::Known) {
    if (account.passwordState == XmlPassword::Undecryptable)
      context.Note(MSG_ACCOUNT_NOT_IMPORTED, ShownName(account).c_str());
    std::u16string kept;
    const HRESULT hr = ReadText(node, key, &kept);
    if (FAILED(hr)) return hr;
    return kept.empty() ? WriteText(node, key, u"") : S_OK;
  }
  const HRESULT hr = WriteText(node, key, u"");
  if (FAILED(hr)) return hr;
  auto password = std::make_shared<SecretText>();
  std::string library;
  if (!context.library.local || !AnsiOf(account.password, &password->Text()) ||
      !AnsiOf(context.library.path, &library)) {
    context.Note(MSG_ACCOUNT_NOT_IMPORTED, ShownName(account).c_str());
    return S_OK;
  }
  if (context.dryRun) return S_OK;
  const CMessages& messages = context.messages;
  context.afterSave.push_back([&messages, library, which, kind, password, shown = ShownName(account)] {
    if (FAILED(StoreParentPassword(library, which, kind, password->Text())))
      messages.Show(MSG_ACCOUNT_NOT_IMPORTED, shown.c_str());
    password->Wipe();
    return true;
  });
  return S_OK;
}

HRESULT ImportParent(ConfigContext& context, LONG which, const CXmlParent& block) {
  if (!IsAcceptable(block)) return E_INVALIDARG;
  ComPtr<IWHSNode> node;
  HRESULT hr = OpenNodePath(TRUE, context.root, IID_IWHSNode, node.PutVoid(), {kParentsKey, which});
  if (SUCCEEDED(hr))
    hr = SetNodePathValue(node.Get(), HSSetU08(KindOfProtocol(block.protocol)), {kParentKindKey});
  if (SUCCEEDED(hr)) hr = WriteText(node.Get(), kParentPathKey, block.unc);
  if (SUCCEEDED(hr)) hr = WriteText(node.Get(), kParentUrlKey, block.url);
  if (SUCCEEDED(hr))
    hr = SetNodePathValue(node.Get(), HSSetU16(block.webAccount.use ? 1 : 0), {kParentUseAccountKey});
  if (SUCCEEDED(hr)) hr = WriteText(node.Get(), kParentUserKey, block.webAccount.username);
  if (SUCCEEDED(hr))
    hr = ImportPassword(context, node.Get(), which, kParentPasswordKey, ParentSecret::Web, block.webAccount);
  if (SUCCEEDED(hr)) hr = SetNodePathValue(node.Get(), HSSetU16(block.useProxy ? 1 : 0), {kParentUseProxyKey});
  if (SUCCEEDED(hr)) hr = WriteText(node.Get(), kParentProxyServerKey, block.proxyServer);
  if (SUCCEEDED(hr)) hr = SetNodePathValue(node.Get(), HSSetU16(WORD(block.proxyPort)), {kParentProxyPortKey});
  if (SUCCEEDED(hr))
    hr = SetNodePathValue(node.Get(), HSSetU16(block.proxyAccount.use ? 1 : 0), {kParentProxyAuthKey});
  if (SUCCEEDED(hr)) hr = WriteText(node.Get(), kParentProxyUserKey, block.proxyAccount.username);
  if (SUCCEEDED(hr))
    hr = ImportPassword(context, node.Get(), which, kParentProxyPasswordKey, ParentSecret::Proxy,
                        block.proxyAccount);
  return hr;
}

}  // namespace

HRESULT ConvertParents(ConfigContext& context, CXmlLibrary& file) {
  CXmlParent* blocks[2] = {&file.primaryParent, &file.secondaryParent};
  for (LONG which = 1; which <= 2; ++which) {
    CXmlParent& block = *blocks[which - 1];
    const HRESULT hr =
        context.Exporting() ? ExportParent(context, which, &block) : ImportParent(context, which, block);
    if (FAILED(hr)) return E_UNEXPECTED;
  }
  return S_OK;
}
