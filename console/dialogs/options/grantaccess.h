// "Grant access to Groups and Users": the administrator picks groups and
// users of the domain, of a trusted domain or of a computer into a list of
// trustees that the caller hands in and reads back. Without a domain
// controller (as on this platform's computers) the names listed are the
// named computer's own.
#pragma once

#include <string>
#include <vector>

#include "console/dialogs/credentials/changecredentialsdlg.h"
#include "console/dialogs/options/accountdirectory.h"
#include "console/framework/dialog.h"

// The images of the trustee lists: users and groups from the lists, and
// users and groups that were typed in.
enum TrusteeImage : int { kImageUser = 0, kImageGroup = 1, kImageTypedUser = 2, kImageTypedGroup = 3 };
enum TrusteeKind : int { kTrusteeUser = 1, kTrusteeGroup = 2 };

struct Trustee {
  int image = kImageUser;
  std::string name;  // CP_ACP, "DOMAIN\account", at most kTrusteeNameMax bytes
  int kind = kTrusteeUser;
};
inline constexpr size_t kTrusteeNameMax = 255;

// The caller's list of trustees, in order.
class CTrusteeList {
 public:
  void RemoveAll() { entries_.clear(); }
  void Reserve(size_t count) { entries_.reserve(count); }
  // The name is cut to kTrusteeNameMax bytes.
  void Append(int image, std::string name, int kind);
  size_t Count() const { return entries_.size(); }
  const Trustee& At(size_t i) const { return entries_.at(i); }
  const std::vector<Trustee>& Entries() const { return entries_; }
  bool operator==(const CTrusteeList& other) const;

 private:
  std::vector<Trustee> entries_;
};

// The user and group icons of the trustee lists, made once.
HIMAGELIST TrusteeImages();

class CGrantAccessDlg : public CModalDialog {
 public:
  static constexpr UINT kTemplate = 152;
  static constexpr int kAvailableList = 1046;
  static constexpr int kShowUsers = 1047;
  static constexpr int kAdd = 1048;
  static constexpr int kRemove = 1049;
  static constexpr int kCreate = 1050;
  static constexpr int kGrantedList = 1051;
  static constexpr int kTypedName = 1053;
  static constexpr int kTypeIn = 1054;
  static constexpr int kAddTyped = 1055;
  static constexpr int kNameSource = 1056;
  // The step of NetQueryDisplayInformation.
  static constexpr DWORD kDisplayStep = 1000;

  // Resolves the domain controller of the computer's domain at once.
  // `nameSource` receives that domain; `computer` is the computer whose
  // accounts are meant (its name prefixes local names and it is asked
  // about typed names when no controller is known). The directory is
  // the network's when null.
  CGrantAccessDlg(std::string* nameSource, std::u16string computer, HIMAGELIST images, CTrusteeList* trustees,
                  HWND parent = nullptr, AccountDirectory* directory = nullptr);

  BOOL OnInitDialog() override;
  BOOL OnCommand(int id, WORD code) override;
  void OnOK() override;

  // What the dialog found at construction.
  const std::u16string& DomainController() const { return controller_; }
  bool NoDomainController() const { return noController_; }
  const std::u16string& Domain() const { return domain_; }
  HWND Parent() const { return parent_; }

  // The lists' contents, for the tests.
  std::vector<std::u16string> AvailableNames() const;
  std::vector<std::u16string> GrantedNames() const;

 private:
  void Refresh();
  void AddUsers();
  // Every page of NetQueryDisplayInformation's level from the server.
  void AddDisplayed(const std::u16string& server, DWORD level, const std::u16string& prefix, int image);
  void AddGroups();
  void AddAvailable(const std::u16string& name, int image);
  void AddGranted(const std::u16string& name, int image);
  int FindGranted(const std::u16string& name) const;
  void FillDomains();
  void OnDomainChosen();
  void OnAddSelected();
  void OnRemoveSelected();
  void OnAddTyped();
  void UpdateRemove();

  std::string* nameSource_;
  std::u16string computer_;
  HIMAGELIST images_;
  CTrusteeList* trustees_;
  HWND parent_;
  AccountDirectory* directory_;
  std::u16string controller_;
  std::u16string domain_;
  bool noController_ = false;
  DWORD majorVersion_ = 0;
};

// The grant-access dialog as the account chooser of "Change credentials":
// the accounts of the computer, each given back with its kind. The dialog
// finds the computer's workgroup or domain itself, so the domain given is
// not needed.
class CGrantAccessChooser final : public IAccountChooser {
 public:
  explicit CGrantAccessChooser(AccountDirectory* directory = nullptr) : directory_(directory) {}
  INT_PTR ChooseAccounts(const std::u16string& domain, const std::u16string& computer, HWND parent,
                         std::vector<ChosenAccount>* chosen) override;

 private:
  AccountDirectory* directory_;
};
