#pragma once
// glibc 2.36's <sys/pidfd.h> declares its functions without C linkage for C++.
#include <fcntl.h>
#include <signal.h>

extern "C" {
#include <sys/pidfd.h>
}
