#pragma once
// Every way the program ends or restarts itself. Orderly ends use exit code
// 0; a restart starts the same executable again with the same arguments.

#include "shell/shell.hpp"

// Hands the loop a request to end with `code` and returns; ends the process
// at once when there is no loop to take it. Any thread.
void exit_application(shell::Shell& shell, int code);

// Restarts the program; with the real shell it does not return. Any thread.
void restart_application(shell::Shell& shell);

// Bodies of the delayed ends: sleep, then end.
void exit_after_relaunch(shell::Shell& shell);   // 150 ms, then exit 0
void exit_after_uninstall(shell::Shell& shell);  // 600 ms, then exit 0
void restart_after_reset(shell::Shell& shell);  // 1.2 s, then restart

// Start those bodies on unnamed threads of their own, never joined; a thread
// that cannot start ends the process at once.
void start_exit_after_relaunch(shell::Shell& shell);
void start_exit_after_uninstall(shell::Shell& shell);
void start_restart_after_reset(shell::Shell& shell);
