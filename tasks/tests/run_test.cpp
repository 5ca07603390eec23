// The runs of the engine tasks against a fake engine in the class
// registry: the engine's calls of each class with the task's parameters,
// one task inside the engine at a time, and the task script around the
// calls, bounded in time and refused when it could have been changed by
// another account.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/testing/files.h"
#include "tasks/tests/fakeengine.h"
#include "tasks/tests/taskfixture.h"
#include "tasks/work/scripthook.h"

namespace {

using namespace taskstest;

constexpr GUID kCid = MakeGuid("{11223344-5566-7788-99AA-BBCCDDEEFF00}");
constexpr GUID kPackage = MakeGuid("{F1000005-0000-4000-8000-000000000001}");

class TaskRuns : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    registration_ = std::make_unique<FakeEngineRegistration>(&log_);
    ASSERT_EQ(registration_->Result(), S_OK);
    host_ = PathObject("the host");
  }
  void TearDown() override {
    registration_.reset();
    TaskTest::TearDown();
  }

  // Runs the task as the scheduler does: Execute with the host, then its
  // state until it has ended. The task's result.
  HRESULT RunToEnd(IUnknown* task) {
    ComPtr<ISSTask> run;
    ComPtr<IKoRunningTask> watch;
    EXPECT_EQ(task->QueryInterface(IID_ISSTask, run.PutVoid()), S_OK);
    EXPECT_EQ(task->QueryInterface(IID_IKoRunningTask, watch.PutVoid()), S_OK);
    if (!run || !watch) return E_UNEXPECTED;
    EXPECT_EQ(run->Execute(host_.Get()), S_OK);
    const auto ended = [&] {
      LONG state = 0;
      watch->GetState(&state);
      return state == TASK_STATE_FAILED || state == TASK_STATE_SUCCEEDED;
    };
    for (int i = 0; i < 20000 && !ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(ended());
    LONG result = 0;
    watch->GetResult(&result);
    return result;
  }

  static void SetScript(const std::string& path, DWORD seconds = 0) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTaskScriptKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string wide(path.begin(), path.end());
    ASSERT_EQ(RegSetValueExW(key, kTaskScriptValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                             DWORD((wide.size() + 1) * 2)),
              ERROR_SUCCESS);
    if (seconds) {
      ASSERT_EQ(RegSetValueExW(key, kTaskScriptTimeoutValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seconds),
                               sizeof seconds),
                ERROR_SUCCESS);
    }
    RegCloseKey(key);
  }

  // A script that appends its three arguments to `log`, then runs `more`.
  std::string Script(const std::string& name, const std::string& log, const std::string& more = "",
                     mode_t mode = 0755) {
    const std::string path = Root() + "/" + name;
    std::ofstream(path) << "#!/bin/sh\nprintf '%s %s %s\\n' \"$1\" \"$2\" \"$3\" >> '" << log << "'\n" << more;
    chmod(path.c_str(), mode);
    return path;
  }

  FakeEngineLog log_;
  std::unique_ptr<FakeEngineRegistration> registration_;
  ComPtr<IUnknown> host_;
};

ComPtr<IUnknown> Filled(REFCLSID clsid) {
  ComPtr<IUnknown> task = Make<IUnknown>(clsid);
  ComPtr<IMiniTask> mini;
  EXPECT_EQ(task->QueryInterface(IID_IMiniTask, mini.PutVoid()), S_OK);
  EXPECT_EQ(mini->SetLibrary(PathObject("\\\\SERVER\\Lib").Get()), S_OK);
  ComPtr<IUpdateTask> update;
  if (SUCCEEDED(task->QueryInterface(IID_IUpdateTask, update.PutVoid()))) {
    EXPECT_EQ(update->SetParentOverride(PathObject("C:\\Parent").Get()), S_OK);
    EXPECT_EQ(update->SetUpdateFlag(7), S_OK);
    EXPECT_EQ(update->SetIntegrityLevel(2), S_OK);
  }
  ComPtr<IDeployOneTask> one;
  if (SUCCEEDED(task->QueryInterface(IID_IDeployOneTask, one.PutVoid()))) {
    EXPECT_EQ(one->SetCid(kCid), S_OK);
    EXPECT_EQ(one->SetCidCount(5), S_OK);
    EXPECT_EQ(one->SetIntegrityLevel(1), S_OK);
  }
  ComPtr<IGetFilesForPackageTask> files;
  if (SUCCEEDED(task->QueryInterface(IID_IGetFilesForPackageTask, files.PutVoid()))) {
    EXPECT_EQ(files->SetPackage(kPackage), S_OK);
  }
  return task;
}

TEST_F(TaskRuns, EachClassMakesItsEngineCallsWithItsParameters) {
  const HRESULT kFailed = MakeHr(0x80040D50u);
  const struct {
    const char* what;
    CLSID clsid;
    std::map<std::string, HRESULT> results;
    std::vector<std::string> calls;
    HRESULT result;
  } cases[] = {
      {"Update", CLSID_UpdateTask, {}, {"UpdateTask"}, S_OK},
      {"Update, the engine failing", CLSID_UpdateTask, {{"UpdateTask", kFailed}}, {"UpdateTask"}, kFailed},
      {"DeployAll", CLSID_DeployAll, {}, {"UpdateDeploy"}, S_OK},
      {"DeployOne", CLSID_DeployOneTask, {}, {"UpdateDeployOne"}, S_OK},
      {"UpdateDeployAll", CLSID_UpdateDeployAllTask, {}, {"UpdateTask", "UpdateDeploy"}, S_OK},
      {"UpdateDeployAll, the update failing", CLSID_UpdateDeployAllTask, {{"UpdateTask", kFailed}},
       {"UpdateTask", "UpdateDeploy"}, kFailed},
      {"UpdateDeployAll, the deploy failing", CLSID_UpdateDeployAllTask, {{"UpdateDeploy", E_ABORT}},
       {"UpdateTask", "UpdateDeploy"}, E_ABORT},
      {"GetFilesForPackage", CLSID_GetFilesForPackageTask, {}, {"GetFilesForPackage"}, S_OK},
      {"GetFilesForPackage, S_FALSE", CLSID_GetFilesForPackageTask, {{"GetFilesForPackage", S_FALSE}},
       {"GetFilesForPackage"}, S_FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard<std::mutex> guard(log_.lock);
      log_.calls.clear();
      log_.results = c.results;
    }
    ComPtr<IUnknown> task = Filled(c.clsid);
    EXPECT_EQ(RunToEnd(task.Get()), c.result);
    ComPtr<ISSTaskEx> self;
    ASSERT_EQ(task->QueryInterface(IID_ISSTaskEx, self.PutVoid()), S_OK);
    const std::vector<EngineCall> calls = log_.Calls();
    ASSERT_EQ(calls.size(), c.calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
      const EngineCall& call = calls[i];
      EXPECT_EQ(call.operation, c.calls[i]);
      EXPECT_EQ(call.host, host_.Get());
      EXPECT_EQ(call.library, "\\\\SERVER\\Lib");
      if (call.operation == "UpdateTask") {
        EXPECT_EQ(call.parent, "C:\\Parent");
        EXPECT_EQ(call.updateFlag, 7);
        EXPECT_EQ(call.level, 2);
      }
      if (call.operation == "UpdateDeployOne") {
        EXPECT_TRUE(IsEqualGUID(call.cid, kCid));
        EXPECT_EQ(call.force, 5);
        EXPECT_EQ(call.level, 1);
      }
      if (call.operation == "GetFilesForPackage") {
        EXPECT_TRUE(IsEqualGUID(call.package, kPackage));
        EXPECT_EQ(call.parent, "C:\\Parent");
      } else {
        EXPECT_EQ(call.task, self.Get());
      }
    }
    // The engine was released before the run ended.
    EXPECT_EQ(log_.alive.load(), 0);
  }
}

TEST_F(TaskRuns, WithoutTheEngineTheTaskFailsWithItsCreation) {
  registration_.reset();
  ComPtr<IUnknown> task = Filled(CLSID_UpdateTask);
  EXPECT_EQ(RunToEnd(task.Get()), REGDB_E_CLASSNOTREG);
}

TEST_F(TaskRuns, TwoTasksAreNeverInsideTheEngineAtOnce) {
  log_.hold = std::chrono::milliseconds(150);
  std::vector<ComPtr<IUnknown>> tasks;
  for (REFCLSID clsid : {CLSID_UpdateTask, CLSID_DeployAll, CLSID_UpdateDeployAllTask, CLSID_DeployOneTask})
    tasks.push_back(Filled(clsid));
  std::vector<std::thread> runners;
  std::vector<HRESULT> results(tasks.size(), E_FAIL);
  for (size_t i = 0; i < tasks.size(); ++i)
    runners.emplace_back([&, i] { results[i] = RunToEnd(tasks[i].Get()); });
  for (std::thread& t : runners) t.join();
  for (HRESULT hr : results) EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(log_.Calls().size(), 5u);
  EXPECT_EQ(log_.mostInside.load(), 1);
}

TEST_F(TaskRuns, TheScriptRunsBeforeAndAfterTheEngineCalls) {
  const std::string order = Root() + "/order.log";
  log_.appendTo = order;
  SetScript(Script("hook.sh", order));
  const struct {
    CLSID clsid;
    const char* expected;
  } cases[] = {
      {CLSID_UpdateTask,
       "TaskStart Lumet.Update.1 \\\\SERVER\\Lib\ncall UpdateTask\nTaskEnd Lumet.Update.1 \\\\SERVER\\Lib\n"},
      {CLSID_UpdateDeployAllTask,
       "TaskStart Lumet.UpdateDeployAll.1 \\\\SERVER\\Lib\ncall UpdateTask\ncall UpdateDeploy\n"
       "TaskEnd Lumet.UpdateDeployAll.1 \\\\SERVER\\Lib\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(order);
    EXPECT_EQ(RunToEnd(Filled(c.clsid).Get()), S_OK);
    EXPECT_EQ(testsupport::ReadWholeFile(order), c.expected);
  }
}

TEST_F(TaskRuns, AScriptThatRunsPastItsBoundIsEndedAndTheTaskStillRuns) {
  const std::string order = Root() + "/order.log";
  log_.appendTo = order;
  SetScript(Script("slow.sh", order, "sleep 30\necho late >> '" + order + "'\n"), 1);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(RunToEnd(Filled(CLSID_DeployAll).Get()), S_OK);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::milliseconds(1900));  // two bounds of one second
  EXPECT_LT(took, std::chrono::seconds(15));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(testsupport::ReadWholeFile(order),
            "TaskStart Lumet.DeployAll.1 \\\\SERVER\\Lib\ncall UpdateDeploy\nTaskEnd Lumet.DeployAll.1 \\\\SERVER\\Lib\n");
}

TEST_F(TaskRuns, AScriptRunsOnlyFromAnAbsolutePathOfAFileNobodyElseMayWrite) {
  const std::string ran = Root() + "/ran.log";
  std::filesystem::create_directory(Root() + "/folder");
  const struct {
    const char* what;
    std::string path;  // empty: no setting
    TaskScriptRun outcome;
  } cases[] = {
      {"no script", "", TaskScriptRun::kNone},
      {"its owner's only", Script("own.sh", ran), TaskScriptRun::kEnded},
      {"a relative path", "own.sh", TaskScriptRun::kRefused},
      {"a folder", Root() + "/folder", TaskScriptRun::kRefused},
      {"its group may write it", Script("group.sh", ran, "", 0775), TaskScriptRun::kRefused},
      {"everyone may write it", Script("all.sh", ran, "", 0757), TaskScriptRun::kRefused},
      {"not there", Root() + "/absent.sh", TaskScriptRun::kRefused},
      {"not a program", Script("plain.sh", ran, "", 0644), TaskScriptRun::kNotStarted},
      {"a path with a quote", Root() + "/a\"b.sh", TaskScriptRun::kRefused},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(ran);
    if (!c.path.empty()) SetScript(c.path);
    EXPECT_EQ(RunTaskScript(kTaskScriptStart, "Lumet.Update.1", u"C:\\Lib"), c.outcome) << c.what;
    EXPECT_EQ(std::filesystem::exists(ran), c.outcome == TaskScriptRun::kEnded) << c.what;
  }
}

TEST_F(TaskRuns, ACarrierWithoutTheTaskLibrarysWorkRunsNothing) {
  InstallTaskWork(nullptr);
  EXPECT_EQ(RunToEnd(Filled(CLSID_UpdateTask).Get()), E_NOTIMPL);
  EXPECT_TRUE(log_.Calls().empty());
  ComPtr<ISSTask> check = Make<ISSTask>(CLSID_CheckConnTask);
  EXPECT_EQ(check->Execute(host_.Get()), E_NOTIMPL);
}

}  // namespace
