// The frame of the engine's reporting operations: the calling thread's
// error records for the length of the call, the running task as the
// process's current task, and the final record that says how the task
// ended.
#pragma once

#include "engine/tasks/sstaskex.h"
#include "storage/errors/errorstack.h"

// The final records of the update and the deploy tasks; %1 is the
// library's path.
constexpr DWORD EV_UPDATE_FAILED = 0x40000d50;
constexpr DWORD EV_UPDATE_EXCEPTIONS = 0x80000d50;
constexpr DWORD EV_UPDATE_SUCCEEDED = 0xc0000d50;
constexpr DWORD EV_UPDATE_NO_CHANGE = 0xc0000d51;
constexpr DWORD EV_DEPLOY_FAILED = 0x40000d52;
constexpr DWORD EV_DEPLOY_EXCEPTIONS = 0x80000d52;
constexpr DWORD EV_DEPLOY_NO_CHANGE = 0xc0000d52;
constexpr DWORD EV_DEPLOY_SUCCEEDED = 0xc0000d53;

// Attaches the calling thread to the stack (an empty record vector unless
// it has one) for the scope's life; the end frees the thread's records and
// detaches it.
class CThreadErrorContext {
 public:
  explicit CThreadErrorContext(CErrorStack& stack) : stack_(stack) { stack_.AttachThread(); }
  ~CThreadErrorContext() { stack_.DetachThread(); }
  CThreadErrorContext(const CThreadErrorContext&) = delete;
  CThreadErrorContext& operator=(const CThreadErrorContext&) = delete;

 private:
  CErrorStack& stack_;
};

// The error context and the current task of one reporting operation: the
// task holds a reference and is the process's current task until the
// frame ends; the records are freed last.
class CTaskFrame {
 public:
  CTaskFrame(CErrorStack& stack, ISSTaskEx* task);
  ~CTaskFrame();
  CTaskFrame(const CTaskFrame&) = delete;
  CTaskFrame& operator=(const CTaskFrame&) = delete;

 private:
  CThreadErrorContext context_;
  ISSTaskEx* task_;
};

enum class TaskKind { Update, Deploy };

struct FinalRecord {
  WORD type;
  DWORD messageId;
};

// The final record of a task that ended with `result`, chosen by the
// result and by the records the calling thread holds of `stack` (every
// record counts, information and alert text included): a failure; no
// record at all; records, none an error or a warning; at least one error
// or warning.
FinalRecord ChooseFinalRecord(TaskKind kind, HRESULT result, const CErrorStack& stack);
