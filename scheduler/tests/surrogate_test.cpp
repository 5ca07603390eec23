// A job's task made in a surrogate process, as the service makes it: the
// task's stored form reaches it by value, the host watches it across the
// processes, and a surrogate that dies leaves the running list. In this
// process: the host a task gets answers IUnknown alone.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/com/remote.h"
#include "platform/nls/nls.h"
#include "platform/root/testing/run_tool.h"
#include "scheduler/tests/hosttest.h"

extern char** environ;

namespace {

using namespace schedtest;

// Names the surrogate's endpoint for the stand-in task class.
class SurrogateActivator final : public IClassActivator, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IClassActivator>(this, riid); }
  HRESULT GetClassEndpoint(REFCLSID clsid, BSTR, DWORD, BSTR* endpoint) override {
    *endpoint = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_CSSStandInTask) || where.empty()) return REGDB_E_CLASSNOTREG;
    *endpoint = SysAllocStringLen(where.data(), UINT(where.size()));
    return S_OK;
  }
  std::u16string where;
};

class SurrogateTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The task class is not served here: only the surrogate serves it.
    ASSERT_EQ(CoRevokeClassObject(cookie_), S_OK);
    cookie_ = 0;
    Register(Root());
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnhold-surrogate-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    surrogateRoot_ = pattern;
    Register(surrogateRoot_);
    activator_ = ComPtr<SurrogateActivator>::Adopt(new SurrogateActivator);
    CoRegisterActivator(activator_.Get());
  }

  void TearDown() override {
    CoRegisterActivator(nullptr);
    if (host_) host_->Stop();
    host_.Reset();
    if (pid_ > 0) {
      close(input_);
      int status = 0;
      for (int i = 0; i < 300 && waitpid(pid_, &status, WNOHANG) != pid_; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::error_code ignored;
    std::filesystem::remove_all(surrogateRoot_, ignored);
    HostTest::TearDown();
  }

  static void Register(const std::string& root) {
    const ToolRun run = RunTool("TARNHOLD_ROOT='" + root + "' '" REGSVR_PATH "' '" FENNET_PATH "'");
    ASSERT_EQ(run.exitCode, 0) << run.out;
  }

  void StartSurrogate() {
    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> env{"TARNHOLD_ROOT=" + surrogateRoot_};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "TARNHOLD_ROOT=", 14) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char program[] = TESTSURROGATE_PATH;
    char* argv[] = {program, nullptr};
    ASSERT_EQ(posix_spawn(&pid_, TESTSURROGATE_PATH, &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 60000) > 0) {
      char c;
      if (read(out[0], &c, 1) != 1) break;
      line.push_back(c);
    }
    close(out[0]);
    ASSERT_EQ(line.rfind("ready ", 0), 0u) << line;
    line.pop_back();
    Utf8ToUtf16(line.substr(6), &activator_->where);
  }

  std::string surrogateRoot_;
  pid_t pid_ = -1;
  int input_ = -1;
  ComPtr<SurrogateActivator> activator_;
};

TEST_F(SurrogateTest, ATaskMadeInItsSurrogateRunsThereAndIsWatchedFromHere) {
  StartSurrogate();
  CSSSchedulerService* host = Host();
  ASSERT_EQ(host->Start(), SS_S_STARTED);
  ComPtr<ISSClientSession2> session = Session();
  auto carrier = Task(u"\\\\SERVER\\Lib", 1500, E_ABORT);
  ASSERT_EQ(carrier->SetParentOverridePath(u"\\\\PARENT\\Lib"), S_OK);
  ComPtr<IUnknown> stream = StreamOf(session.Get(), static_cast<ISSTask*>(carrier.Get()));
  ComPtr<IKoJob> job;
  ComPtr<ISSTask> running;
  ASSERT_EQ(session->AddJobFromStreamsEx(stream.Get(), nullptr, IID_IKoJob, job.PutVoid(), running.Put()), S_OK);
  ASSERT_EQ(job->GetResult(), S_OK);
  ASSERT_TRUE(running);
  // A proxy of the task in the other process, which was given the stored
  // form: its paths and its run time.
  ComPtr<IUnknown> inHere;
  EXPECT_EQ(running->QueryInterface(IID_IHSStorable, inHere.PutVoid()), S_OK);
  ComPtr<IKoTaskInfo> info;
  ASSERT_EQ(running.As(&info), S_OK);
  BSTR path = nullptr;
  ASSERT_EQ(info->GetParentOverridePath(&path), S_OK);
  EXPECT_EQ(std::u16string(path), u"\\\\PARENT\\Lib");
  SysFreeString(path);
  EXPECT_EQ(classObject_->Count(), 0u);  // nothing was made in this process

  BSTR text = nullptr;
  float percent = 0;
  BSTR asked = SysAllocString(u"\\\\server\\lib\\");
  ASSERT_TRUE(WaitUntil(
      [&] {
        SysFreeString(text);
        text = nullptr;
        return session->GetTaskProgress(asked, &text, &percent) == S_OK && text;
      },
      std::chrono::seconds(10)));
  EXPECT_EQ(std::u16string(text), kStandInProgressText);
  EXPECT_EQ(percent, kStandInProgressPercent);
  SysFreeString(text);
  text = nullptr;
  // It ends there with its result, and the monitor drops it.
  ComPtr<IKoRunningTask> task;
  ASSERT_EQ(running.As(&task), S_OK);
  ASSERT_TRUE(WaitUntil(
      [&] {
        LONG state = 0;
        return task->GetState(&state) == S_OK && state == TASK_STATE_FAILED;
      },
      std::chrono::seconds(10)));
  LONG result = 0;
  EXPECT_EQ(task->GetResult(&result), S_OK);
  EXPECT_EQ(result, E_ABORT);
  ASSERT_TRUE(WaitUntil([&] { return host->RunningTasks().Count() == 0; }, std::chrono::seconds(7)));
  EXPECT_EQ(session->GetTaskProgress(asked, &text, &percent), S_FALSE);
  SysFreeString(asked);
}

TEST_F(SurrogateTest, ATaskWhoseSurrogateDiedLeavesTheRunningList) {
  StartSurrogate();
  CSSSchedulerService* host = Host();
  ASSERT_EQ(host->Start(), SS_S_STARTED);
  ComPtr<ISSClientSession2> session = Session();
  ComPtr<IKoJob> job;
  ASSERT_EQ(AddFromStreams(session.Get(), static_cast<ISSTask*>(Task(u"C:\\Lib", 60000).Get()), nullptr, &job), S_OK);
  ASSERT_EQ(job->GetResult(), S_OK);
  ASSERT_EQ(host->RunningTasks().Count(), 1u);
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  ASSERT_TRUE(WaitUntil([&] { return host->RunningTasks().Count() == 0; }, std::chrono::seconds(7)));
  // A new run finds no surrogate and keeps that failure.
  activator_->where.clear();
  ASSERT_EQ(AddFromStreams(session.Get(), static_cast<ISSTask*>(Task(u"C:\\Lib").Get()), nullptr, &job), S_OK);
  EXPECT_EQ(job->GetResult(), REGDB_E_CLASSNOTREG);
}

// A task that looks at the host it was given, as code in a surrogate could.
class CHostProbeTask final : public CMiniTask, public IHSStorable {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IHSStorable)) return static_cast<IHSStorable*>(this);
    return CMiniTask::FindInterface(riid);
  }
  HRESULT Load(IRHSNode*) override { return S_OK; }
  HRESULT Save(IWHSNode*) override { return E_NOTIMPL; }
  HRESULT SaveWithClassId(IWHSNode*) override { return E_NOTIMPL; }
  HRESULT Run() override {
    const ComPtr<IUnknown> host = Host();
    if (!host) return E_POINTER;
    for (const IID* iid : {&IID_ISSHost, &IID_ISSHostInternal, &IID_ISSClientSession, &IID_IClassFactory}) {
      ComPtr<IUnknown> reached;
      if (host->QueryInterface(*iid, reached.PutVoid()) != E_NOINTERFACE) return E_ACCESSDENIED;
    }
    ComPtr<IUnknown> identity;
    return host->QueryInterface(IID_IUnknown, identity.PutVoid());
  }
};

class CProbeClassObject final : public IClassFactory, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IClassFactory>(this, riid); }
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    auto task = ComPtr<CHostProbeTask>::Adopt(new CHostProbeTask);
    made = task;
    return task->QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  ComPtr<CHostProbeTask> made;
};

TEST_F(HostTest, TheHostATaskIsGivenAnswersIUnknownAlone) {
  CoRevokeClassObject(cookie_);
  auto probe = ComPtr<CProbeClassObject>::Adopt(new CProbeClassObject);
  ASSERT_EQ(CoRegisterClassObject(CLSID_CSSStandInTask, static_cast<IClassFactory*>(probe.Get()), CLSCTX_LOCAL_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie_),
            S_OK);
  Host();
  ComPtr<ISSClientSession2> session = Session();
  ComPtr<IKoJob> job;
  ASSERT_EQ(AddFromStreams(session.Get(), static_cast<ISSTask*>(Task().Get()), nullptr, &job), S_OK);
  ASSERT_EQ(job->GetResult(), S_OK);
  ASSERT_TRUE(probe->made);
  ASSERT_TRUE(WaitUntil(
      [&] {
        LONG state = 0;
        probe->made->GetState(&state);
        return state == TASK_STATE_SUCCEEDED || state == TASK_STATE_FAILED;
      },
      std::chrono::seconds(5)));
  LONG result = 0;
  probe->made->GetResult(&result);
  EXPECT_EQ(result, S_OK);
}

}  // namespace
