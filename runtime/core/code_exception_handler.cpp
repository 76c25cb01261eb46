// The handler of the unwind entry that covers the program's code
// (code_end.S).  A processor exception in generated code (a division by
// zero, an access violation) is handed to the platform's unhandled-exception
// filter, so a filter that the program or its host installed sees it with
// the faulting context; the search for a handler then goes on.  Generated
// frames cannot be unwound precisely, which is why the filter is asked at
// the first of them rather than at the end of the walk.
#include <windows.h>

extern "C" EXCEPTION_DISPOSITION program_code_exception_handler(EXCEPTION_RECORD *record, void *, CONTEXT *context,
                                                                void *)
{
	// an unwind passing through generated code is not an exception of it
	if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
		return ExceptionContinueSearch;
	EXCEPTION_POINTERS pointers{record, context};
	// a filter that repaired the context asks for the faulting code to go on
	if (UnhandledExceptionFilter(&pointers) == EXCEPTION_CONTINUE_EXECUTION)
		return ExceptionContinueExecution;
	return ExceptionContinueSearch;
}
