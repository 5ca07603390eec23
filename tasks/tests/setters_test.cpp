// The task classes' interfaces and setters: which class answers what, and
// for each class a table of setter calls, one after the other, with the
// fields each leaves.
#include <functional>

#include "platform/com/combstr.h"
#include "tasks/tests/taskfixture.h"

namespace {

using namespace taskstest;

constexpr GUID kCid = MakeGuid("{11223344-5566-7788-99AA-BBCCDDEEFF00}");
constexpr GUID kOtherCid = MakeGuid("{99999999-5566-7788-99AA-BBCCDDEEFF00}");
constexpr GUID kPackage = MakeGuid("{F1000005-0000-4000-8000-000000000001}");

class TaskSetters : public TaskTest {};

TEST_F(TaskSetters, EachClassAnswersTheInterfacesOfItsKind) {
  const IID interfaces[] = {IID_IMiniTask,     IID_IUpdateTask,        IID_IDeployOneTask, IID_IGetFilesForPackageTask,
                            IID_ICheckConnTask, IID_ICheckConnSettings, IID_ISSTask,        IID_ISSTaskEx,
                            IID_IKoRunningTask, IID_IKoTaskInfo,        IID_IHSStorable,    IID_IStreamable};
  const struct {
    CLSID clsid;
    const char* answers;  // one letter an interface above: 1 answered, 0 not
  } cases[] = {
      {CLSID_UpdateTask, "110000111111"},          {CLSID_DeployAll, "100000111111"},
      {CLSID_DeployOneTask, "101000111111"},       {CLSID_UpdateDeployAllTask, "110000111111"},
      {CLSID_CheckConnTask, "000011111111"},       {CLSID_GetFilesForPackageTask, "110100111111"},
  };
  for (const auto& c : cases) {
    ComPtr<IUnknown> task = Make<IUnknown>(c.clsid);
    ASSERT_TRUE(task);
    for (size_t i = 0; i < std::size(interfaces); ++i) {
      ComPtr<IUnknown> answer;
      const HRESULT hr = task->QueryInterface(interfaces[i], answer.PutVoid());
      EXPECT_EQ(SUCCEEDED(hr), c.answers[i] == '1') << GuidToString(c.clsid) << " interface " << i;
    }
  }
  EXPECT_EQ(FindTaskClass(CLSID_UpdateTask)->progId, std::string("Lumet.Update.1"));
  EXPECT_EQ(FindTaskClass(MakeGuid("{00000000-0000-0000-0000-000000000001}")), nullptr);
}

// The fields of an engine task as the engine is handed them.
struct Fields {
  std::u16string library, parent;
  LONG flag;
  WORD level;
  GUID cid;
  DWORD force;
  GUID package;
};

Fields Read(CEngineTask* task) {
  ComBstr parent;
  task->GetParentOverridePath(parent.Put());
  return {task->LibraryPathText(), parent.Get() ? parent.Text() : u"<none>", task->UpdateFlag(), task->Level(),
          task->Cid(),             task->Force(),                              task->Package()};
}

void Expect(const Fields& got, const Fields& want, const char* what) {
  EXPECT_EQ(got.library, want.library) << what;
  EXPECT_EQ(got.parent, want.parent) << what;
  EXPECT_EQ(got.flag, want.flag) << what;
  EXPECT_EQ(got.level, want.level) << what;
  EXPECT_TRUE(IsEqualGUID(got.cid, want.cid)) << what;
  EXPECT_EQ(got.force, want.force) << what;
  EXPECT_TRUE(IsEqualGUID(got.package, want.package)) << what;
}

struct SetterStep {
  const char* what;
  std::function<HRESULT(CEngineTask*)> call;
  HRESULT result;
  Fields after;
};

void RunSteps(CEngineTask* task, const std::vector<SetterStep>& steps) {
  for (const SetterStep& s : steps) {
    EXPECT_EQ(s.call(task), s.result) << s.what;
    Expect(Read(task), s.after, s.what);
  }
}

template <typename I>
I* As(CEngineTask* task) {
  I* i = nullptr;
  EXPECT_EQ(task->QueryInterface(IidOf<I>(), reinterpret_cast<void**>(&i)), S_OK);
  if (i) i->Release();  // the task holds its own reference
  return i;
}

const GUID kNone{};

TEST_F(TaskSetters, UpdateKeepsItsLibraryParentFlagAndLevel) {
  auto task = ComPtr<CEngineTask>::Adopt(new CUpdateTask);
  const auto update = [&] { return As<IUpdateTask>(task.Get()); };
  RunSteps(task.Get(), {
      {"as made: level 3", [](CEngineTask*) { return S_OK; }, S_OK, {u"", u"<none>", 0, 3, kNone, 0, kNone}},
      {"library", [&](CEngineTask*) { return update()->SetLibrary(PathObject("\\\\SERVER\\Lib").Get()); }, S_OK,
       {u"\\\\SERVER\\Lib", u"<none>", 0, 3, kNone, 0, kNone}},
      {"no library object", [&](CEngineTask*) { return update()->SetLibrary(nullptr); }, E_INVALIDARG,
       {u"\\\\SERVER\\Lib", u"<none>", 0, 3, kNone, 0, kNone}},
      {"an empty library", [&](CEngineTask*) { return update()->SetLibrary(PathObject("").Get()); }, E_INVALIDARG,
       {u"\\\\SERVER\\Lib", u"<none>", 0, 3, kNone, 0, kNone}},
      {"parent override", [&](CEngineTask*) { return update()->SetParentOverride(PathObject("C:\\Parent").Get()); },
       S_OK, {u"\\\\SERVER\\Lib", u"C:\\Parent", 0, 3, kNone, 0, kNone}},
      {"update flag", [&](CEngineTask*) { return update()->SetUpdateFlag(7); }, S_OK,
       {u"\\\\SERVER\\Lib", u"C:\\Parent", 7, 3, kNone, 0, kNone}},
      {"level", [&](CEngineTask*) { return update()->SetIntegrityLevel(2); }, S_OK,
       {u"\\\\SERVER\\Lib", u"C:\\Parent", 7, 2, kNone, 0, kNone}},
      {"no parent override", [&](CEngineTask*) { return update()->SetParentOverride(nullptr); }, S_OK,
       {u"\\\\SERVER\\Lib", u"<none>", 7, 2, kNone, 0, kNone}},
  });
}

TEST_F(TaskSetters, DeployOneResetsTheForceValueWithEachCid) {
  auto task = ComPtr<CEngineTask>::Adopt(new CDeployOneTask);
  const auto one = [&] { return As<IDeployOneTask>(task.Get()); };
  RunSteps(task.Get(), {
      {"as made: level 3, force 0", [](CEngineTask*) { return S_OK; }, S_OK, {u"", u"<none>", 0, 3, kNone, 0, kNone}},
      {"library", [&](CEngineTask*) { return one()->SetLibrary(PathObject("/srv/lib").Get()); }, S_OK,
       {u"/srv/lib", u"<none>", 0, 3, kNone, 0, kNone}},
      {"CID", [&](CEngineTask*) { return one()->SetCid(kCid); }, S_OK, {u"/srv/lib", u"<none>", 0, 3, kCid, 0, kNone}},
      {"SetCidCount(5)", [&](CEngineTask*) { return one()->SetCidCount(5); }, S_OK,
       {u"/srv/lib", u"<none>", 0, 3, kCid, 5, kNone}},
      {"another CID: force back to 0", [&](CEngineTask*) { return one()->SetCid(kOtherCid); }, S_OK,
       {u"/srv/lib", u"<none>", 0, 3, kOtherCid, 0, kNone}},
      {"level", [&](CEngineTask*) { return one()->SetIntegrityLevel(1); }, S_OK,
       {u"/srv/lib", u"<none>", 0, 1, kOtherCid, 0, kNone}},
      {"the force value after the CID stays", [&](CEngineTask*) { return one()->SetCidCount(1); }, S_OK,
       {u"/srv/lib", u"<none>", 0, 1, kOtherCid, 1, kNone}},
  });
}

TEST_F(TaskSetters, DeployAllAndUpdateDeployAllTakeALibraryAndKeepLevelThree) {
  for (CEngineTask* made : {static_cast<CEngineTask*>(new CDeployAllTask), static_cast<CEngineTask*>(new CUpdateDeployAllTask)}) {
    auto task = ComPtr<CEngineTask>::Adopt(made);
    RunSteps(task.Get(), {
        {"as made", [](CEngineTask*) { return S_OK; }, S_OK, {u"", u"<none>", 0, 3, kNone, 0, kNone}},
        {"library", [&](CEngineTask* t) { return As<IMiniTask>(t)->SetLibrary(PathObject("C:\\Lib").Get()); }, S_OK,
         {u"C:\\Lib", u"<none>", 0, 3, kNone, 0, kNone}},
    });
  }
}

TEST_F(TaskSetters, GetFilesForPackageKeepsItsPackage) {
  auto task = ComPtr<CEngineTask>::Adopt(new CGetFilesForPackageTask);
  RunSteps(task.Get(), {
      {"package", [](CEngineTask* t) { return As<IGetFilesForPackageTask>(t)->SetPackage(kPackage); }, S_OK,
       {u"", u"<none>", 0, 3, kNone, 0, kPackage}},
      {"parent override", [](CEngineTask* t) { return As<IUpdateTask>(t)->SetParentOverride(PathObject("/srv/p").Get()); },
       S_OK, {u"", u"/srv/p", 0, 3, kNone, 0, kPackage}},
  });
}

TEST_F(TaskSetters, CheckConnKeepsItsCheckAndTextsOfAtMost260Bytes) {
  auto task = ComPtr<CCheckConnTask>::Adopt(new CCheckConnTask);
  ComPtr<ICheckConnSettings> s;
  ASSERT_EQ(task->QueryInterface(IID_ICheckConnSettings, s.PutVoid()), S_OK);
  const std::string longest(260, 'x'), tooLong(261, 'y');
  const struct {
    const char* what;
    std::function<HRESULT()> call;
    HRESULT result;
    std::function<bool(const CCheckConnTask::Settings&)> holds;
  } steps[] = {
      {"address", [&] { return s->SetAddress("http://parent.example"); }, S_OK,
       [](const CCheckConnTask::Settings& v) { return v.address == "http://parent.example"; }},
      {"260 bytes", [&] { return s->SetUserName(longest.c_str()); }, S_OK,
       [&](const CCheckConnTask::Settings& v) { return v.userName == longest; }},
      {"261 bytes refused, the old text kept", [&] { return s->SetUserName(tooLong.c_str()); }, E_INVALIDARG,
       [&](const CCheckConnTask::Settings& v) { return v.userName == longest; }},
      {"null is the empty text", [&] { return s->SetUserName(nullptr); }, S_OK,
       [](const CCheckConnTask::Settings& v) { return v.userName.empty(); }},
      {"password", [&] { return s->SetPassword("pw"); }, S_OK,
       [](const CCheckConnTask::Settings& v) { return v.password == "pw"; }},
      {"ports and option", [&] { return s->SetPort(5) | s->SetProxyPort(1) | s->SetOption(65541); }, S_OK,
       [](const CCheckConnTask::Settings& v) { return v.port == 5 && v.proxyPort == 1 && v.option == 65541u; }},
      {"the proxy's texts", [&] { return s->SetProxyAddress("p") | s->SetProxyUserName("u") | s->SetProxyPassword("q"); },
       S_OK,
       [](const CCheckConnTask::Settings& v) {
         return v.proxyAddress == "p" && v.proxyUserName == "u" && v.proxyPassword == "q";
       }},
      {"extra text and test file", [&] { return s->SetExtraText("THISPC") | s->SetTestFile("\\\\THISPC\\cids\\C1"); },
       S_OK,
       [](const CCheckConnTask::Settings& v) { return v.extraText == "THISPC" && v.testFile == "\\\\THISPC\\cids\\C1"; }},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(step.call(), step.result) << step.what;
    CCheckConnTask::Settings now = task->CopySettings();
    EXPECT_TRUE(step.holds(now)) << step.what;
    WipeSettings(&now);
  }
  ComPtr<ICheckConnTask> check;
  ASSERT_EQ(task->QueryInterface(IID_ICheckConnTask, check.PutVoid()), S_OK);
  EXPECT_EQ(check->SetCheck(kCheckTestMail), S_OK);
  EXPECT_TRUE(IsEqualGUID(task->Check(), kCheckTestMail));
  EXPECT_FALSE(task->PasswordsWiped());
}

}  // namespace
