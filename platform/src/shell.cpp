#include "platform/shell.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace {
INT_PTR ErrorOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return SE_ERR_FNF;
        case EACCES:
        case EPERM: return SE_ERR_ACCESSDENIED;
        default: return SE_ERR_NOASSOC;
    }
}
HINSTANCE ResultOf(INT_PTR code) { return reinterpret_cast<HINSTANCE>(code); }
}  // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT) {
    if (operation && std::strcmp(operation, "open") != 0) return ResultOf(SE_ERR_NOASSOC);
    if (!file || !*file) return ResultOf(SE_ERR_FNF);
    std::string program(file);
    std::string argument(parameters ? parameters : "");
    char* argv[3] = {program.data(), argument.empty() ? nullptr : argument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return ResultOf(0);
    if (directory && *directory && posix_spawn_file_actions_addchdir_np(&actions, directory) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return ResultOf(0);
    }
    // The program starts with every signal at its default and none blocked: what the calling
    // process set up for itself (a frame host that blocks its stop signals for a thread of its
    // own and ignores SIGPIPE) would otherwise leave it deaf to a stop and to a closed reader.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return ResultOf(0);
    }
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return ResultOf(ErrorOf(error));
    // The program runs on its own; its exit status is collected so that it leaves no zombie.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
    }).detach();
    return ResultOf(33);
}
