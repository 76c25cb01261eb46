/* C side of profiled.abc: there is no run-time option for heap profiles. */
#include <stdint.h>

extern int64_t runtime_flags, profile_threshold_setting;

void profile_on(int64_t threshold)
{
	runtime_flags |= 32;
	profile_threshold_setting = threshold;
}
