/*
 * Defines the option flags and their starting values; set_initial_flags must run before options
 * are applied, or it overwrites them.
 */
#include "driver/flags.h"

int listing_flag;
int stack_check_flag;
int index_check_flag;
int parallel_flag;
int assembly_flag;
int intel_syntax_flag;
int movsd_loads_flag;
int float_registers_flag;

void set_initial_flags()
{
	listing_flag = 0;
	stack_check_flag = 0;
	index_check_flag = 0;
	parallel_flag = 0;
	assembly_flag = 0;
	intel_syntax_flag = 1;
	movsd_loads_flag = 1;
	float_registers_flag = 1;
}
