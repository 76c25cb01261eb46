// Register allocation for one basic block.
//
// The linearizer uses machine registers where it can and numbers 8 and up
// of a class when it runs out.  This pass maps those onto machine registers
// with a local allocator: a backward pass records for every register
// occurrence the distance to the register's next use, and a forward pass
// hands out machine registers, evicting the value needed farthest ahead.
// Spilled values live on the B stack below both the block's entry top and
// its exit top, addressed from A7 as it was at block entry; the stack access
// optimisation that runs afterwards lowers A7 over them.
//
// Requires: the current instruction list holds the linearized block without
// its final control transfer.  Produces: only machine register numbers
// (A0..A7, D0..D7, FP0..FP14), and every register live at the block end
// back in its own register after the last instruction.

#include "optimise/register_allocation.h"

#include "driver/errors.h"
#include "driver/flags.h"
#include "driver/pools.h"
#include "graph/instructions.h"
#include "graph/linearize.h"

#include <algorithm>
#include <vector>

namespace {

// Positions count instructions from the block end backwards, the last one
// being 2 (1 stands for "after the block"), so a larger position is an
// earlier instruction and 0 means "never again".  They are 64 bits wide so
// that no block is too long to number.
typedef int64_t position;

enum access_kind : uint8_t {
	ACCESS_NONE = 0,
	ACCESS_READ = 1,
	ACCESS_WRITE = 2,
	ACCESS_READ_WRITE = 3,
};

enum value_type : uint8_t {
	TYPE_NONE = 0,
	TYPE_INTEGER = 1,
	TYPE_DOUBLE = 2,
	TYPE_FLOAT32 = 3,
};

enum register_class : uint8_t { INTEGER_CLASS = 0, FLOAT_CLASS = 1 };

constexpr int INTEGER_SLOTS = 16;   // A7 .. A0, D0 .. D7: slot = register + 8
constexpr int FLOAT_SLOTS = 15;     // FP0 .. FP14
constexpr int NO_SLOT = -1;

struct register_record {
	position next_use;
	bool used;                 // the next reference reads the value
	int32_t spill_offset;      // from A7 at block entry; 0: no slot yet
	int8_t spill_size;         // bytes: 8, or 4 for a float32 slot
	int8_t slot;               // machine slot holding the value, NO_SLOT
	value_type type;           // of the value while it is spilled
};

struct machine_slot {
	bool occupied;
	bool needed;               // the value is read again later
	bool modified;             // the value differs from its spill slot
	value_type type;
	int32_t reg;               // register number of the value
	position next_use;         // raised to the own machine register's use
};

// Candidates for virtual registers, in order of preference.
constexpr int integer_candidates[] = {
	REGISTER_D0 + 8, REGISTER_D1 + 8, REGISTER_A0 + 8, REGISTER_A1 + 8, REGISTER_A2 + 8,
};

// One register reference of an instruction: a register parameter, the base
// of a memory operand, or one register of an index pair.
struct occurrence {
	int32_t *reg;
	register_class cls;
	access_kind kind;
	value_type written_type;   // for float writes: the type the opcode makes
	int parameter_index;
};

struct allocation_state {
	int address_count;         // address registers -address_count .. -1
	int data_count;            // data registers 0 .. data_count - 1
	int float_count;
	std::vector<register_record> integer_records;   // index: register + address_count
	std::vector<register_record> float_records;
	machine_slot integer_slots[INTEGER_SLOTS];
	machine_slot float_slots[FLOAT_SLOTS];
	// Encoded next uses (position * 2 + used flag), one per occurrence,
	// pushed by the backward pass and therefore read from the back by the
	// forward pass.
	std::vector<position> next_uses;
};

// Machine registers are A7 .. A0 (-8 .. -1) and D0 .. D7, or FP0 .. FP7.
bool is_virtual(register_class cls, int32_t reg)
{
	return cls == INTEGER_CLASS ? reg >= 8 || reg < -8 : reg >= 8;
}

// The access kinds of the parameters of an accepted opcode (for register
// parameters; the registers of memory parameters are always read).  False
// for opcodes that cannot reach the allocator.
bool parameter_access(opcode op, int parameter_count, access_kind kinds[4])
{
	kinds[0] = kinds[1] = kinds[2] = kinds[3] = ACCESS_READ;
	switch (op) {
	case BEQ: case BGE: case BGEU: case BGT: case BGTU: case BLE:
	case BLEU: case BLT: case BLTU: case BNE: case BNO: case BO:
		return true;
	case CMP: case TST:
		return true;
	case WORD:
		// an instruction byte the ABC program placed in the block: an
		// immediate, no register
		return true;
	case EXG: case MULUD:
		kinds[0] = kinds[1] = ACCESS_READ_WRITE;
		return true;
	case NEG: case NOT:
		kinds[0] = ACCESS_READ_WRITE;
		return true;
	case FABS: case FNEG: case FMOVE: case FMOVEL: case LEA: case MOVE: case MOVEB:
	case MOVEDB: case FSQRT: case LOADSQB: case MOVEQB:
	case FMOVES: case FABSS: case FNEGS: case FSQRTS: case FMOVELS: case FMOVES2D: case FMOVED2S:
		kinds[1] = ACCESS_WRITE;
		return true;
	case FSEQ: case FSGE: case FSGT: case FSLE: case FSLT: case FSNE:
	case SEQ: case SGE: case SGEU: case SGT: case SGTU: case SLE:
	case SLEU: case SLT: case SLTU: case SNE: case SNO: case SO:
		kinds[0] = ACCESS_WRITE;
		return true;
	case ASR_S: case LSL_S: case LSR_S: case ROL_S: case ROR_S:
		kinds[1] = ACCESS_READ_WRITE;
		kinds[2] = ACCESS_WRITE;
		return true;
	case DIVI: case REMI: case REMUI: case DIVUI:
		kinds[1] = ACCESS_READ_WRITE;
		kinds[2] = ACCESS_WRITE;
		return true;
	case FLOORDIV: case FLOORMOD:
		if (parameter_count == 4)
			kinds[0] = ACCESS_WRITE;
		kinds[1] = ACCESS_READ_WRITE;
		kinds[2] = ACCESS_WRITE;
		return true;
	case DIVDU:
		kinds[1] = kinds[2] = ACCESS_READ_WRITE;
		return true;
	case ADD: case AND: case ASR: case DIV: case EOR: case FADD: case FCMP: case FDIV:
	case FMUL: case FSUB: case LSL: case LSR: case MOD: case MUL: case OR: case SUB:
	case ROL: case ROR: case BSET: case BCLR: case ADC: case SBB: case REMU: case DIVU:
	case FADDS: case FCMPS: case FDIVS: case FMULS: case FSUBS:
		kinds[1] = ACCESS_READ_WRITE;
		return true;
	default:
		return false;
	}
}

// The type of the value an opcode writes into a float register.
value_type float_result_type(opcode op)
{
	switch (op) {
	case FMOVES: case FABSS: case FNEGS: case FSQRTS: case FMOVELS: case FMOVED2S:
	case FADDS: case FCMPS: case FDIVS: case FMULS: case FSUBS:
		return TYPE_FLOAT32;
	default:
		return TYPE_DOUBLE;
	}
}

// The shifts by a register count are encoded around cl: the shifted value
// must not be in rcx (A0), or the count would be shifted instead.
bool value_must_avoid_a0(opcode op, int parameter_index)
{
	switch (op) {
	case ASR_S: case LSL_S: case LSR_S: case ROL_S: case ROR_S:
		return parameter_index == 1;
	default:
		return false;
	}
}

// Lists the register references of an instruction in the order source,
// destination, third parameter.  Returns their number, or -1 for an opcode
// that cannot reach the allocator.
int list_occurrences(instruction *i, occurrence occurrences[8])
{
	access_kind kinds[4];
	if (i->op < 0 || i->op > MOVEQB || i->parameter_count > 4 ||
	    !parameter_access(i->op, i->parameter_count, kinds))
		return -1;
	int n = 0;
	for (int k = 0; k < i->parameter_count; ++k) {
		parameter *p = &i->parameters[k];
		switch (p->mode) {
		case P_REGISTER:
			occurrences[n++] = {&p->data.reg, INTEGER_CLASS, kinds[k], TYPE_INTEGER, k};
			break;
		case P_FLOAT_REGISTER:
			occurrences[n++] = {&p->data.reg, FLOAT_CLASS, kinds[k], float_result_type(i->op), k};
			break;
		case P_INDIRECT: case P_PRE_DECREMENT: case P_POST_INCREMENT:
			occurrences[n++] = {&p->data.reg, INTEGER_CLASS, ACCESS_READ, TYPE_INTEGER, k};
			break;
		case P_INDEXED:
			occurrences[n++] = {&p->data.index->address_register, INTEGER_CLASS, ACCESS_READ, TYPE_INTEGER, k};
			occurrences[n++] = {&p->data.index->data_register, INTEGER_CLASS, ACCESS_READ, TYPE_INTEGER, k};
			break;
		default:
			break;
		}
	}
	return n;
}

register_record *find_record(allocation_state *s, register_class cls, int32_t reg, const char *routine)
{
	if (cls == INTEGER_CLASS) {
		if (reg < -s->address_count || reg >= s->data_count)
			internal_error(routine);
		return &s->integer_records[reg + s->address_count];
	}
	if (reg < 0 || reg >= s->float_count)
		internal_error(routine);
	return &s->float_records[reg];
}

void mark_live(register_record *r)
{
	r->next_use = 1;
	r->used = true;
}

// The backward pass: what each occurrence records is the register's state
// after the instruction, so the references of one instruction are visited
// in reverse order and the forward pass ends each instruction with the
// state of its last reference.
void store_next_uses(allocation_state *s)
{
	position here = 2;
	for (instruction *i = last_instruction; i != nullptr; i = i->previous, ++here) {
		occurrence occurrences[8];
		int n = list_occurrences(i, occurrences);
		if (n < 0)
			internal_error("store_next_uses");
		for (int k = n - 1; k >= 0; --k) {
			occurrence *o = &occurrences[k];
			register_record *r = find_record(s, o->cls, *o->reg, "store_next_uses");
			s->next_uses.push_back(r->next_use * 2 + (r->used ? 1 : 0));
			if (o->kind & ACCESS_READ) {
				r->next_use = here;
				r->used = true;
			} else if (is_virtual(o->cls, *o->reg)) {
				// its value before this write is never needed
				r->next_use = 0;
				r->used = false;
			} else {
				// the write still needs its own register here
				r->next_use = here;
				r->used = false;
			}
		}
	}
}

machine_slot *slot_of(allocation_state *s, register_class cls, int index)
{
	return cls == INTEGER_CLASS ? &s->integer_slots[index] : &s->float_slots[index];
}

int32_t slot_register(register_class cls, int index)
{
	return cls == INTEGER_CLASS ? index - 8 : index;
}

int own_slot(register_class cls, int32_t reg)
{
	return cls == INTEGER_CLASS ? reg + 8 : reg;
}

// The next use of the machine register whose own slot this is: a value
// placed there must leave by then.  Float slots 8 to 14 have no fixed owner.
position owner_next_use(allocation_state *s, register_class cls, int index)
{
	if (cls == FLOAT_CLASS && index >= 8)
		return 0;
	return find_record(s, cls, slot_register(cls, index), "allocate_registers")->next_use;
}

opcode move_opcode(register_class cls, value_type type, const char *routine)
{
	switch (type) {
	case TYPE_INTEGER:
		if (cls == INTEGER_CLASS)
			return MOVE;
		break;
	case TYPE_DOUBLE:
		if (cls == FLOAT_CLASS)
			return FMOVE;
		break;
	case TYPE_FLOAT32:
		if (cls == FLOAT_CLASS)
			return FMOVES;
		break;
	default:
		break;
	}
	internal_error(routine);
}

parameter register_parameter(register_class cls, int32_t reg)
{
	return cls == INTEGER_CLASS ? p_register(reg) : p_float_register(reg);
}

void insert_load(instruction *before, int32_t offset, register_class cls, int32_t reg, value_type type)
{
	opcode op = move_opcode(cls, type, "insert_load");
	instruction *load = before != nullptr ? insert_instruction_before(before, op, 2) : new_instruction(op, 2);
	load->parameters[0] = p_indirect(offset, REGISTER_A7);
	load->parameters[1] = register_parameter(cls, reg);
}

void insert_store(instruction *before, int32_t offset, register_class cls, int32_t reg, value_type type)
{
	opcode op = move_opcode(cls, type, "insert_store");
	instruction *store = insert_instruction_before(before, op, 2);
	store->parameters[0] = register_parameter(cls, reg);
	store->parameters[1] = p_indirect(offset, REGISTER_A7);
}

void evict(allocation_state *s, instruction *before, register_class cls, int index)
{
	machine_slot *slot = slot_of(s, cls, index);
	if (!slot->occupied)
		return;
	register_record *v = find_record(s, cls, slot->reg, "allocate_registers");
	if (slot->needed) {
		int8_t size = slot->type == TYPE_FLOAT32 ? 4 : 8;
		if (v->spill_offset == 0 || v->spill_size < size) {
			free_spill_offset -= size;
			v->spill_offset = free_spill_offset;
			v->spill_size = size;
			insert_store(before, v->spill_offset, cls, slot_register(cls, index), slot->type);
		} else if (slot->modified)
			insert_store(before, v->spill_offset, cls, slot_register(cls, index), slot->type);
	}
	v->slot = NO_SLOT;
	v->type = slot->type;
	*slot = machine_slot{};
}

// The candidate whose value is needed farthest ahead; ties go to the
// earlier candidate.
int choose_slot(allocation_state *s, register_class cls, uint32_t excluded)
{
	int best = NO_SLOT;
	position best_use = 0;
	int count = cls == INTEGER_CLASS ? int(std::size(integer_candidates)) : FLOAT_SLOTS;
	for (int c = 0; c < count; ++c) {
		int index = cls == INTEGER_CLASS ? integer_candidates[c] : c;
		if (excluded & (1u << index))
			continue;
		machine_slot *slot = slot_of(s, cls, index);
		position use = slot->occupied ? slot->next_use : 0;
		if (best == NO_SLOT || use < best_use) {
			best = index;
			best_use = use;
		}
	}
	if (best == NO_SLOT)
		internal_error("allocate_registers");
	return best;
}

// An index pair may be shared by the parameters of several instructions;
// each rewritten parameter gets its own copy so that the others still name
// their virtual registers.
void unshare_index_pairs(instruction *i)
{
	for (int k = 0; k < i->parameter_count; ++k) {
		parameter *p = &i->parameters[k];
		if (p->mode != P_INDEXED)
			continue;
		if (!is_virtual(INTEGER_CLASS, p->data.index->address_register) &&
		    !is_virtual(INTEGER_CLASS, p->data.index->data_register))
			continue;
		index_registers *copy = persistent_new<index_registers>();
		*copy = *p->data.index;
		p->data.index = copy;
	}
}

void allocate_registers(allocation_state *s)
{
	std::size_t cursor = s->next_uses.size();
	for (instruction *i = first_instruction; i != nullptr; i = i->next) {
		occurrence occurrences[8];
		unshare_index_pairs(i);
		int n = list_occurrences(i, occurrences);
		if (n < 0)
			internal_error("allocate_registers");

		// Slots the instruction will use: the own slots of its machine
		// registers and the slots already holding its virtual registers.
		uint32_t taken[2] = {0, 0};
		uint32_t owned[2] = {0, 0};
		for (int k = 0; k < n; ++k) {
			occurrence *o = &occurrences[k];
			register_record *r = find_record(s, o->cls, *o->reg, "allocate_registers");
			if (!is_virtual(o->cls, *o->reg))
				owned[o->cls] |= 1u << own_slot(o->cls, *o->reg);
			else if (r->slot != NO_SLOT)
				taken[o->cls] |= 1u << r->slot;
		}
		taken[0] |= owned[0];
		taken[1] |= owned[1];
		uint32_t forbidden[8];
		for (int k = 0; k < n; ++k) {
			occurrence *o = &occurrences[k];
			forbidden[k] = 0;
			if (!is_virtual(o->cls, *o->reg))
				continue;
			forbidden[k] = owned[o->cls];
			if (o->cls == INTEGER_CLASS && value_must_avoid_a0(i->op, o->parameter_index))
				forbidden[k] |= 1u << (REGISTER_A0 + 8);
		}

		// A virtual register sitting where another operand must be is
		// moved first, by a register move rather than a spill and reload.
		for (int k = 0; k < n; ++k) {
			occurrence *o = &occurrences[k];
			if (!is_virtual(o->cls, *o->reg))
				continue;
			register_record *r = find_record(s, o->cls, *o->reg, "allocate_registers");
			if (r->slot == NO_SLOT || !(forbidden[k] & (1u << r->slot)))
				continue;
			register_class cls = o->cls;
			int from = r->slot;
			int to = choose_slot(s, cls, taken[cls] | forbidden[k]);
			evict(s, i, cls, to);
			machine_slot *source = slot_of(s, cls, from);
			instruction *move = insert_instruction_before(i, move_opcode(cls, source->type, "allocate_registers"), 2);
			move->parameters[0] = register_parameter(cls, slot_register(cls, from));
			move->parameters[1] = register_parameter(cls, slot_register(cls, to));
			machine_slot *target = slot_of(s, cls, to);
			*target = *source;
			*source = machine_slot{};
			r->slot = int8_t(to);
			taken[cls] = (taken[cls] & ~(1u << from)) | owned[cls] | 1u << to;
		}

		for (int k = 0; k < n; ++k) {
			occurrence *o = &occurrences[k];
			register_class cls = o->cls;
			int32_t reg = *o->reg;
			register_record *r = find_record(s, cls, reg, "allocate_registers");
			if (r->slot == NO_SLOT) {
				int index = is_virtual(cls, reg) ? choose_slot(s, cls, taken[cls] | forbidden[k])
				                                 : own_slot(cls, reg);
				evict(s, i, cls, index);
				machine_slot *slot = slot_of(s, cls, index);
				slot->occupied = true;
				slot->reg = reg;
				slot->modified = false;
				if (o->kind & ACCESS_READ) {
					if (r->spill_offset == 0)
						internal_error("allocate_registers");   // read before any write
					slot->type = r->type;
					insert_load(i, r->spill_offset, cls, slot_register(cls, index), r->type);
				} else
					slot->type = o->written_type;
				r->slot = int8_t(index);
				taken[cls] |= 1u << index;
			}
			machine_slot *slot = slot_of(s, cls, r->slot);
			position encoded = s->next_uses[--cursor];
			r->next_use = encoded >> 1;
			r->used = (encoded & 1) != 0;
			slot->needed = r->used;
			if (o->kind & ACCESS_WRITE) {
				slot->modified = true;
				slot->type = o->written_type;
			}
			slot->next_use = std::max(r->next_use, owner_next_use(s, cls, r->slot));
			*o->reg = slot_register(cls, r->slot);
		}
	}
}

void reload_live_register(allocation_state *s, register_class cls, int32_t reg)
{
	register_record *r = find_record(s, cls, reg, "allocate_block_registers");
	if (r->slot != NO_SLOT)
		return;
	if (r->spill_offset == 0)
		internal_error("allocate_block_registers");
	insert_load(nullptr, r->spill_offset, cls, reg, r->type);
}

} // namespace

void allocate_block_registers(int address_registers_defined, int data_registers_defined,
                              int float_registers_defined, uint32_t a_live_out,
                              uint32_t d_live_out, uint32_t f_live_out,
                              uint32_t double_entry_mask)
{
	if (address_registers_defined <= 8 && data_registers_defined <= 8 && float_registers_defined <= 15)
		return;

	allocation_state s;
	s.address_count = std::max(address_registers_defined, 8);
	s.data_count = std::max(data_registers_defined, 8);
	s.float_count = std::max(float_registers_defined, FLOAT_SLOTS);
	register_record empty{0, false, 0, 0, NO_SLOT, TYPE_NONE};
	s.integer_records.assign(s.address_count + s.data_count, empty);
	s.float_records.assign(s.float_count, empty);
	for (machine_slot &slot : s.integer_slots)
		slot = machine_slot{};
	for (machine_slot &slot : s.float_slots)
		slot = machine_slot{};

	a_live_out |= 1u << address_register_index(REGISTER_A5) | 1u << address_register_index(REGISTER_A6) |
	              1u << address_register_index(REGISTER_A7);
	if (parallel_flag)
		d_live_out |= 1u << REGISTER_D6;
	for (int n = 0; n < 8; ++n) {
		if (a_live_out & (1u << n))
			mark_live(find_record(&s, INTEGER_CLASS, address_register(n), "allocate_block_registers"));
		if (d_live_out & (1u << n))
			mark_live(find_record(&s, INTEGER_CLASS, data_register(n), "allocate_block_registers"));
		if (f_live_out & (1u << n))
			mark_live(find_record(&s, FLOAT_CLASS, n, "allocate_block_registers"));
	}

	store_next_uses(&s);

	// Values that are read before the block writes them are the block's
	// entry values; only machine registers can carry one.
	for (int index = 0; index < (int)s.integer_records.size(); ++index) {
		register_record *r = &s.integer_records[index];
		int32_t reg = index - s.address_count;
		if (!r->used)
			continue;
		if (is_virtual(INTEGER_CLASS, reg))
			internal_error("store_next_uses");
		machine_slot *slot = &s.integer_slots[own_slot(INTEGER_CLASS, reg)];
		*slot = machine_slot{true, true, true, TYPE_INTEGER, reg, r->next_use};
		r->slot = int8_t(own_slot(INTEGER_CLASS, reg));
	}
	for (int reg = 0; reg < s.float_count; ++reg) {
		register_record *r = &s.float_records[reg];
		if (!r->used)
			continue;
		if (is_virtual(FLOAT_CLASS, reg))
			internal_error("store_next_uses");
		value_type type = double_entry_mask & (1u << reg) ? TYPE_DOUBLE : TYPE_FLOAT32;
		s.float_slots[reg] = machine_slot{true, true, true, type, reg, r->next_use};
		r->slot = int8_t(reg);
	}

	allocate_registers(&s);

	// Live values that were evicted go back into their own registers.
	for (int n = 0; n < 8; ++n) {
		if (a_live_out & (1u << n))
			reload_live_register(&s, INTEGER_CLASS, address_register(n));
		if (d_live_out & (1u << n))
			reload_live_register(&s, INTEGER_CLASS, data_register(n));
		if (f_live_out & (1u << n))
			reload_live_register(&s, FLOAT_CLASS, n);
	}
}
