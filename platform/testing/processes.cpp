/*
 * Forks children for a test and searches /proc for children that have ended. RunInChildren waits
 * for every child it started, so it leaves no zombies of its own for ZombieChildren to count.
 */
#include "platform/testing/processes.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

bool RunInChildren(int count, const std::function<int(int index)>& body) {
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    // _exit keeps the child from running the exit handlers and flushing the output buffers it
    // inherited from the parent.
    if (pid == 0) _exit(body(i));
    if (pid > 0) children.push_back(pid);
  }
  // A failed fork makes the answer false, but the children that did start are still waited for.
  bool clean = int(children.size()) == count;
  for (const pid_t pid : children) {
    int status = -1;
    // A signal can interrupt the wait, which is then made again.
    while (waitpid(pid, &status, 0) < 0) {
    }
    clean = clean && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return clean;
}

int ZombieChildren() {
  int zombies = 0;
  DIR* proc = opendir("/proc");
  while (dirent* e = proc ? readdir(proc) : nullptr) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    // pid (name) state parent ...: the name may hold anything but ends at the last ")".
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    long parent = 0;
    rest >> state >> parent;
    zombies += state == 'Z' && parent == long(getpid());
  }
  if (proc) closedir(proc);
  return zombies;
}

}  // namespace testsupport
