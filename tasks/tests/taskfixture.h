// What the tests of the task classes share: a fresh data root, the task
// classes made through the class registry as a client makes them, string
// objects of paths, and the tasks' stream forms.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/testing/hex.h"
#include "storage/com/classreg.h"
#include "storage/streams/streams.h"
#include "storage/strings/stringholders.h"
#include "tasks/carriers.h"
#include "tasks/tests/goldentasks.h"
#include "tasks/tests/latchtask.h"
#include "tasks/work/enginerun.h"

namespace taskstest {

// A new object of a class from the class registry, asked for I.
template <typename I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> made;
  EXPECT_EQ(CreateRegisteredInstance(clsid, IidOf<I>(), made.PutVoid()), S_OK);
  return made;
}

// The bytes WriteObject gives for an object: its class id and stream form.
inline std::vector<unsigned char> StreamForm(IUnknown* object) {
  auto buffer = ComPtr<CMemBuff>::Adopt(new CMemBuff);
  EXPECT_EQ(static_cast<IoutStream*>(buffer.Get())->WriteObject(object), S_OK);
  return std::vector<unsigned char>(buffer->Data(), buffer->Data() + buffer->Length());
}

// An object read back from bytes by ReadObject, through the class
// registry: its HRESULT, and the object in *object.
inline HRESULT ReadForm(const std::vector<unsigned char>& bytes, ComPtr<IUnknown>* object) {
  auto buffer = ComPtr<CMemBuff>::Adopt(new CMemBuff);
  static_cast<IoutStream*>(buffer.Get())->Write(bytes.data(), ULONG(bytes.size()), nullptr);
  return static_cast<IinStream*>(buffer.Get())->ReadObject(IID_IUnknown, object->PutVoid());
}

class TaskTest : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    InstallTaskWork(&TaskLibraryWork());
  }
  void TearDown() override {
    InstallTaskWork(nullptr);
    FreshRootTest::TearDown();
  }
};

}  // namespace taskstest
