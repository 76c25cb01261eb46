// Takes every thread-local storage slot that the thread environment block
// holds before the run-time starts, so the run-time's index is unusable.
#include <windows.h>

static const int slots_taken = [] {
	int n = 0;
	while (TlsAlloc() < 64)
		++n;
	return n;
}();
