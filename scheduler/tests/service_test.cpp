// oskarn as a process, started as its supervisor starts it: it tells when
// it is ready and when it stops, serves its host and the sessions to other
// processes, keeps its internal interface to itself, saves its store on
// SIGTERM, and with a store that does not load reports it and answers
// 0x80040B00 to every call.
#include "mobrey/schedules.h"
#include "scheduler/standintask.h"
#include "scheduler/host.h"
#include "scheduler/service.h"
#include "scheduler/tests/servicefixture.h"
#include "scheduler/tests/storetest.h"
#include "storage/streams/streams.h"

namespace {

using namespace servicetest;
using schedtest::Bytes;
using schedtest::FileBytes;
using schedtest::WriteBytes;

using SchedulerService = ServiceTest;
using SchedulerCommands = ServiceTest;

// Gives back the tool's text and drops its exit code. A key that does not exist therefore shows up
// as the line "regtool: <key>: error 2", which the tests below compare to prove a removal.
std::string Dump(const char* key) {
  return RunTool(std::string("'") + REGTOOL_PATH + "' dump '" + key + "'").out;
}

// Runs the program to its end and collects what it printed. It suits the command words, which
// finish by themselves; the service proper is started by StartService, which does not wait for an
// exit.
ToolRun Oskarn(const std::string& words) { return RunTool(std::string("'") + OSKARN_PATH + "' " + words); }

constexpr char kClassKey[] = "HKCR\\CLSID\\{FDC24079-E471-482B-A18D-991FB37B46F1}";
constexpr char kAppKey[] = "HKCR\\AppID\\{FDC24079-E471-482B-A18D-991FB37B46F1}";
constexpr char kProgIdKey[] = "HKCR\\Quorm.Scheduler";

// One leading dash or slash is dropped before the comparison, which explains why "-UNREGSERVER" is
// taken and "--register" is not; "--help" is accepted in its own right. A word must match in full,
// so "Registe" is unknown, and a second word makes the whole line unknown. No word at all means
// run as the service.
TEST(SchedulerCommandWords, WordsCompareWithoutCaseWithOrWithoutALeadingDashOrSlash) {
  const struct {
    std::vector<std::string> args;
    SchedulerCommand command;
  } cases[] = {
      {{}, SchedulerCommand::kRun},
      {{"RegServer"}, SchedulerCommand::kRegServer},
      {{"/regserver"}, SchedulerCommand::kRegServer},
      {{"-UNREGSERVER"}, SchedulerCommand::kUnregServer},
      {{"register"}, SchedulerCommand::kRegister},
      {{"/Unregister"}, SchedulerCommand::kUnregister},
      {{"--help"}, SchedulerCommand::kHelp},
      {{"--register"}, SchedulerCommand::kUnknown},
      {{"Registe"}, SchedulerCommand::kUnknown},
      {{"-Embedding"}, SchedulerCommand::kUnknown},
      {{"RegServer", "extra"}, SchedulerCommand::kUnknown},
  };
  for (const auto& c : cases) {
    // The program's name takes the first place, as in a real argument list, so an empty row gives
    // a count of 1 and "RegServer" a count of 2.
    std::vector<std::string> words{"oskarn"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    // The pointers lead into the strings of words, so that vector must be complete before they are
    // taken and must outlive the call.
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    EXPECT_EQ(ParseSchedulerCommand(int(argv.size()), argv.data()), c.command) << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST_F(SchedulerCommands, RegServerWritesTheClassAndUnregServerRemovesIt) {
  ToolRun run = Oskarn("/RegServer");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  // The three dumps are joined into one text, so the fragments below can be looked for without
  // saying which key each belongs to. Some of them span two lines, tying a value to the subkey it
  // stands under.
  const std::string classes = Dump(kClassKey) + Dump(kAppKey) + Dump(kProgIdKey);
  for (const char* want : {"\"AppID\" = REG_SZ \"{FDC24079-E471-482B-A18D-991FB37B46F1}\"",
                           "ProgID]\n  (default) = REG_SZ \"Quorm.Scheduler\"",
                           "\"LocalService\" = REG_SZ \"QuormScheduler\"",
                           "[HKCR\\Quorm.Scheduler\\CLSID]\n  (default) = REG_SZ \"{FDC24079-E471-482B-A18D-991FB37B46F1}\""})
    EXPECT_NE(classes.find(want), std::string::npos) << want << " in\n" << classes;
  run = Oskarn("-unregserver");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  // All three keys have to be gone, subkeys included: each dump is reduced to its error line, and
  // the exact comparison would show any value left behind.
  EXPECT_EQ(Dump(kClassKey) + Dump(kAppKey) + Dump(kProgIdKey),
            "regtool: HKCR\\CLSID\\{FDC24079-E471-482B-A18D-991FB37B46F1}: error 2\n"
            "regtool: HKCR\\AppID\\{FDC24079-E471-482B-A18D-991FB37B46F1}: error 2\n"
            "regtool: HKCR\\Quorm.Scheduler: error 2\n");
  // An unknown word must not fall through to running the service. It prints the usage and ends
  // with 1, and if it started the service instead this call would not come back.
  run = Oskarn("Bogus");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "usage: oskarn [RegServer | UnregServer | Register | Unregister]\n");
}

TEST_F(SchedulerCommands, TheStandInModuleRegistersItsClassForASurrogate) {
  // The fixture registers the modules the service needs but not this one, so the test registers it
  // and takes it out again at the end.
  ToolRun run = RunTool(std::string("'") + REGSVR_PATH + "' '" + STANDIN_PATH + "'");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const std::string classKey = Dump("HKCR\\CLSID\\{79586B63-34A3-4BDC-B5B9-B4849291CFEA}");
  EXPECT_NE(classKey.find(std::string("InprocServer32]\n  (default) = REG_SZ \"") + STANDIN_PATH + "\""),
            std::string::npos)
      << classKey;
  EXPECT_NE(classKey.find("\"AppID\" = REG_SZ \"{79586B63-34A3-4BDC-B5B9-B4849291CFEA}\""), std::string::npos);
  EXPECT_NE(Dump("HKCR\\AppID\\{79586B63-34A3-4BDC-B5B9-B4849291CFEA}").find("\"DllSurrogate\" = REG_SZ \"\""),
            std::string::npos);
  // The class the module serves is a task that takes its stored form.
  ComPtr<IHSStorable> made;
  // Loads the module into the test's own process through the registration just written, so this
  // checks that the path under InprocServer32 really leads to a working class.
  ASSERT_EQ(CoCreateInstance(CLSID_CSSStandInTask, nullptr, CLSCTX_INPROC_SERVER, IID_IHSStorable, made.PutVoid()),
            S_OK);
  ComPtr<ISSTask> task;
  EXPECT_EQ(made.As(&task), S_OK);
  // Both references are let go before the module is unregistered, so the test holds no object of a
  // class that is about to disappear.
  task.Reset();
  made.Reset();
  run = RunTool(std::string("'") + REGSVR_PATH + "' -u '" + STANDIN_PATH + "'");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(Dump("HKCR\\CLSID\\{79586B63-34A3-4BDC-B5B9-B4849291CFEA}"),
            "regtool: HKCR\\CLSID\\{79586B63-34A3-4BDC-B5B9-B4849291CFEA}: error 2\n");
}

// Without a host daemon to serve service control, Register stops after
// the class registration and Unregister before it changes anything.
TEST_F(SchedulerCommands, WithoutServiceControlRegisterAndUnregisterFailAndSaySo) {
  // Code 1722 is RPC_S_SERVER_UNAVAILABLE, the same number as 0x6BA. Register has already written
  // the class by the time it fails, so the exit code of 1 goes together with a LocalService value
  // that stays.
  ToolRun run = Oskarn("Register");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "oskarn: OpenSCManager failed: 1722 (0x000006BA)\n");
  EXPECT_NE(Dump(kAppKey).find("LocalService"), std::string::npos);
  // Works on what the failed Register left behind. If Unregister removed the class before asking
  // for service control, the last check would find LocalService gone.
  run = Oskarn("Unregister");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "oskarn: OpenSCManager failed: 1722 (0x000006BA)\n");
  EXPECT_NE(Dump(kAppKey).find("LocalService"), std::string::npos);
}

// Writes an object's stream form into a stream of the service, in one
// block.
ComPtr<IUnknown> ServiceStreamOf(ISSClientSession* session, IUnknown* object) {
  // The object is written into a buffer in the test's process first and then sent as plain bytes,
  // because a stream of the service refuses WriteObject with E_NOTIMPL, as session_test.cpp shows.
  auto form = ComPtr<CMemBuff>::Adopt(new CMemBuff);
  EXPECT_EQ(form->WriteObject(object), S_OK);
  ComPtr<IoutStream> stream;
  EXPECT_EQ(session->CreateStream(IID_IoutStream, stream.PutVoid()), S_OK);
  // The failure has been recorded by the line above. Leaving here keeps the test from calling
  // through a null stream, and the caller gets a null to pass on.
  if (!stream) return nullptr;
  ULONG written = 0;
  EXPECT_EQ(stream->Write(form->Data(), form->Length(), &written), S_OK);
  EXPECT_EQ(written, form->Length());
  ComPtr<IUnknown> unknown;
  stream.As(&unknown);
  return unknown;
}

TEST_F(SchedulerService, ItServesItsHostAndSessionsAndSavesItsStoreOnSigterm) {
  StartService();
  ComPtr<ISSHost> host = Connect();
  ASSERT_TRUE(host);
  // Its threads run since it started.
  EXPECT_EQ(host->Start(), SS_S_NO_CHANGE);
  // The internal interface exists on the host object, but a caller from another process must be
  // told that it does not.
  ComPtr<IUnknown> internal;
  EXPECT_EQ(host->QueryInterface(IID_ISSHostInternal, internal.PutVoid()), E_NOINTERFACE);

  ComPtr<ISSClientSession2> session;
  ASSERT_EQ(host->OpenClientSession(IID_ISSClientSession2, session.PutVoid(), kLibraryClientId), S_OK);
  std::vector<LONG> ids;
  // Adds three jobs that differ in the first schedule value: {8, 30}, {9, 30} and {10, 30}. The
  // task and the schedule are built in this process and reach the service only as bytes.
  for (DWORD hour : {8u, 9u, 10u}) {
    auto task = ComPtr<CSSStandInTask>::Adopt(new CSSStandInTask);
    ASSERT_EQ(task->SetLibraryPath(u"\\\\SERVER\\Lib"), S_OK);
    ComPtr<ISSScheduleValues> schedule;
    ASSERT_EQ(CreateRegisteredInstance(CLSID_CSSDailySchedule, IID_ISSScheduleValues, schedule.PutVoid()), S_OK);
    const DWORD values[] = {hour, 30};
    ASSERT_EQ(schedule->SetValues(2, values), S_OK);
    // The cast picks one interface of the task for the conversion to IUnknown. New streams are
    // made in every round because the service takes a stream for one job and refuses it the second
    // time.
    ComPtr<IUnknown> taskStream = ServiceStreamOf(session.Get(), static_cast<ISSTask*>(task.Get()));
    ComPtr<IUnknown> scheduleStream = ServiceStreamOf(session.Get(), schedule.Get());
    ComPtr<IKoJob> job;
    ASSERT_EQ(session->AddJobFromStreams(taskStream.Get(), scheduleStream.Get(), IID_IKoJob, job.PutVoid()), S_OK);
    LONG id = 0;
    ASSERT_EQ(job->GetJobId(&id), S_OK);
    ids.push_back(id);
  }
  // In a fresh store the ids begin at 1 and go up by one, and the removal and the dump below rely
  // on these numbers.
  EXPECT_EQ(ids, (std::vector<LONG>{1, 2, 3}));
  // Several jobs in one call of the enumerator.
  ComPtr<IKoJobEnum> jobs;
  ASSERT_EQ(session->EnumJobs(IID_IKoJobEnum, jobs.PutVoid()), S_OK);
  // Asks for five where three exist: the call answers S_FALSE, reports 3 and leaves the remaining
  // places null. The pointers are raw and each carries a reference, so the loop has to release
  // them by hand.
  IKoJob* batch[5] = {};
  LONG fetched = 0;
  EXPECT_EQ(jobs->Next(5, batch, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3);
  for (int i = 0; i < 3; ++i) {
    LONG id = 0, next = 0;
    ASSERT_NE(batch[i], nullptr);
    EXPECT_EQ(batch[i]->GetJobId(&id), S_OK);
    EXPECT_EQ(id, i + 1);
    EXPECT_EQ(batch[i]->GetNextRunTime(&next), S_OK);
    EXPECT_NE(next, 0);
    batch[i]->Release();
  }
  EXPECT_EQ(batch[3], nullptr);
  // Takes out the middle job while the enumerator is still open. The enumerator must survive that,
  // and the dump at the end must show jobs 1 and 3 without 2.
  ASSERT_EQ(session->RemoveJob(2), S_OK);
  ASSERT_EQ(jobs->Reset(), S_OK);
  // A batch of 200 is refused as an argument and not cut down to what is there, so a client has to
  // fetch in smaller batches.
  IKoJob* tooMany[200] = {};
  EXPECT_EQ(jobs->Next(200, tooMany, &fetched), E_INVALIDARG);
  // The proxies are released while the service is still running, since releasing them later would
  // mean talking to a process that has ended.
  jobs.Reset();
  session.Reset();
  host.Reset();

  EXPECT_EQ(StopService(), 0) << Log();
  // StartService has already read READY=1, so this is the next message in the socket. It was sent
  // before the process ended and waits there to be read.
  EXPECT_EQ(supervisor_->Next(5), "STOPPING=1");
  // The store is read by a separate tool after the service has gone, so what it prints can come
  // from nothing but the file on disk.
  const ToolRun dump = RunTool(std::string("'") + SSDUMP_PATH + "' '" + StoreFile() + "'");
  EXPECT_EQ(dump.exitCode, 0) << dump.out;
  EXPECT_NE(dump.out.find("job 1"), std::string::npos) << dump.out;
  EXPECT_EQ(dump.out.find("job 2"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("job 3"), std::string::npos) << dump.out;
}

TEST_F(SchedulerService, WithADamagedStoreItReportsAndAnswersNotInitialised) {
  // Put in place before the service starts, because the store is loaded at the start. The bytes
  // are read back so that the file can be compared after the service has stopped.
  WriteBytes(StoreFile(), Bytes(64, 0x33));
  const Bytes damaged = FileBytes(StoreFile());
  // StartService waits for READY=1, so a store that does not load must not keep the service from
  // becoming ready. It stays up to give callers a definite answer.
  StartService();
  ComPtr<ISSHost> host = Connect();
  ASSERT_TRUE(host);
  ComPtr<ISSClientSession2> session;
  EXPECT_EQ(host->OpenClientSession(IID_ISSClientSession2, session.PutVoid(), kLibraryClientId),
            SS_E_NOT_INITIALISED);
  EXPECT_EQ(host->Start(), SS_E_NOT_INITIALISED);
  EXPECT_EQ(host->Suspend(), SS_E_NOT_INITIALISED);
  host.Reset();
  // SIGINT must end the service as cleanly as the SIGTERM of the test above, also when there is no
  // loaded store.
  EXPECT_EQ(StopService(SIGINT), 0) << Log();
  // The save on stopping must not replace a store that could not be read: the 64 bytes are still
  // there for someone to recover or examine.
  EXPECT_EQ(FileBytes(StoreFile()), damaged);
  // The log gives the load's own code, while callers get the general SS_E_NOT_INITIALISED. The
  // reason for the failure is therefore to be found here and not in the answers to calls.
  EXPECT_NE(Log().find("did not load: 0x80040503"), std::string::npos) << Log();
  const ToolRun events = RunTool(std::string("'") + EVTLOG_PATH + "'");
  EXPECT_EQ(events.exitCode, 0) << events.out;
  // Looks for readable text, which the event tool can show because the fixture registered the
  // message table.
  EXPECT_NE(events.out.find("Category: Scheduler"), std::string::npos) << events.out;
  EXPECT_NE(events.out.find("The scheduler could not be started."), std::string::npos) << events.out;
}

}  // namespace
