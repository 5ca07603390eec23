// The ids of a library's jobs on a scheduler service, as a session of the
// library's own client id lists them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "scheduler/client/libraryclient.h"
#include "scheduler/interfaces.h"

inline std::vector<LONG> LibraryJobIds(ISSHost* service, const std::u16string& library) {
  std::vector<LONG> ids;
  ComPtr<ISSClientSession> session;
  EXPECT_EQ(service->OpenClientSession(IID_ISSClientSession, session.PutVoid(), MakeLibraryClientId(library)), S_OK);
  if (!session) return ids;
  ComPtr<IKoJobEnum> jobs;
  EXPECT_EQ(session->EnumJobs(IID_IKoJobEnum, jobs.PutVoid()), S_OK);
  if (!jobs) return ids;
  for (;;) {
    ComPtr<IKoJob> job;
    if (jobs->Next(1, job.Put(), nullptr) != S_OK) break;
    LONG id = 0;
    job->GetJobId(&id);
    ids.push_back(id);
  }
  return ids;
}
