/* Starts the program named by its argument with the command line in the
   environment variable LAUNCH_COMMAND_LINE, so that word 0 is whatever the
   test chooses; ends with the program's exit code. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
	const char *line = getenv("LAUNCH_COMMAND_LINE");
	if (argc != 2 || line == NULL)
		return 100;
	static char command[4096];
	snprintf(command, sizeof command, "%s", line);
	STARTUPINFOA start = {sizeof start};
	PROCESS_INFORMATION process;
	if (!CreateProcessA(argv[1], command, NULL, NULL, TRUE, 0, NULL, NULL, &start, &process))
		return 101;
	WaitForSingleObject(process.hProcess, INFINITE);
	DWORD code = 0;
	GetExitCodeProcess(process.hProcess, &code);
	return (int)code;
}
