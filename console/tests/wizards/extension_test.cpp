// The sheets of provider pages, with providers and page objects of the
// tests' own that record their calls and give scripted answers: which pages
// a sheet holds, when a page object is asked to show, apply and summarise,
// and how the providers' commits decide whether the sheet closes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/tests/wizard_demo/demowizard.h"
#include "console/wizards/extension/extensionsheet.h"
#include "platform/ui/app.h"
#include "platform/ui/testing/scriptedmessages.h"
#include "storage/com/objectbase.h"

namespace {

using Log = std::vector<std::string>;

// Holds the answers one FakePage gives. The tests fill it by position, so a new field belongs at
// the end: {"d1", 0, S_OK, S_OK, S_OK, E_FAIL} reaches templateResult only because five fields
// come before it.
struct PageScript {
  std::string name;
  DWORD flags = 0;
  // S_OK accepts the first activation. The tests use S_FALSE, a success code, as the refusal, so a
  // check with FAILED would miss it; apply and validate work the same way.
  HRESULT firstActivate = S_OK;
  HRESULT apply = S_OK;
  HRESULT validate = S_OK;
  HRESULT templateResult = S_OK;
  // OnCommand: whether it handles a notification, and reports a change.
  LRESULT handles = 1;
  BOOL changes = FALSE;
  std::u16string summary = u"summary";
};

// A page object that writes its calls into a log it does not own. The log must outlive the sheet
// holding the page, which is why tests with a local log declare it before the sheet.
class FakePage final : public IProviderPage, public CObjectBase {
 public:
  FakePage(PageScript script, Log* log) : script_(std::move(script)), log_(log) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    return IsEqualIID(riid, IID_IUnknown) ? static_cast<IProviderPage*>(this) : nullptr;
  }
  // Both outputs are filled even when the scripted result is a failure, so a caller has to look at
  // the result and not at the id.
  HRESULT GetTemplate(DWORD* id, HINSTANCE* module) override {
    *id = 0xABCD0000u | IDD_DEMO_NAME;  // only the low 16 bits count
    *module = DemoWizardModule();
    return script_.templateResult;
  }
  // Answers in two steps: a null buffer is logged as "summary-length" and gets only the size, a
  // real one is logged as "summary" and gets the text. The size counts the terminator, so
  // u"summary" needs 8. A shorter buffer is left untouched.
  HRESULT GetSummaryText(WCHAR* buffer, ULONG length, ULONG* required) override {
    Add(buffer ? "summary" : "summary-length");
    if (required) *required = ULONG(script_.summary.size() + 1);
    if (buffer && length >= script_.summary.size() + 1)
      std::copy(script_.summary.c_str(), script_.summary.c_str() + script_.summary.size() + 1, buffer);
    return S_OK;
  }
  HRESULT OnInitPage(HWND, DWORD context) override {
    Add("init " + std::to_string(context));
    return S_OK;
  }
  // Not logged, like Validate and GetTemplate, so the tests that compare a whole log do not depend
  // on how often the host asks.
  DWORD GetPageFlags(HWND) override { return script_.flags; }
  HRESULT Apply(HWND) override {
    Add("apply");
    return script_.apply;
  }
  HRESULT OnFirstActivate(HWND) override {
    Add("first");
    return script_.firstActivate;
  }
  HRESULT Validate(HWND) override { return script_.validate; }
  // The change flag is set whatever the return value is, so a script can report a change in a
  // notification it did not handle. The second page of the change test does this.
  LRESULT OnCommand(HWND, WORD control, WORD code, BOOL* changed) override {
    Add("command " + std::to_string(control) + "/" + std::to_string(code));
    *changed = script_.changes;
    return script_.handles;
  }

 private:
  // Puts the page's name before the call, as in "shown.apply". Pages and providers share one log,
  // so comparing it checks the order of calls across all of them.
  void Add(const std::string& what) { log_->push_back(script_.name + "." + what); }
  PageScript script_;
  Log* log_;
};

// Gives out its pages once, in order, and cannot be rewound. Pages that were not fetched are
// released with the vector.
class FakeEnum final : public IEnumProviderPages, public CObjectBase {
 public:
  explicit FakeEnum(std::vector<ComPtr<IProviderPage>> pages) : pages_(std::move(pages)) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    return IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IEnumProviderPages)
               ? static_cast<IEnumProviderPages*>(this)
               : nullptr;
  }
  // Gives one page per call, whatever number was asked for. Detach passes the reference on to the
  // caller and leaves an empty pointer behind. At the end it returns S_FALSE and leaves both
  // outputs alone, so a caller must stop on that result.
  HRESULT Next(ULONG, IProviderPage** page, ULONG* fetched) override {
    if (next_ >= pages_.size()) return S_FALSE;
    *page = pages_[next_++].Detach();
    if (fetched) *fetched = 1;
    return S_OK;
  }

 private:
  std::vector<ComPtr<IProviderPage>> pages_;
  size_t next_ = 0;
};

// Builds its page objects from the scripts on every enumeration. Pages added again are therefore
// new objects, which keep nothing of what happened to the earlier ones.
class FakeProvider final : public IPageProvider, public CObjectBase {
 public:
  FakeProvider(std::string name, std::vector<PageScript> pages, Log* log, HRESULT commit = S_OK,
               HRESULT enumerate = S_OK)
      : name_(std::move(name)), pages_(std::move(pages)), log_(log), commit_(commit), enumerate_(enumerate) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    return IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPageProvider) ? static_cast<IPageProvider*>(this)
                                                                                 : nullptr;
  }
  HRESULT GetName(LCID, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT GetDescription(LCID, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT AttachNode(IUnknown*) override { return S_OK; }
  // The call is logged before anything can fail, so a refused enumeration is on record too. An
  // entry such as "A.enum 3 1" has the context first and the wizard flag second.
  HRESULT EnumPages(DWORD context, DWORD wizard, REFIID riid, void** out) override {
    log_->push_back(name_ + ".enum " + std::to_string(context) + " " + std::to_string(wizard));
    // The scripted failure wins over a wrong interface id, and *out stays unset in both cases.
    if (!IsEqualIID(riid, IID_IEnumProviderPages) || FAILED(enumerate_)) return FAILED(enumerate_) ? enumerate_ : E_NOINTERFACE;
    std::vector<ComPtr<IProviderPage>> pages;
    for (const PageScript& script : pages_) pages.push_back(ComPtr<IProviderPage>::Adopt(new FakePage(script, log_)));
    *out = static_cast<IEnumProviderPages*>(new FakeEnum(std::move(pages)));
    return S_OK;
  }
  HRESULT Commit(HWND) override {
    log_->push_back(name_ + ".commit");
    return commit_;
  }

 private:
  std::string name_;
  std::vector<PageScript> pages_;
  Log* log_;
  HRESULT commit_;
  HRESULT enumerate_;
};

// Most callers pass Get() of the returned temporary, which drops its reference at the end of that
// statement. These tests thus rely on the sheet holding a reference of its own.
ComPtr<IPageProvider> Provider(std::string name, std::vector<PageScript> pages, Log* log, HRESULT commit = S_OK,
                               HRESULT enumerate = S_OK) {
  return ComPtr<IPageProvider>::Adopt(new FakeProvider(std::move(name), std::move(pages), log, commit, enumerate));
}

// A sheet with one page of its own before the provider pages and, in a
// wizard, a completion page as the trailing page.
class TestSheet : public CExtensionWizardSheet {
 public:
  // The context of 7 differs from the values the tests give AddProviderPages, so a log entry shows
  // which of the two was passed on. The completion page exists in Properties mode too, where it is
  // no page of the sheet but still collects summary sources.
  explicit TestSheet(bool wizard, DWORD context = 7)
      : CExtensionWizardSheet(u"Extension", nullptr, context, IDB_DEMO_WATERMARK, IDB_DEMO_HEADER,
                              DemoWizardModule()),
        first(this, IDD_DEMO_WELCOME, 0, DemoWizardModule()),
        done(this, IDD_DEMO_DONE, 0, DemoWizardModule()) {
    if (wizard) SetWizardMode();
    AddPage(&first);
    if (wizard) SetTrailingPage(&done);
  }
  // Clears here and not in the base destructor: by then the removal override could no longer be
  // reached, and the completion page and index lists it uses would be gone.
  ~TestSheet() override { Clear(); }
  std::vector<int> added, removed;
  CWizardWelcomePage first;
  CWizardCompletionPage done;

 protected:
  // Records the index at the moment of the call, so the host must already be in the sheet. Sources
  // are added in page order, which gives the summary its order of paragraphs.
  void OnProviderPageAdded(CExtensionPageHost* host) override {
    added.push_back(GetPageIndex(host));
    done.AddSummarySource(host);
  }
  // The index is meaningful only while the host is still in the sheet, so this has to be called
  // before the page is taken out. Dropping the source here keeps the completion page from calling
  // a host that is gone.
  void OnProviderPageRemoved(CExtensionPageHost* host) override {
    removed.push_back(GetPageIndex(host));
    done.RemoveSummarySource(host);
  }
};

// TearDown handles waiting events while the scripted message boxes and the log still exist, since
// members are destroyed only after it.
class ExtensionPages : public ::testing::Test {
 protected:
  void TearDown() override { UiProcessEvents(0); }
  static bool Contains(const Log& log, const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) != log.end();
  }
  static int CountOf(const Log& log, const std::string& entry) {
    return int(std::count(log.begin(), log.end(), entry));
  }
  ScriptedMessageBoxes boxes_;
  Log log_;
};

TEST_F(ExtensionPages, AddingPagesTwiceGivesTheSamePagesOnceWithTheTrailingPageLast) {
  TestSheet sheet(true);
  sheet.AddProvider(Provider("A", {{"a1"}, {"a2"}}, &log_).Get());
  sheet.AddProvider(Provider("B", {{"b1"}}, &log_).Get());
  // A provider that cannot enumerate and a page without a template give
  // no page.
  sheet.AddProvider(Provider("C", {{"c1"}}, &log_, S_OK, E_FAIL).Get());
  sheet.AddProvider(Provider("D", {{"d1", 0, S_OK, S_OK, S_OK, E_FAIL}}, &log_).Get());
  for (int round = 0; round < 2; ++round) {
    sheet.AddProviderPages(3);
    // Five pages: the sheet's own first page, a1, a2, b1 and the completion page. The second round
    // must replace the host pages; adding them again would give eight.
    ASSERT_EQ(sheet.GetPageCount(), 5) << round;
    EXPECT_EQ(sheet.GetPage(0), &sheet.first);
    EXPECT_EQ(sheet.GetPage(4), &sheet.done);
    ASSERT_EQ(sheet.HostPages().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(sheet.GetPage(int(i) + 1), sheet.HostPages()[i]);
      EXPECT_EQ(sheet.HostPages()[i]->TemplateId(), UINT(IDD_DEMO_NAME));
    }
  }
  // Each round told the providers the wizard flag and the given context.
  EXPECT_EQ(CountOf(log_, "A.enum 3 1"), 2);
  // Indexes 1 to 3 in both rounds show that the host pages go in between the first page and the
  // trailing one.
  EXPECT_EQ(sheet.added, (std::vector<int>{1, 2, 3, 1, 2, 3}));
  // Only the second round finds pages to remove. They go from the front, so each following page
  // has moved up to index 1 when its turn comes.
  EXPECT_EQ(sheet.removed, (std::vector<int>{1, 1, 1}));
  // The host pages hand the sheet's own context to the page objects.
  ASSERT_TRUE(sheet.Create());
  UiProcessEvents(10);
  ASSERT_TRUE(sheet.PressButton(ID_WIZNEXT));
  EXPECT_TRUE(Contains(log_, "a1.init 7"));
  sheet.PressButton(IDCANCEL);
}

// Each row opens a sheet with one provider page, tries to reach it and then asks the host directly
// for its summary. The row with flag 1 in Properties shows that being visible is not enough to be
// summarised.
TEST_F(ExtensionPages, APageOutOfWizardsShowsOnlyInPropertiesAndNeverInASummary) {
  const struct {
    bool wizard;
    DWORD flags;
    bool shown;
    bool summarised;
  } table[] = {
      {true, 1, false, false},
      {false, 1, true, false},
      {true, 2, true, false},  // any other flag keeps only the summary out
      {true, 0, true, true},
  };
  for (const auto& row : table) {
    Log log;
    TestSheet sheet(row.wizard);
    sheet.AddProvider(Provider("A", {{"a", row.flags}}, &log).Get());
    sheet.AddProviderPages(0);
    ASSERT_TRUE(sheet.Create());
    UiProcessEvents(10);
    if (row.wizard) {
      ASSERT_TRUE(sheet.PressButton(ID_WIZNEXT));
      // When the page is hidden, Next passes over it to the completion page, so the comparison is
      // false without the button failing.
      EXPECT_EQ(sheet.GetActivePage() == sheet.HostPages()[0], row.shown) << row.flags;
    } else {
      EXPECT_EQ(sheet.ChooseTab(1), row.shown);
    }
    std::u16string summary;
    sheet.HostPages()[0]->GetSummary(&summary);
    EXPECT_EQ(summary == u"summary", row.summarised) << row.wizard << " " << row.flags;
    // A page kept out of the summary is not even asked for its text.
    EXPECT_EQ(Contains(log, "a.summary"), row.summarised);
    sheet.PressButton(IDCANCEL);
  }
}

// Compares the whole log, so both the calls and their order count: a page that was shown is
// applied before its text is read, so the summary has its current values, while one never shown is
// only read.
TEST_F(ExtensionPages, APageNeverShownIsNotAppliedAndSummarisesWithoutApplying) {
  TestSheet sheet(true);
  // The first page is shown; the second never is, because the person goes
  // from the first straight to the completion page.
  sheet.AddProvider(Provider("A", {{"shown"}, {"never"}}, &log_).Get());
  sheet.AddProviderPages(0);
  ASSERT_TRUE(sheet.Create());
  UiProcessEvents(10);
  ASSERT_TRUE(sheet.PressButton(ID_WIZNEXT));
  ASSERT_EQ(sheet.GetActivePage(), sheet.HostPages()[0]);
  // To the completion page over the second host page.
  ASSERT_TRUE(sheet.SetActivePage(&sheet.done));
  UiProcessEvents(10);
  // Drops the entries of enumerating and showing the pages, so that the exact comparison below
  // sees only what BuildSummary causes.
  log_.clear();
  EXPECT_EQ(sheet.done.BuildSummary(), u"summary\r\nsummary");
  EXPECT_EQ(log_, (Log{"shown.apply", "shown.summary-length", "shown.summary", "never.summary-length",
                       "never.summary"}));
  log_.clear();
  ASSERT_TRUE(sheet.PressButton(ID_WIZFINISH));
  EXPECT_EQ(sheet.Result(), ID_WIZFINISH);
  // The apply made for the summary was cleared from the log, so this one is Finish's own: it
  // applies the page again, once.
  EXPECT_EQ(CountOf(log_, "shown.apply"), 1);
  EXPECT_FALSE(Contains(log_, "never.apply"));
  EXPECT_TRUE(Contains(log_, "A.commit"));
}

// Both pages report a change, but only the first claims to handle the notification. That separates
// marking the page modified from the host's answer to the command.
TEST_F(ExtensionPages, AChangeReportedBeforeActivationDoesNotMarkTheSheet) {
  TestSheet sheet(false);
  sheet.AddProvider(Provider("A", {{"a", 0, S_OK, S_OK, S_OK, S_OK, 1, TRUE}, {"b", 0, S_OK, S_OK, S_OK, S_OK, 0, TRUE}},
                             &log_).Get());
  sheet.AddProviderPages(0);
  sheet.Start();
  CExtensionPageHost* host = sheet.HostPages()[0];
  // The page object is told of the notification although its page was never active; only the
  // change it reports is ignored. Otherwise filling the controls at the start could mark the sheet
  // as changed.
  host->Notify(4060, EN_CHANGE);
  EXPECT_EQ(log_.back(), "a.command 4060/768");
  EXPECT_FALSE(sheet.IsChanged());
  EXPECT_FALSE(host->IsModified());
  ASSERT_TRUE(sheet.ChooseTab(1));
  host->Notify(4060, EN_CHANGE);
  EXPECT_TRUE(sheet.IsChanged());
  EXPECT_TRUE(host->IsModified());
  // Whether the page object handled it is the host's answer.
  EXPECT_TRUE(host->OnCommand(4060, EN_CHANGE));
  EXPECT_FALSE(sheet.HostPages()[1]->OnCommand(4060, EN_CHANGE));
}

// The refusing page is passed over in both directions and is not asked a second time. Its host
// still counts as activated, and that state, not being visible, decides whether it is applied and
// summarised.
TEST_F(ExtensionPages, APageThatRefusedItsFirstActivationIsSkippedForGoodButAppliedAndSummarised) {
  TestSheet sheet(true);
  sheet.AddProvider(Provider("A", {{"refuses", 0, S_FALSE}, {"next"}}, &log_).Get());
  sheet.AddProviderPages(0);
  ASSERT_TRUE(sheet.Create());
  UiProcessEvents(10);
  ASSERT_TRUE(sheet.PressButton(ID_WIZNEXT));
  EXPECT_EQ(sheet.GetActivePage(), sheet.HostPages()[1]);
  UiProcessEvents(10);
  ASSERT_TRUE(sheet.PressButton(ID_WIZBACK));
  EXPECT_EQ(sheet.GetActivePage(), &sheet.first);
  UiProcessEvents(10);
  ASSERT_TRUE(sheet.PressButton(ID_WIZNEXT));
  EXPECT_EQ(sheet.GetActivePage(), sheet.HostPages()[1]);
  EXPECT_EQ(CountOf(log_, "refuses.first"), 1);
  EXPECT_TRUE(sheet.HostPages()[0]->Activated());
  log_.clear();
  // Both pages give a paragraph of the same text, so only the 7 characters of the first are
  // compared; the log tells which page gave them.
  EXPECT_EQ(sheet.done.BuildSummary().substr(0, 7), u"summary");
  EXPECT_TRUE(Contains(log_, "refuses.apply"));
  EXPECT_TRUE(Contains(log_, "refuses.summary"));
  log_.clear();
  EXPECT_TRUE(sheet.ValidatePages());
  EXPECT_TRUE(Contains(log_, "refuses.apply"));
  sheet.PressButton(IDCANCEL);
}

// The two refusals act at different points: a failed validation disables Next and makes
// OnWizardNext return -1, while a refused Apply shows only once Next is pressed.
TEST_F(ExtensionPages, RefusalsOfApplyAndValidateKeepThePersonOnThePage) {
  const struct {
    HRESULT apply, validate;
  } table[] = {{S_FALSE, S_OK}, {S_OK, S_FALSE}};
  for (const auto& row : table) {
    Log log;
    TestSheet sheet(true);
    sheet.AddProvider(Provider("A", {{"a", 0, S_OK, row.apply, row.validate}}, &log).Get());
    sheet.AddProviderPages(0);
    ASSERT_TRUE(sheet.Create());
    UiProcessEvents(10);
    ASSERT_TRUE(sheet.PressButton(ID_WIZNEXT));
    CExtensionPageHost* host = sheet.HostPages()[0];
    ASSERT_EQ(sheet.GetActivePage(), host);
    UiProcessEvents(10);
    // Next is offered only while the page object validates.
    EXPECT_EQ(sheet.ButtonEnabled(ID_WIZNEXT), row.validate == S_OK);
    // Gives 0 in the row where Apply refuses, so this answer depends on validation alone.
    EXPECT_EQ(host->OnWizardNext(), row.validate == S_OK ? 0 : -1);
    if (row.validate == S_OK) {
      sheet.PressButton(ID_WIZNEXT);
      EXPECT_EQ(sheet.GetActivePage(), host);  // Apply refused: the page stays
    }
    sheet.PressButton(IDCANCEL);
  }
}

// The first round, with -1, has no refusing provider; each later round makes another one refuse.
// With A refusing, B and C must still be asked, so the loop over providers may not stop early.
TEST_F(ExtensionPages, EveryProviderIsAskedToCommitAndOneRefusalKeepsTheSheetOpen) {
  for (int refusing = -1; refusing < 3; ++refusing) {
    Log log;
    TestSheet sheet(false);
    for (int i = 0; i < 3; ++i) {
      sheet.AddProvider(
          Provider(std::string(1, char('A' + i)), {{"p" + std::to_string(i)}}, &log, i == refusing ? S_FALSE : S_OK)
              .Get());
    }
    sheet.AddProviderPages(0);
    ASSERT_TRUE(sheet.Create());
    UiProcessEvents(10);
    ASSERT_TRUE(sheet.PressButton(IDOK));
    // Has no init or apply entries, because the sheet opened on its own page and the provider
    // pages were never shown.
    EXPECT_EQ(log, (Log{"A.enum 0 0", "B.enum 0 0", "C.enum 0 0", "A.commit", "B.commit", "C.commit"})) << refusing;
    EXPECT_EQ(sheet.Ended(), refusing < 0) << refusing;
    if (!sheet.Ended()) sheet.PressButton(IDCANCEL);
  }
}

// Keeps pointers to both providers, because a provider is removed by the same pointer it was added
// with.
TEST_F(ExtensionPages, RemovedProvidersLoseTheirPagesAndNewOnesComeAfter) {
  TestSheet sheet(true);
  ComPtr<IPageProvider> a = Provider("A", {{"a"}}, &log_);
  ComPtr<IPageProvider> b = Provider("B", {{"b"}}, &log_);
  sheet.AddProvider(a.Get());
  sheet.AddProviderPages(0);
  sheet.RemoveProvider(a.Get());
  sheet.RemoveProvider(a.Get());  // not there: nothing
  sheet.AddProvider(b.Get());
  sheet.AddProviderPages(0);
  ASSERT_EQ(sheet.Providers().size(), 1u);
  ASSERT_EQ(sheet.GetPageCount(), 3);
  EXPECT_EQ(sheet.GetPage(2), &sheet.done);
  sheet.Clear();
  // Only the page added in the constructor remains: Clear takes out the trailing page together
  // with the host pages and the providers.
  EXPECT_EQ(sheet.GetPageCount(), 1);
  EXPECT_TRUE(sheet.Providers().empty());
}

}  // namespace
