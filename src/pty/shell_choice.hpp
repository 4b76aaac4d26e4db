#pragma once
// Which program a local terminal runs, in which folder and with which environment.
#include <optional>
#include <string>
#include <vector>

namespace mk {

// The first of: `shell_env` ($SHELL), `passwd_shell` (the user's entry in the password database),
// "/bin/bash", "/bin/sh" that is an absolute path to an executable regular file. Never a relative
// path or a PATH search. "/bin/sh" when none is (the start then fails with the system's text).
std::string choose_shell(const char* shell_env, const char* passwd_shell);

// choose_shell with this process's $SHELL and the current user's password entry.
std::string login_shell();

// The trimmed `initial_cwd` when it names an existing folder; else `home` ($HOME, untrimmed and
// not checked) when it is set and not blank; else none (the shell inherits this process's).
std::optional<std::string> working_folder(const std::optional<std::string>& initial_cwd,
                                          const char* home);

// `env` ("NAME=value" entries, as environ holds them) with TERM=xterm-256color and
// COLORTERM=truecolor in place of any earlier values.
std::vector<std::string> shell_environment(char* const* env);

}  // namespace mk
