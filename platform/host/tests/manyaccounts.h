// For tests: thousands of accounts in a computer's table at once. Each
// account made the ordinary way gets a password verifier of its own, which
// takes too long for thousands; these share the verifier of one account,
// "seed", made first, and are named user0000, user0001, ...
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/netapi/lmaccess.h"
#include "platform/root/testing/run_tool.h"

namespace hosttest {

// The computer of data root `root` (this process acts as one of its
// processes from here on); the script is written to `scratch`.
inline void AddManyAccounts(const std::string& root, const std::string& scratch, int count) {
  setenv("TARNHOLD_ROOT", root.c_str(), 1);
  std::u16string name = u"seed", password = u"Seed-pass1", comment;
  USER_INFO_1 seed{name.data(), password.data(), 0, USER_PRIV_USER, nullptr, comment.data(), UF_SCRIPT, nullptr};
  ASSERT_EQ(NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&seed), nullptr), NERR_Success);
  const std::string script = scratch + "/many.py";
  std::ofstream(script) << "import sqlite3, sys\n"
                           "db = sqlite3.connect(sys.argv[1])\n"
                           "v = db.execute(\"SELECT verifier FROM accounts WHERE folded='SEED'\").fetchone()[0]\n"
                           "db.executemany('INSERT INTO accounts(name, folded, comment, hidden, enabled, unixuser,"
                           " verifier) VALUES(?, ?, \\'\\', 0, 1, NULL, ?)',\n"
                           "  [('user%04d' % i, 'USER%04d' % i, v) for i in range(int(sys.argv[2]))])\n"
                           "db.commit()\n";
  const ToolRun run = RunTool("/usr/bin/python3 '" + script + "' '" + root + "/accounts.db' " + std::to_string(count));
  ASSERT_EQ(run.exitCode, 0) << run.out;
}

}  // namespace hosttest
