// The program launcher: runs a program by name the way the DOS prompt would.
#pragma once
#include <stdint.h>

#include "platform/platform.h"

extern ExecArgs exec_args;
extern Fcb fcb1;
extern Fcb fcb2;
extern char interpreter_path[60];

// Runs name with the argument text (arg_text by convention: a leading space, a closing carriage
// return), trying the name, then each PATH directory, then the command interpreter; afterwards
// result_code holds the child's return word, or the DOS error code when not even the command
// interpreter could be started. "X:" as the name makes drive X current instead.
void run_program(const char* name, char* args);
// Finds a variable in the environment block; *position is where its value begins (or the NUL
// at which the lookup stopped).
bool env_lookup(const char* name, uint16_t* position);
void parse_fcbs(const char* args);
bool try_exec();
// Hands "/C name args" to the command interpreter named by COMSPEC; answers whether it started.
DosStatus run_via_shell(const char* name, const char* args);
