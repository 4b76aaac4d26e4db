#include "ssh/session/socket_read_ahead.hpp"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace mk {

struct ReadAhead::State {
  int fd;
  std::vector<char> buf = std::vector<char>(kSize);
  size_t begin = 0, end = 0;  // what libssh has not taken yet
};

namespace {

using RecvFn = ssize_t (*)(int, void*, size_t, int);
using PollFn = int (*)(pollfd*, nfds_t, int);

RecvFn real_recv = nullptr;
PollFn real_poll = nullptr;
bool installed = false;

thread_local ReadAhead::State* current = nullptr;

ssize_t ahead_recv(int fd, void* out, size_t len, int flags) {
  ReadAhead::State* s = current;
  if (!s || fd != s->fd || flags != 0) return real_recv(fd, out, len, flags);
  if (s->begin == s->end) {
    ssize_t n = real_recv(fd, s->buf.data(), s->buf.size(), 0);
    if (n <= 0) return n;  // end of stream or the error, errno as it was set
    s->begin = 0;
    s->end = static_cast<size_t>(n);
  }
  size_t k = std::min(len, s->end - s->begin);
  std::memcpy(out, s->buf.data() + s->begin, k);
  s->begin += k;
  return static_cast<ssize_t>(k);
}

int ahead_poll(pollfd* fds, nfds_t n, int timeout) {
  ReadAhead::State* s = current;
  if (!s || s->begin == s->end) return real_poll(fds, n, timeout);
  bool asked = false;
  for (nfds_t i = 0; i < n; ++i) {
    fds[i].revents = 0;
    if (fds[i].fd == s->fd && (fds[i].events & POLLIN)) {
      fds[i].revents = POLLIN;
      asked = true;
    }
  }
  return asked ? 1 : real_poll(fds, n, timeout);
}

// The object's address of a dynamic entry: glibc has relocated most of them in place already.
uintptr_t at(uintptr_t base, ElfW(Addr) value) {
  return value < base ? base + value : value;
}

// Points libssh's import slots of recv and poll at ours.
int patch_libssh(dl_phdr_info* info, size_t, void* found) {
  if (!info->dlpi_name || !std::strstr(info->dlpi_name, "/libssh.so")) return 0;
  uintptr_t base = info->dlpi_addr;
  const ElfW(Dyn)* dyn = nullptr;
  uintptr_t relro_from = 0, relro_to = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_DYNAMIC) dyn = reinterpret_cast<const ElfW(Dyn)*>(base + ph.p_vaddr);
    if (ph.p_type == PT_GNU_RELRO) {
      relro_from = base + ph.p_vaddr;
      relro_to = relro_from + ph.p_memsz;
    }
  }
  if (!dyn) return 1;
  const ElfW(Sym)* symbols = nullptr;
  const char* names = nullptr;
  const ElfW(Rela) * tables[2] = {nullptr, nullptr};
  size_t sizes[2] = {0, 0};
  for (const ElfW(Dyn)* d = dyn; d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_SYMTAB:
        symbols = reinterpret_cast<const ElfW(Sym)*>(at(base, d->d_un.d_ptr));
        break;
      case DT_STRTAB:
        names = reinterpret_cast<const char*>(at(base, d->d_un.d_ptr));
        break;
      case DT_JMPREL:
        tables[0] = reinterpret_cast<const ElfW(Rela)*>(at(base, d->d_un.d_ptr));
        break;
      case DT_PLTRELSZ:
        sizes[0] = d->d_un.d_val;
        break;
      case DT_RELA:
        tables[1] = reinterpret_cast<const ElfW(Rela)*>(at(base, d->d_un.d_ptr));
        break;
      case DT_RELASZ:
        sizes[1] = d->d_un.d_val;
        break;
    }
  }
  if (!symbols || !names) return 1;
  long page = ::sysconf(_SC_PAGESIZE);
  int patched = 0;
  for (int t = 0; t < 2; ++t) {
    for (size_t i = 0; tables[t] && i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
      const ElfW(Rela)& r = tables[t][i];
      auto type = ELF64_R_TYPE(r.r_info);
      if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT) continue;
      const char* name = names + symbols[ELF64_R_SYM(r.r_info)].st_name;
      void* ours = nullptr;
      if (std::strcmp(name, "recv") == 0) ours = reinterpret_cast<void*>(&ahead_recv);
      if (std::strcmp(name, "poll") == 0) ours = reinterpret_cast<void*>(&ahead_poll);
      if (!ours) continue;
      uintptr_t slot = base + r.r_offset;
      auto* first = reinterpret_cast<void*>(slot & ~static_cast<uintptr_t>(page - 1));
      size_t span = static_cast<size_t>(page) * 2;  // a slot never straddles more than two pages
      if (::mprotect(first, span, PROT_READ | PROT_WRITE) != 0) continue;
      __atomic_store_n(reinterpret_cast<void**>(slot), ours, __ATOMIC_RELEASE);
      if (slot >= relro_from && slot < relro_to) ::mprotect(first, span, PROT_READ);
      ++patched;
    }
  }
  *static_cast<bool*>(found) = patched == 2;
  return 1;
}

void install() {
  static std::once_flag once;
  std::call_once(once, [] {
    // What libssh's slots resolve to now (the C library's, or a sanitizer's wrappers).
    real_recv = reinterpret_cast<RecvFn>(::dlsym(RTLD_DEFAULT, "recv"));
    real_poll = reinterpret_cast<PollFn>(::dlsym(RTLD_DEFAULT, "poll"));
    if (!real_recv || !real_poll) return;
    bool ok = false;
    dl_iterate_phdr(&patch_libssh, &ok);
    installed = ok;
  });
}

}  // namespace

ReadAhead::ReadAhead(int fd) {
  install();
  if (!installed) return;
  state_ = std::make_unique<State>();
  state_->fd = fd;
  current = state_.get();
}

ReadAhead::~ReadAhead() {
  if (state_ && current == state_.get()) current = nullptr;
}

bool ReadAhead::pending() const {
  return state_ && state_->begin != state_->end;
}

bool ReadAhead::active() {
  install();
  return installed;
}

}  // namespace mk
