// A system call the code under test must never make, judged by the kernel:
// after ForbidSystemCall(nr) the calling process is killed with SIGSYS as
// soon as any of its threads makes that call. Meant for the child process
// of a death test (EXPECT_EXIT), which it leaves no way back from.
//
// RefuseSystemCall(nr, error) is its sibling for calls the code may make
// but the system refuses: every such call then fails with that errno, as a
// file system that lacks the operation answers it, whoever makes the call.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace kvtesting {

// Installs a filter that answers system call `nr` with `action` and lets
// every other call through.
inline bool AnswerSystemCall(int nr, unsigned action) {
#if defined(__x86_64__)
  constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, action),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

inline bool ForbidSystemCall(int nr) { return AnswerSystemCall(nr, SECCOMP_RET_KILL_PROCESS); }

inline bool RefuseSystemCall(int nr, int error) {
  return AnswerSystemCall(nr, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA));
}

}  // namespace kvtesting
