// A system call the code under test must never make, judged by the kernel:
// after ForbidSystemCall(nr) the calling process is killed with SIGSYS as
// soon as any of its threads makes that call. Meant for the child process
// of a death test (EXPECT_EXIT), which it leaves no way back from.
//
// RefuseSystemCalls stands for a kernel or file system that lacks some
// calls: each listed call fails at once with its errno (EINVAL for a
// renameat2 flag NFS does not take, EPERM for links on vfat), whoever
// makes it, the product's own code or a library's. Also no way back: meant
// for a death test's child, or a child process before it starts the
// program under test (the filter passes through exec).
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <initializer_list>
#include <vector>

namespace kvtesting {

#if defined(__x86_64__)
inline constexpr unsigned kSeccompArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr unsigned kSeccompArch = AUDIT_ARCH_AARCH64;
#else
inline constexpr unsigned kSeccompArch = 0;  // no filter is installed
#endif

inline bool InstallSeccompFilter(sock_filter* program, size_t length) {
  sock_fprog filter{static_cast<unsigned short>(length), program};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

inline bool ForbidSystemCall(int nr) {
  if (kSeccompArch == 0) return false;
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kSeccompArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  return InstallSeccompFilter(program, sizeof program / sizeof program[0]);
}

// A system call and the errno it fails with.
struct RefusedCall {
  int nr;
  int error;
};

// Makes every listed call fail with its errno, without running it; any
// other call runs. False when no filter could be installed.
inline bool RefuseSystemCalls(std::initializer_list<RefusedCall> calls) {
  if (kSeccompArch == 0) return false;
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kSeccompArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (const RefusedCall& call : calls) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call.nr), 0, 1));
    program.push_back(
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(call.error) & SECCOMP_RET_DATA)));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return InstallSeccompFilter(program.data(), program.size());
}

}  // namespace kvtesting
