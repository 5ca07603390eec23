// The six hand-built stream fixtures of the task classes (golden/*.hex)
// and how a client fills each task to give its fixture: shared by the
// tests of the classes in one process and across processes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/testing/hex.h"
#include "storage/strings/stringholders.h"
#include "tasks/carriers.h"

namespace taskstest {

// An 8-bit native string of the text, as a client hands over a path.
inline ComPtr<IUnknown> PathObject(const char* text) {
  IRNativeString08Ptr native(text);
  ComPtr<IUnknown> object;
  if (native.Get()) native.Get()->QueryInterface(IID_IUnknown, object.PutVoid());
  return object;
}

// The bytes of a fixture of the directory.
inline std::vector<unsigned char> GoldenTaskFixture(const std::string& directory, const char* name) {
  std::vector<unsigned char> bytes;
  std::string error;
  EXPECT_TRUE(testsupport::ReadHexFixture(directory + "/" + name, &bytes, &error)) << error;
  return bytes;
}

inline constexpr GUID kGoldenCid = MakeGuid("{11223344-5566-7788-99AA-BBCCDDEEFF00}");
inline constexpr GUID kGoldenPackage = MakeGuid("{F1000005-0000-4000-8000-000000000001}");

// The six fixtures and how a client fills each task to give it.
struct GoldenCase {
  const char* fixture;
  CLSID clsid;
  std::function<void(IUnknown*)> fill;
};

inline const GoldenCase kGoldens[] = {
    {"update.hex", CLSID_UpdateTask,
     [](IUnknown* t) {
       ComPtr<IUpdateTask> task;
       ASSERT_EQ(t->QueryInterface(IID_IUpdateTask, task.PutVoid()), S_OK);
       EXPECT_EQ(task->SetLibrary(PathObject("\\\\SERVER\\Lib").Get()), S_OK);
       EXPECT_EQ(task->SetParentOverride(PathObject("http://parent.example/lib").Get()), S_OK);
       EXPECT_EQ(task->SetUpdateFlag(1), S_OK);
       EXPECT_EQ(task->SetIntegrityLevel(1), S_OK);
     }},
    {"deployall.hex", CLSID_DeployAll,
     [](IUnknown* t) {
       ComPtr<IMiniTask> task;
       ASSERT_EQ(t->QueryInterface(IID_IMiniTask, task.PutVoid()), S_OK);
       EXPECT_EQ(task->SetLibrary(PathObject("C:\\Lib").Get()), S_OK);
     }},
    {"deployone.hex", CLSID_DeployOneTask,
     [](IUnknown* t) {
       ComPtr<IDeployOneTask> task;
       ASSERT_EQ(t->QueryInterface(IID_IDeployOneTask, task.PutVoid()), S_OK);
       EXPECT_EQ(task->SetLibrary(PathObject("/srv/lib").Get()), S_OK);
       EXPECT_EQ(task->SetCid(kGoldenCid), S_OK);
       EXPECT_EQ(task->SetCidCount(5), S_OK);
       EXPECT_EQ(task->SetIntegrityLevel(2), S_OK);
     }},
    {"updatedeployall.hex", CLSID_UpdateDeployAllTask,
     [](IUnknown* t) {
       ComPtr<IUpdateTask> task;
       ASSERT_EQ(t->QueryInterface(IID_IUpdateTask, task.PutVoid()), S_OK);
       EXPECT_EQ(task->SetLibrary(PathObject("\\\\SERVER\\Lib").Get()), S_OK);
       EXPECT_EQ(task->SetUpdateFlag(1), S_OK);
     }},
    {"checkconn.hex", CLSID_CheckConnTask,
     [](IUnknown* t) {
       ComPtr<ICheckConnTask> task;
       ComPtr<ICheckConnSettings> s;
       ASSERT_EQ(t->QueryInterface(IID_ICheckConnTask, task.PutVoid()), S_OK);
       ASSERT_EQ(t->QueryInterface(IID_ICheckConnSettings, s.PutVoid()), S_OK);
       EXPECT_EQ(task->SetCheck(kCheckParentLogin), S_OK);
       EXPECT_EQ(s->SetAddress("http://parent.example/lib"), S_OK);
       EXPECT_EQ(s->SetUserName("lib"), S_OK);
       EXPECT_EQ(s->SetPassword("pw"), S_OK);
       EXPECT_EQ(s->SetPort(80), S_OK);
       EXPECT_EQ(s->SetOption(1), S_OK);
       EXPECT_EQ(s->SetProxyAddress("proxy.example"), S_OK);
       EXPECT_EQ(s->SetProxyUserName(""), S_OK);
       EXPECT_EQ(s->SetProxyPassword(nullptr), S_OK);
       EXPECT_EQ(s->SetProxyPort(3128), S_OK);
       EXPECT_EQ(s->SetExtraText(""), S_OK);
       EXPECT_EQ(s->SetTestFile("/index/db.inf"), S_OK);
     }},
    {"getfilesforpackage.hex", CLSID_GetFilesForPackageTask,
     [](IUnknown* t) {
       ComPtr<IGetFilesForPackageTask> task;
       ASSERT_EQ(t->QueryInterface(IID_IGetFilesForPackageTask, task.PutVoid()), S_OK);
       EXPECT_EQ(task->SetLibrary(PathObject("C:\\Lib").Get()), S_OK);
       EXPECT_EQ(task->SetPackage(kGoldenPackage), S_OK);
     }},
};

}  // namespace taskstest
