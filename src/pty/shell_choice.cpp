/*
 * Picks the shell program, its starting folder and its environment for a local terminal.
 * login_shell reads the password database and hands that entry, with $SHELL, to choose_shell;
 * working_folder and shell_environment work only on their inputs.
 */
#include "pty/shell_choice.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "lib/white_space.hpp"

namespace mk {

namespace {

bool executable_file(const char* path) {
  // A missing $SHELL or password entry arrives as null and is skipped here.
  if (path == nullptr || path[0] != '/') return false;
  struct stat st {};
  // stat alone would accept a regular file without execute permission; access with X_OK checks
  // that permission for the real user.
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && ::access(path, X_OK) == 0;
}

}  // namespace

std::string choose_shell(const char* shell_env, const char* passwd_shell) {
  const std::array<const char*, 4> candidates = {shell_env, passwd_shell, "/bin/bash", "/bin/sh"};
  for (const char* c : candidates) {
    if (executable_file(c)) return c;
  }
  return "/bin/sh";
}

std::string login_shell() {
  std::string passwd_shell;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system sets no limit; 16384 bytes are used then.
  std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_shell != nullptr) {
    passwd_shell = found->pw_shell;
  }
  // An empty password-database shell becomes null, so it is skipped like a missing one.
  return choose_shell(::getenv("SHELL"), passwd_shell.empty() ? nullptr : passwd_shell.c_str());
}

std::optional<std::string> working_folder(const std::optional<std::string>& initial_cwd,
                                          const char* home) {
  if (initial_cwd) {
    std::string wanted(trim_white_space(*initial_cwd));
    struct stat st {};
    if (!wanted.empty() && ::stat(wanted.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return wanted;
  }
  if (home != nullptr && !trim_white_space(home).empty()) return std::string(home);
  return std::nullopt;
}

std::vector<std::string> shell_environment(char* const* env) {
  std::vector<std::string> out;
  for (char* const* e = env; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("TERM=") || entry.starts_with("COLORTERM=")) continue;
    out.emplace_back(entry);
  }
  out.emplace_back("TERM=xterm-256color");
  out.emplace_back("COLORTERM=truecolor");
  return out;
}

}  // namespace mk
