// The subcommands of milaro-tool. Each takes the arguments after its name and
// returns the process exit code (0 success, 1 refused input, 2 usage).
#pragma once

int RunDecode(int argc, char** argv);
int RunEffect(int argc, char** argv);
int RunExtensions(int argc, char** argv);
