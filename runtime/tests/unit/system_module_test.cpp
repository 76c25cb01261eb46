// The run-time's own module is translated from ABC and linked after the data
// object: its descriptors must lie above CHAR and be readable by the same
// rules as every generated descriptor.
#include "runtime.h"
#include "check.h"
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// Reads the descriptors of the run-time's "_system" module as raw memory and checks their address
// order, byte layout and shared module record. The small readers at the top load 2-byte, 4-byte
// and length-prefixed fields, and the tests combine them with descriptor_pointer to reach names,
// modules and entry addresses. main runs the four tests in turn and makes its exit status from the
// shared failure count.
extern char yet_args_needed_0[] asm("yet_args_needed_0");
extern char yet_args_needed_1[] asm("yet_args_needed_1");
extern char yet_args_needed_30[] asm("yet_args_needed_30");
extern char yet_args_needed_31[] asm("yet_args_needed_31");

static std::uint16_t half(word address) { return *reinterpret_cast<const std::uint16_t *>(address); }
static std::uint32_t quarter(word address) { return *reinterpret_cast<const std::uint32_t *>(address); }
// A 4-byte length comes first and the characters follow at once, so no terminating zero is needed.
static std::string counted(word address)
{
	return std::string(reinterpret_cast<const char *>(address + 4), quarter(address));
}
static word address_of(const void *p) { return reinterpret_cast<word>(p); }

// Module and name through the pointer of a node with k arguments.
static std::string module_of(const char *descriptor, int k)
{
	word p = descriptor_pointer(descriptor, k);
	// half(p) is the distance to the slot for the full arity, so each k reaches the same tail. For
	// Cons it is 16, 8 and 0 for k = 0, 1 and 2, while p moves up by 8 each time. The 4 bytes at
	// +6 hold the address of the module string.
	return counted(quarter(p + half(p) + 6));
}
static std::string name_of(const char *descriptor, int k)
{
	word p = descriptor_pointer(descriptor, k);
	// Unlike the module, the name is stored inline, right after the 4-byte module address.
	return counted(p + half(p) + 10);
}

static void above_the_basic_descriptors()
{
	current_test = "above_the_basic_descriptors";
	for (const char *d : {empty_descriptor, nil_descriptor, cons_descriptor, tuple_descriptor,
	                      indirection_descriptor, array_constructor_descriptor, finalizer_descriptor,
	                      finalizer_gc_temp_descriptor})
		CHECK(d > char_descriptor);
}

static void constructor_layout()
{
	current_test = "constructor_layout";
	struct {
		const char *descriptor;
		int arity;
		const char *name;
	} cases[] = {{empty_descriptor, 0, "EMPTY"}, {nil_descriptor, 0, "Nil"}, {cons_descriptor, 2, "Cons"},
	             {tuple_descriptor, 32, "_Tuple"}, {indirection_descriptor, 0, "_ind"},
	             {array_constructor_descriptor, 1, "ARRAY"}};
	for (const auto &c : cases) {
		word d = address_of(c.descriptor);
		// The word before the descriptor already holds the pointer for zero arguments, so d - 8
		// can serve as a ready-made node; the empty list check below relies on this.
		CHECK(*reinterpret_cast<const word *>(d - 8) == d + 2);
		// The bound is inclusive: arity 2 has three slots, for 0, 1 and 2 arguments.
		for (int k = 0; k <= c.arity; ++k) {
			word p = descriptor_pointer(c.descriptor, k);
			CHECK(half(p - 2) == k);
			CHECK(half(p) == 8 * (c.arity - k));
			CHECK(name_of(c.descriptor, k) == c.name);
			CHECK(module_of(c.descriptor, k) == "_system");
		}
		word end = d + 8 * c.arity;
		CHECK(half(end + 4) == 0);
		CHECK(half(end + 6) == c.arity);
	}
	// The entry address takes only 4 bytes, so equality also requires the label to lie below 4
	// GiB.
	CHECK(quarter(descriptor_pointer(cons_descriptor, 0) + 2) == address_of(yet_args_needed_0));
	CHECK(quarter(descriptor_pointer(cons_descriptor, 1) + 2) == address_of(yet_args_needed_1));
	CHECK(quarter(descriptor_pointer(array_constructor_descriptor, 0) + 2) == address_of(yet_args_needed_0));
	CHECK(quarter(descriptor_pointer(tuple_descriptor, 30) + 2) == address_of(yet_args_needed_30));
	CHECK(quarter(descriptor_pointer(tuple_descriptor, 31) + 2) == address_of(yet_args_needed_31));
	CHECK(empty_list_node() == address_of(nil_descriptor) - 8);
}

static void record_layout()
{
	current_test = "record_layout";
	struct {
		const char *descriptor;
		int a_fields;
		const char *types;
		const char *name;
	} cases[] = {{finalizer_descriptor, 0, "diii", "Finalizer"},
	             {finalizer_gc_temp_descriptor, 1, "daii", "FinalizerGCTemp"}};
	for (const auto &c : cases) {
		word r = address_of(c.descriptor);
		CHECK(counted(quarter(r - 8)) == "_system");
		// A record reaches its name through an address, where a constructor has it inline.
		CHECK(counted(quarter(r - 4)) == c.name);
		CHECK(half(r) == 256 + 3);
		CHECK(half(r + 2) == c.a_fields);
		CHECK(std::strcmp(reinterpret_cast<const char *>(r + 4), c.types) == 0);
	}
}

// The basic descriptors, assembled in the data object, name the module
// record of the ABC module: there is one "_system" record.
static void one_module_record()
{
	current_test = "one_module_record";
	word basic = descriptor_pointer(char_descriptor);
	word nil = descriptor_pointer(nil_descriptor);
	// Compares addresses, not text: a second copy of the string would fail here.
	CHECK(quarter(basic + half(basic) + 6) == quarter(nil + half(nil) + 6));
	CHECK(quarter(address_of(finalizer_descriptor) - 8) == quarter(nil + half(nil) + 6));
	CHECK(name_of(char_descriptor, 0) == "CHAR");
}

int main()
{
	above_the_basic_descriptors();
	constructor_layout();
	record_layout();
	one_module_record();
	if (failures)
		std::printf("%d checks failed\n", failures);
	// Reduced to 0 or 1 because an exit status may keep only its low 8 bits, and 256 failures
	// would then read as success.
	return failures ? 1 : 0;
}
