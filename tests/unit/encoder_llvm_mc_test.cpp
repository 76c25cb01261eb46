// The encoder against an independent assembler: every case is one
// intermediate instruction and the Intel-syntax text it stands for.  The
// text is assembled by llvm-mc (-show-encoding) and the bytes must be the
// same, label fields excepted (llvm-mc leaves them open; there a relocation
// of ours must sit exactly where llvm-mc puts its fixup).
//
// Where our encoding is fixed to another form than llvm-mc chooses, the case
// says why; then our bytes must disassemble (llvm-mc --disassemble) to the
// same instruction as llvm-mc's, and, where given, equal the bytes written
// in the case.  A reason starting with '!' marks a form llvm-mc cannot be
// made to produce: there only the bytes written in the case count.
#include "encoder_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace encoder_test;

namespace {

// Reasons for a form other than llvm-mc's.
const char *const RR = "register to register: the r, r/m opcode (8B, 03, 3B ...); llvm-mc picks r/m, r";
// An immediate that fits a signed byte needs no note: add rax, 127 is 48 83 c0 7f on both sides.
// At 128 the forms part: ours is 48 81 c0 80 00 00 00, seven bytes, while the accumulator form 48
// 05 takes six. The rule does not extend to and/or/xor, whose cases expect the short forms 48 25,
// 48 0d and 48 35 for rax, nor to cmp rax with a label address, which is expected as 48 3d.
const char *const NO_ACC = "no accumulator short form for add/sub/cmp (llvm-mc uses 48 05 / 48 3D)";
// For and r10, 63 this means 49 81 e2 3f 00 00 00 where the one-byte form would be 49 83 e2 3f.
// Immediates outside -128..127, such as -256 or 0x10000, need four bytes anyway, so those cases
// carry no note.
const char *const IMM32 = "logic immediates always take 4 bytes";
// The leading '!' sends these cases down the branch that compares only with the written bytes. The
// offset added to the label stays in the field: desc+2 in add rbx gives 48 81 c3 02 00 00 00, with
// the relocation on the last four bytes.
const char *const LABEL_IMM = "!a label address is a 4-byte immediate with a relocation; llvm-mc leaves a 1-byte field to relaxation";
// shr rsi, 1 is expected as 48 c1 ee 01, one byte longer than 48 d1 ee. Only a count of 1 has that
// second form, so the constant shifts by 3, 8 or 63 are plain cases.
const char *const SHIFT1 = "!shifts by a constant always take C1 ib, also for a count of 1 (llvm-mc: D1)";
// In a byte store the prefix matters: register number 6 means sil with a REX prefix and dh without
// one. In a dword store 0x40 changes nothing, so 40 89 77 04 and 89 77 04 both store esi at [rdi +
// 4]. ebx needs no prefix and r12d needs a REX prefix in any case, so their stores match without a
// note.
const char *const REX40 = "the dword store takes the byte-store REX rule: 0x40 for esi/edi/esp/ebp";

// The CASE macros fill this by position, so a field added or moved here must be added or moved in
// all three of them. One case may stand for several machine instructions; the expected text then
// spells out the whole sequence, including a scratch register such as rbp.
struct encoder_case {
	// The instruction is built by a call and not stored ready-made, because it must be emitted
	// after start_encoding has run for its own case. The lambdas in the table capture nothing,
	// which is what lets them convert to this plain function pointer.
	void (*build)();
	// Symbol names in the text, such as constant, mask or c, need not match names on our side:
	// only the position of the field they leave open is compared. Branches carry {disp32} where
	// our encoding has a 4-byte displacement, since llvm-mc would otherwise start from the short
	// form.
	const char *intel;     // instructions separated by ';', "1:" a local label
	// Null demands equality with llvm-mc. A note on a case where the bytes do agree is itself a
	// failure, so notes cannot outlive the difference they explain.
	const char *note;      // why our bytes may differ from llvm-mc's
	// Lower-case digits without spaces, as hex() prints them, because the two are compared as
	// strings. With an ordinary note null means that only the disassembly is compared; with a '!'
	// note the bytes are required, since nothing else is checked against them.
	const char *bytes;     // with a note: our exact bytes, hex, optional
	// Copied into movsd_loads_flag before the case is built. With 1 a double is loaded by movsd
	// and copied between registers by movapd; with 0 the same instructions are expected as movlpd
	// and movsd.
	int movsd_loads;
};

// The commas between operands do not split the macro argument, because they stand inside the
// parentheses of emit(...). A braced list outside such parentheses would be taken as several
// arguments.
#define CASE(code, text) {[] { code; }, text, nullptr, nullptr, 1}
// Passing nullptr for the bytes leaves the case to the disassembly comparison alone, which is
// enough where the exact form is already pinned by another case with the same reason.
#define CASE_NOTE(code, text, note, bytes) {[] { code; }, text, note, bytes, 1}
// These cases repeat operands that CASE also uses, so the two settings of the flag are checked
// side by side: loading xmm0 from [rsi + 8] gives movsd above and movlpd here.
#define CASE_SSE64(code, text) {[] { code; }, text, nullptr, nullptr, 0}

// Many operands sit on encoding boundaries. As a base, rsp and r12 need a SIB byte, and rbp and
// r13 need a displacement even when it is 0. Displacements and immediates change size between 127
// and 128 and between -128 and -129; a 64-bit move needs movabs from 2147483648 up and from
// -2147483649 down. Byte immediates appear signed in the text, so 200 is written -56, and a rotate
// count is taken modulo 64, so 64 + 5 becomes 5. Entries are consumed in table order, so cases can
// be inserted anywhere.
const encoder_case cases[] = {
	// MOVE into a register: every machine register as destination and base.
	CASE_NOTE(emit(MOVE, {r(D(1)), r(D(0))}), "mov rax, rbx", RR, "488bc3"),
	CASE_NOTE(emit(MOVE, {r(D(7)), r(A(5))}), "mov rsi, r15", RR, "498bf7"),
	CASE_NOTE(emit(MOVE, {r(A(2)), r(D(4))}), "mov r12, r8", RR, "4d8be0"),
	CASE(emit(MOVE, {ind(0, A(5)), r(D(0))}), "mov rax, qword ptr [rsi]"),
	CASE(emit(MOVE, {ind(-8, A(5)), r(D(2))}), "mov r10, qword ptr [rsi - 8]"),
	CASE(emit(MOVE, {ind(0, A(7)), r(D(1))}), "mov rbx, qword ptr [rsp]"),
	CASE(emit(MOVE, {ind(0, D(4)), r(D(1))}), "mov rbx, qword ptr [r12]"),
	CASE(emit(MOVE, {ind(0, A(4)), r(D(1))}), "mov rbx, qword ptr [rbp]"),
	CASE(emit(MOVE, {ind(0, D(5)), r(A(0))}), "mov rcx, qword ptr [r13]"),
	CASE(emit(MOVE, {ind(127, A(6)), r(A(1))}), "mov rdx, qword ptr [rdi + 127]"),
	CASE(emit(MOVE, {ind(128, A(6)), r(A(1))}), "mov rdx, qword ptr [rdi + 128]"),
	CASE(emit(MOVE, {ind(-128, A(7)), r(D(6))}), "mov r14, qword ptr [rsp - 128]"),
	CASE(emit(MOVE, {ind(-129, D(4)), r(D(6))}), "mov r14, qword ptr [r12 - 129]"),
	CASE(emit(MOVE, {ind(32767, A(3)), r(A(3))}), "mov r9, qword ptr [r9 + 32767]"),
	CASE(emit(MOVE, {idx(16, A(5), D(0), 3), r(D(1))}), "mov rbx, qword ptr [rsi + 8*rax + 16]"),
	CASE(emit(MOVE, {idx(0, A(4), D(3), 0), r(D(1))}), "mov rbx, qword ptr [rbp + r11]"),
	CASE(emit(MOVE, {idx(0, D(5), D(4), 1), r(D(7))}), "mov r15, qword ptr [r13 + 2*r12]"),
	CASE(emit(MOVE, {idx(-200, A(7), A(2), 2), r(A(0))}), "mov rcx, qword ptr [rsp + 4*r8 - 200]"),
	CASE(emit(MOVE, {idx(-8192, D(4), A(4), 3), r(A(0))}), "mov rcx, qword ptr [r12 + 8*rbp - 8192]"),
	CASE(emit(MOVE, {imm(2147483647), r(D(0))}), "mov rax, 2147483647"),
	CASE(emit(MOVE, {imm(-2147483648LL), r(D(3))}), "mov r11, -2147483648"),
	CASE(emit(MOVE, {imm(2147483648LL), r(D(0))}), "movabs rax, 2147483648"),
	CASE(emit(MOVE, {imm(-2147483649LL), r(D(6))}), "movabs r14, -2147483649"),
	CASE(emit(MOVE, {imm(0x123456789abcdef0LL), r(A(6))}), "movabs rdi, 0x123456789abcdef0"),
	CASE(emit(MOVE, {labimm("desc", 2), r(A(2))}), "lea r8, [rip + desc+2]"),
	CASE(emit(MOVE, {pi(), r(D(1))}), "pop rbx"),
	CASE(emit(MOVE, {pi(), r(D(6))}), "pop r14"),
	// MOVE to memory, a label and the B stack.
	CASE(emit(MOVE, {r(D(0)), ind(8, A(6))}), "mov qword ptr [rdi + 8], rax"),
	CASE(emit(MOVE, {r(D(7)), idx(-8, D(5), D(2), 3)}), "mov qword ptr [r13 + 8*r10 - 8], r15"),
	CASE(emit(MOVE, {r(A(1)), lab("global")}), "mov qword ptr [rip + global], rdx"),
	CASE(emit(MOVE, {labimm("desc", 8), ind(0, A(6))}), "mov qword ptr [rdi], offset desc+8"),
	CASE(emit(MOVE, {labimm("desc", 0), idx(8, A(6), D(0), 3)}), "mov qword ptr [rdi + 8*rax + 8], offset desc"),
	CASE(emit(MOVE, {ind(-16, A(5)), ind(24, A(6))}),
	     "mov rbp, qword ptr [rsi - 16]; mov qword ptr [rdi + 24], rbp"),
	CASE(emit(MOVE, {imm(-1), ind(0, A(7))}), "mov qword ptr [rsp], -1"),
	CASE(emit(MOVE, {imm(127), idx(0, D(4), D(0), 0)}), "mov qword ptr [r12 + rax], 127"),
	CASE(emit(MOVE, {imm(0x100000000LL), ind(16, A(6))}),
	     "movabs rbp, 0x100000000; mov qword ptr [rdi + 16], rbp"),
	CASE(emit(MOVE, {pi(), ind(8, D(5))}), "pop qword ptr [r13 + 8]"),
	CASE(emit(MOVE, {pi(), idx(0, A(6), A(3), 3)}), "pop qword ptr [rdi + 8*r9]"),
	CASE(emit(MOVE, {r(D(0)), pd()}), "push rax"),
	CASE(emit(MOVE, {r(D(3)), pd()}), "push r11"),
	CASE_NOTE(emit(MOVE, {labimm("desc", 2), pd()}), "push offset desc+2", LABEL_IMM, "6802000000"),
	CASE(emit(MOVE, {ind(8, A(5)), pd()}), "push qword ptr [rsi + 8]"),
	CASE(emit(MOVE, {ind(0, D(4)), pd()}), "push qword ptr [r12]"),
	CASE(emit(MOVE, {idx(0, A(5), D(6), 3), pd()}), "push qword ptr [rsi + 8*r14]"),
	CASE(emit(MOVE, {imm(-128), pd()}), "push -128"),
	CASE(emit(MOVE, {imm(128), pd()}), "push 128"),
	CASE(emit(MOVE, {imm(-129), pd()}), "push -129"),
	CASE(emit(MOVE, {imm(1LL << 40), pd()}), "movabs rbp, 1099511627776; push rbp"),
	// Narrow moves.
	CASE(emit(MOVEB, {ind(16, A(5)), r(D(0))}), "movzx rax, byte ptr [rsi + 16]"),
	CASE(emit(MOVEB, {idx(16, A(6), D(2), 0), r(D(3))}), "movzx r11, byte ptr [rdi + r10 + 16]"),
	CASE(emit(MOVEB, {r(D(0)), ind(8, A(6))}), "mov byte ptr [rdi + 8], al"),
	CASE(emit(MOVEB, {r(A(5)), ind(8, A(6))}), "mov byte ptr [rdi + 8], sil"),
	CASE(emit(MOVEB, {r(A(4)), ind(0, A(2))}), "mov byte ptr [r8], bpl"),
	CASE(emit(MOVEB, {r(D(3)), idx(0, A(6), D(0), 0)}), "mov byte ptr [rdi + rax], r11b"),
	CASE(emit(MOVEB, {r(A(0)), idx(0, A(6), D(4), 0)}), "mov byte ptr [rdi + r12], cl"),
	CASE(emit(MOVEB, {imm(200), ind(17, A(6))}), "mov byte ptr [rdi + 17], -56"),
	CASE(emit(MOVEB, {imm(65), ind(0, D(5))}), "mov byte ptr [r13], 65"),
	CASE(emit(MOVEB, {imm(1), idx(0, A(6), D(2), 0)}), "mov byte ptr [rdi + r10], 1"),
	CASE(emit(MOVEDB, {ind(2, A(5)), r(D(2))}), "movsx r10, word ptr [rsi + 2]"),
	CASE(emit(MOVEDB, {idx(0, A(5), D(0), 1), r(D(0))}), "movsx rax, word ptr [rsi + 2*rax]"),
	CASE(emit(MOVEQB, {r(D(1)), ind(4, A(6))}), "mov dword ptr [rdi + 4], ebx"),
	CASE_NOTE(emit(MOVEQB, {r(A(5)), ind(4, A(6))}), "mov dword ptr [rdi + 4], esi", REX40, "40897704"),
	CASE(emit(MOVEQB, {r(D(4)), idx(0, A(6), D(0), 2)}), "mov dword ptr [rdi + 4*rax], r12d"),
	CASE(emit(MOVEQB, {imm(-5), ind(0, D(4))}), "mov dword ptr [r12], -5"),
	CASE(emit(MOVEQB, {imm(7), idx(8, A(6), D(5), 2)}), "mov dword ptr [rdi + 4*r13 + 8], 7"),
	CASE(emit(LOADSQB, {r(D(1)), r(D(0))}), "movsxd rax, ebx"),
	CASE(emit(LOADSQB, {ind(8, A(5)), r(D(6))}), "movsxd r14, dword ptr [rsi + 8]"),
	CASE(emit(LOADSQB, {idx(0, A(5), D(0), 2), r(D(0))}), "movsxd rax, dword ptr [rsi + 4*rax]"),
	CASE(emit(LEA, {lab("here", 16), r(A(2))}), "lea r8, [rip + here+16]"),
	CASE(emit(LEA, {labimm("desc", 2), r(A(2))}), "lea r8, [rip + desc+2]"),
	CASE(emit(LEA, {labimm("desc", -8), r(D(0))}), "lea rax, [rip + desc-8]"),
	CASE(emit(LEA, {ind(-24, A(6)), r(D(0))}), "lea rax, [rdi - 24]"),
	CASE(emit(LEA, {idx(8, A(6), D(1), 3), r(A(1))}), "lea rdx, [rdi + 8*rbx + 8]"),
	// Arithmetic and logic.
	CASE_NOTE(emit(ADD, {r(D(1)), r(D(0))}), "add rax, rbx", RR, "4803c3"),
	CASE(emit(ADD, {ind(8, A(5)), r(D(5))}), "add r13, qword ptr [rsi + 8]"),
	CASE(emit(ADD, {idx(0, A(5), D(0), 3), r(D(1))}), "add rbx, qword ptr [rsi + 8*rax]"),
	CASE(emit(ADD, {imm(127), r(D(0))}), "add rax, 127"),
	CASE_NOTE(emit(ADD, {imm(128), r(D(0))}), "add rax, 128", NO_ACC, "4881c080000000"),
	CASE(emit(ADD, {imm(128), r(D(1))}), "add rbx, 128"),
	CASE(emit(ADD, {imm(-128), r(D(6))}), "add r14, -128"),
	CASE(emit(ADD, {imm(-129), r(A(6))}), "add rdi, -129"),
	CASE(emit(ADD, {imm(2147483647), r(D(7))}), "add r15, 2147483647"),
	CASE_NOTE(emit(SUB, {r(D(2)), r(D(3))}), "sub r11, r10", RR, "4d2bda"),
	CASE(emit(SUB, {imm(24), r(D(7))}), "sub r15, 24"),
	CASE(emit(SUB, {imm(-2147483648LL), r(D(1))}), "sub rbx, -2147483648"),
	CASE(emit(SUB, {ind(0, A(7)), r(D(1))}), "sub rbx, qword ptr [rsp]"),
	CASE_NOTE(emit(ADC, {r(D(1)), r(D(0))}), "adc rax, rbx", RR, nullptr),
	CASE(emit(ADC, {imm(1), r(D(2))}), "adc r10, 1"),
	CASE(emit(SBB, {ind(8, A(5)), r(D(0))}), "sbb rax, qword ptr [rsi + 8]"),
	CASE(emit(SBB, {imm(1000), r(D(4))}), "sbb r12, 1000"),
	CASE_NOTE(emit(AND, {r(D(1)), r(D(0))}), "and rax, rbx", RR, nullptr),
	CASE(emit(AND, {ind(8, A(5)), r(D(0))}), "and rax, qword ptr [rsi + 8]"),
	CASE_NOTE(emit(AND, {imm(1), r(D(0))}), "and rax, 1", IMM32, "482501000000"),
	CASE_NOTE(emit(AND, {imm(63), r(D(2))}), "and r10, 63", IMM32, "4981e23f000000"),
	CASE(emit(AND, {imm(-256), r(D(1))}), "and rbx, -256"),
	CASE_NOTE(emit(OR, {imm(2), r(D(0))}), "or rax, 2", IMM32, "480d02000000"),
	CASE(emit(OR, {imm(0x10000), r(D(1))}), "or rbx, 0x10000"),
	CASE(emit(OR, {idx(0, A(5), D(0), 3), r(D(3))}), "or r11, qword ptr [rsi + 8*rax]"),
	CASE_NOTE(emit(EOR, {imm(-1), r(D(0))}), "xor rax, -1", IMM32, "4835ffffffff"),
	CASE(emit(EOR, {imm(0x12345), r(D(5))}), "xor r13, 0x12345"),
	CASE_NOTE(emit(EOR, {r(D(5)), r(A(1))}), "xor rdx, r13", RR, nullptr),
	// A descriptor address as the source of arithmetic and logic.
	CASE_NOTE(emit(ADD, {labimm("desc", 2), r(D(1))}), "add rbx, offset desc+2", LABEL_IMM, "4881c302000000"),
	CASE_NOTE(emit(SUB, {labimm("desc", 0), r(D(0))}), "sub rax, offset desc", LABEL_IMM, "4881e800000000"),
	CASE_NOTE(emit(AND, {labimm("desc", 2), r(D(0))}), "and rax, offset desc+2", LABEL_IMM, "482502000000"),
	CASE_NOTE(emit(EOR, {labimm("desc", 2), r(D(5))}), "xor r13, offset desc+2", LABEL_IMM, "4981f502000000"),
	CASE_NOTE(emit(MUL, {labimm("desc", 2), r(D(1))}), "imul rbx, rbx, offset desc+2", LABEL_IMM,
	          "4869db02000000"),
	CASE(emit(MUL, {r(D(1)), r(D(0))}), "imul rax, rbx"),
	CASE(emit(MUL, {r(D(7)), r(D(6))}), "imul r14, r15"),
	CASE(emit(MUL, {ind(-8, A(5)), r(D(1))}), "imul rbx, qword ptr [rsi - 8]"),
	CASE(emit(MUL, {idx(8, A(5), D(0), 3), r(D(1))}), "imul rbx, qword ptr [rsi + 8*rax + 8]"),
	CASE(emit(MUL, {imm(10), r(D(0))}), "imul rax, rax, 10"),
	CASE(emit(MUL, {imm(-129), r(D(3))}), "imul r11, r11, -129"),
	CASE(emit(MUL, {imm(1000000), r(A(2))}), "imul r8, r8, 1000000"),
	CASE(emit(NEG, {r(D(0))}), "neg rax"),
	CASE(emit(NEG, {r(D(6))}), "neg r14"),
	CASE(emit(NOT, {r(D(3))}), "not r11"),
	CASE(emit(NOT, {r(A(6))}), "not rdi"),
	CASE(emit(EXG, {r(D(1)), r(D(2))}), "xchg r10, rbx"),
	CASE(emit(EXG, {r(D(0)), r(D(2))}), "xchg rax, r10"),
	CASE(emit(EXG, {r(A(0)), r(D(0))}), "xchg rax, rcx"),
	CASE_NOTE(emit(EXG, {r(D(0)), r(D(0))}), "xchg rax, rax", "xchg rax, rax is 48 90", "4890"),
	// Comparisons and tests.
	CASE_NOTE(emit(CMP, {r(D(1)), r(D(0))}), "cmp rax, rbx", RR, "483bc3"),
	CASE(emit(CMP, {ind(8, A(0)), r(D(1))}), "cmp rbx, qword ptr [rcx + 8]"),
	CASE(emit(CMP, {idx(0, A(0), D(1), 3), r(D(1))}), "cmp rbx, qword ptr [rcx + 8*rbx]"),
	CASE(emit(CMP, {imm(0), r(D(1))}), "test rbx, rbx"),
	CASE(emit(CMP, {imm(0), r(D(6))}), "test r14, r14"),
	CASE(emit(CMP, {imm(5), r(D(1))}), "cmp rbx, 5"),
	CASE_NOTE(emit(CMP, {imm(1000), r(D(0))}), "cmp rax, 1000", NO_ACC, "4881f8e8030000"),
	CASE(emit(CMP, {imm(-129), r(D(4))}), "cmp r12, -129"),
	CASE(emit(CMP, {imm(0), ind(0, A(7))}), "cmp qword ptr [rsp], 0"),
	CASE(emit(CMP, {imm(300), ind(8, A(0))}), "cmp qword ptr [rcx + 8], 300"),
	CASE(emit(CMP, {imm(-1), idx(8, A(0), D(4), 3)}), "cmp qword ptr [rcx + 8*r12 + 8], -1"),
	CASE_NOTE(emit(CMP, {labimm("desc", 2), r(D(1))}), "cmp rbx, offset desc+2", LABEL_IMM, "4881fb02000000"),
	CASE_NOTE(emit(CMP, {labimm("desc", 2), r(D(0))}), "cmp rax, offset desc+2", LABEL_IMM, "483d02000000"),
	CASE_NOTE(emit(CMP, {labimm("desc", 2), ind(0, A(0))}), "cmp qword ptr [rcx], offset desc+2", LABEL_IMM,
	          "48813902000000"),
	CASE_NOTE(emit(CMP, {labimm("desc", 2), idx(0, D(4), D(0), 3)}), "cmp qword ptr [r12 + 8*rax], offset desc+2",
	          LABEL_IMM, "49813cc402000000"),
	CASE(emit(TST, {r(D(0))}), "test rax, rax"),
	CASE(emit(TST, {ind(-8, A(5))}), "cmp qword ptr [rsi - 8], 0"),
	CASE(emit(TST, {idx(0, A(5), D(7), 0)}), "cmp qword ptr [rsi + r15], 0"),
	CASE(emit(BTST, {imm(2), r(D(0))}), "test al, 2"),
	CASE(emit(BTST, {imm(2), r(D(1))}), "test bl, 2"),
	CASE(emit(BTST, {imm(2), r(A(5))}), "test sil, 2"),
	CASE(emit(BTST, {imm(128), r(D(3))}), "test r11b, -128"),
	CASE(emit(BTST, {imm(2), ind(0, A(0))}), "test byte ptr [rcx], 2"),
	CASE(emit(BTST, {imm(1), ind(8, D(4))}), "test byte ptr [r12 + 8], 1"),
	// Branches, sets, jumps and calls.
	CASE(emit(BEQ, {lab("target")}), "{disp32} je target"),
	CASE(emit(BNE, {lab("target")}), "{disp32} jne target"),
	CASE(emit(BLT, {lab("target")}), "{disp32} jl target"),
	CASE(emit(BLE, {lab("target")}), "{disp32} jle target"),
	CASE(emit(BGT, {lab("target")}), "{disp32} jg target"),
	CASE(emit(BGE, {lab("target")}), "{disp32} jge target"),
	CASE(emit(BLTU, {lab("target")}), "{disp32} jb target"),
	CASE(emit(BLEU, {lab("target")}), "{disp32} jbe target"),
	CASE(emit(BGTU, {lab("target")}), "{disp32} ja target"),
	CASE(emit(BGEU, {lab("target")}), "{disp32} jae target"),
	CASE(emit(BO, {lab("target")}), "{disp32} jo target"),
	CASE(emit(BNO, {lab("target")}), "{disp32} jno target"),
	CASE(emit(SEQ, {r(D(0))}), "sete al; movzx rax, al"),
	CASE(emit(SNE, {r(A(5))}), "setne sil; movzx rsi, sil"),
	CASE(emit(SLT, {r(D(1))}), "setl bl; movzx rbx, bl"),
	CASE(emit(SLE, {r(D(2))}), "setle r10b; movzx r10, r10b"),
	CASE(emit(SGT, {r(A(6))}), "setg dil; movzx rdi, dil"),
	CASE(emit(SGE, {r(D(7))}), "setge r15b; movzx r15, r15b"),
	CASE(emit(SLTU, {r(A(0))}), "setb cl; movzx rcx, cl"),
	CASE(emit(SLEU, {r(A(1))}), "setbe dl; movzx rdx, dl"),
	CASE(emit(SGTU, {r(D(4))}), "seta r12b; movzx r12, r12b"),
	CASE(emit(SGEU, {r(D(1))}), "setae bl; movzx rbx, bl"),
	CASE(emit(SO, {r(D(1))}), "seto bl; movzx rbx, bl"),
	CASE(emit(SNO, {r(D(1))}), "setno bl; movzx rbx, bl"),
	CASE(emit(JMP, {lab("target")}), "{disp32} jmp target"),
	CASE(emit(JMP, {r(A(0))}), "jmp rcx"),
	CASE(emit(JMP, {r(D(2))}), "jmp r10"),
	CASE(emit(JMP, {ind(0, A(2))}), "jmp qword ptr [r8]"),
	CASE(emit(JMP, {ind(0, A(4))}), "jmp qword ptr [rbp]"),
	CASE(emit(JMP, {ind(8, A(0))}), "movsxd rbp, dword ptr [rcx + 8]; jmp rbp"),
	CASE(emit(JSR, {lab("target")}), "call target"),
	CASE(emit(JSR, {r(A(1))}), "call rdx"),
	CASE(emit(JSR, {ind(0, A(0))}), "call qword ptr [rcx]"),
	CASE(emit(JSR, {ind(0, D(4))}), "call qword ptr [r12]"),
	CASE(emit(JSR, {ind(-4, A(1))}), "movsxd rbp, dword ptr [rdx - 4]; call rbp"),
	CASE(emit(JMPP, {lab("target")}), "call profile_t; {disp32} jmp target"),
	CASE(emit(JMPP, {lab("target", 24)}), "{disp32} jmp target+24"),
	CASE(emit(JMPP, {ind(0, A(0))}), "call profile_t; jmp qword ptr [rcx]"),
	CASE(emit(RTS, {}), "ret"),
	CASE(emit(RTSI, {imm(16)}), "ret 16"),
	CASE(emit(RTSP, {}), "{disp32} jmp profile_r"),
	CASE(emit(WORD, {imm(0x90)}), "nop"),
	// Shifts, rotations and bits.
	CASE(emit(ASR, {imm(3), r(D(0))}), "sar rax, 3"),
	CASE(emit(LSL, {imm(63), r(D(6))}), "shl r14, 63"),
	CASE_NOTE(emit(LSR, {imm(1), r(A(5))}), "shr rsi, 1", SHIFT1, "48c1ee01"),
	CASE(emit(ROL, {imm(8), r(D(1))}), "rol rbx, 8"),
	CASE(emit(ROR, {imm(64 + 5), r(D(1))}), "ror rbx, 5"),
	CASE(emit(LSL, {r(A(0)), r(D(2))}), "shl r10, cl"),
	CASE_NOTE(emit(LSL, {r(D(1)), r(D(2))}), "mov rbp, rcx; mov rcx, rbx; shl r10, cl; mov rcx, rbp", RR, nullptr),
	CASE(emit(ASR, {r(A(0)), r(A(0))}), "sar rcx, cl"),
	CASE_NOTE(emit(ASR, {r(D(1)), r(A(0))}), "mov rbp, rcx; mov rcx, rbx; sar rbp, cl; mov rcx, rbp", RR,
	          "488be9488bcb48d3fd488bcd"),
	CASE_NOTE(emit(LSR, {ind(8, A(5)), r(D(0))}), "mov rbp, rcx; mov rcx, qword ptr [rsi + 8]; shr rax, cl; mov rcx, rbp", RR,
	          nullptr),
	CASE(emit(LSR_S, {imm(4), r(D(0)), r(D(3))}), "shr rax, 4"),
	CASE(emit(ROL_S, {r(A(0)), r(D(0)), r(D(3))}), "rol rax, cl"),
	CASE_NOTE(emit(ASR_S, {r(D(1)), r(D(0)), r(D(3))}), "mov r11, rcx; mov rcx, rbx; sar rax, cl; mov rcx, r11", RR, nullptr),
	CASE_NOTE(emit(ROR_S, {r(D(1)), r(D(0)), r(A(0))}), "mov rcx, rbx; ror rax, cl", RR, nullptr),
	CASE(emit(BSET, {r(D(1)), r(D(0))}), "bts rax, rbx"),
	CASE(emit(BCLR, {r(A(0)), r(D(6))}), "btr r14, rcx"),
	CASE(emit(LOADTLS, {lab("tlsp_tls_index"), r(A(3))}),
	     "mov r9, qword ptr [rip + tlsp_tls_index]; mov r9, qword ptr gs:[8*r9 + 5248]"),
	CASE(emit(LOADTLS, {lab("tlsp_tls_index"), r(D(0))}),
	     "mov rax, qword ptr [rip + tlsp_tls_index]; mov rax, qword ptr gs:[8*rax + 5248]"),
	// Floating point.
	CASE(emit(FMOVE, {ind(8, A(5)), fr(0)}), "movsd xmm0, qword ptr [rsi + 8]"),
	CASE(emit(FMOVE, {idx(0, A(5), D(0), 3), fr(9)}), "movsd xmm9, qword ptr [rsi + 8*rax]"),
	CASE(emit(FMOVE, {idx(0, D(4), D(5), 3), fr(15)}), "movsd xmm15, qword ptr [r12 + 8*r13]"),
	CASE(emit(FMOVE, {fimm(2.5), fr(1)}), "movsd xmm1, qword ptr [rip + constant]"),
	CASE(emit(FMOVE, {fimm(2.5), fr(12)}), "movsd xmm12, qword ptr [rip + constant]"),
	CASE(emit(FMOVE, {fr(3), fr(10)}), "movapd xmm10, xmm3"),
	CASE(emit(FMOVE, {fr(11), ind(-8, A(7))}), "movsd qword ptr [rsp - 8], xmm11"),
	CASE(emit(FMOVE, {fr(2), idx(16, A(6), D(6), 3)}), "movsd qword ptr [rdi + 8*r14 + 16], xmm2"),
	CASE_SSE64(emit(FMOVE, {ind(8, A(5)), fr(0)}), "movlpd xmm0, qword ptr [rsi + 8]"),
	CASE_SSE64(emit(FMOVE, {fr(3), fr(10)}), "movsd xmm10, xmm3"),
	CASE(emit(FMOVES, {ind(8, A(5)), fr(0)}), "movss xmm0, dword ptr [rsi + 8]"),
	CASE(emit(FMOVES, {f32imm(1.5f), fr(8)}), "movss xmm8, dword ptr [rip + constant]"),
	CASE(emit(FMOVES, {fr(1), fr(14)}), "movaps xmm14, xmm1"),
	CASE(emit(FMOVES, {fr(9), idx(0, A(6), D(0), 2)}), "movss dword ptr [rdi + 4*rax], xmm9"),
	CASE(emit(FMOVEX, {fr(6), ind(144, A(7))}), "movups xmmword ptr [rsp + 144], xmm6"),
	CASE(emit(FMOVEX, {fr(15), ind(0, A(7))}), "movups xmmword ptr [rsp], xmm15"),
	CASE(emit(FMOVEX, {ind(16, A(7)), fr(14)}), "movups xmm14, xmmword ptr [rsp + 16]"),
	CASE(emit(FMOVEX, {idx(8, D(4), D(0), 3), fr(7)}), "movups xmm7, xmmword ptr [r12 + 8*rax + 8]"),
	CASE(emit(FMOVES2D, {ind(0, A(5)), fr(1)}), "cvtss2sd xmm1, dword ptr [rsi]"),
	CASE(emit(FMOVES2D, {fr(9), fr(1)}), "cvtss2sd xmm1, xmm9"),
	CASE(emit(FMOVED2S, {fr(1), fr(9)}), "cvtsd2ss xmm9, xmm1"),
	CASE(emit(FMOVED2S, {fimm(0.1), fr(2)}), "cvtsd2ss xmm2, qword ptr [rip + constant]"),
	CASE(emit(FMOVEL, {fr(1), r(D(0))}), "cvtsd2si rax, xmm1"),
	CASE(emit(FMOVEL, {fr(9), r(D(3))}), "cvtsd2si r11, xmm9"),
	CASE(emit(FMOVEL, {r(D(1)), fr(0)}), "cvtsi2sd xmm0, rbx"),
	CASE(emit(FMOVEL, {r(D(6)), fr(13)}), "cvtsi2sd xmm13, r14"),
	CASE(emit(FMOVEL, {ind(8, A(5)), fr(2)}), "cvtsi2sd xmm2, qword ptr [rsi + 8]"),
	CASE(emit(FMOVEL, {idx(8, A(5), D(0), 3), fr(10)}), "cvtsi2sd xmm10, qword ptr [rsi + 8*rax + 8]"),
	CASE(emit(FMOVEL, {imm(1234567890123LL), fr(2)}), "cvtsi2sd xmm2, qword ptr [rip + constant]"),
	CASE(emit(FMOVELS, {fr(1), r(D(0))}), "cvtss2si rax, xmm1"),
	CASE(emit(FMOVELS, {r(D(2)), fr(1)}), "cvtsi2ss xmm1, r10"),
	CASE(emit(FADD, {fr(1), fr(0)}), "addsd xmm0, xmm1"),
	CASE(emit(FADD, {fr(15), fr(8)}), "addsd xmm8, xmm15"),
	CASE(emit(FSUB, {ind(8, A(5)), fr(3)}), "subsd xmm3, qword ptr [rsi + 8]"),
	CASE(emit(FMUL, {idx(0, A(5), D(4), 3), fr(3)}), "mulsd xmm3, qword ptr [rsi + 8*r12]"),
	CASE(emit(FDIV, {fimm(3.0), fr(11)}), "divsd xmm11, qword ptr [rip + constant]"),
	CASE(emit(FSQRT, {fr(2), fr(2)}), "sqrtsd xmm2, xmm2"),
	CASE(emit(FCMP, {fr(1), fr(0)}), "comisd xmm0, xmm1"),
	CASE(emit(FCMP, {ind(0, D(5)), fr(9)}), "comisd xmm9, qword ptr [r13]"),
	CASE(emit(FADDS, {fr(1), fr(0)}), "addss xmm0, xmm1"),
	CASE(emit(FSUBS, {f32imm(2.0f), fr(0)}), "subss xmm0, dword ptr [rip + constant]"),
	CASE(emit(FMULS, {ind(4, A(5)), fr(12)}), "mulss xmm12, dword ptr [rsi + 4]"),
	CASE(emit(FDIVS, {idx(0, A(5), D(0), 2), fr(1)}), "divss xmm1, dword ptr [rsi + 4*rax]"),
	CASE(emit(FSQRTS, {fr(9), fr(9)}), "sqrtss xmm9, xmm9"),
	CASE(emit(FCMPS, {fr(9), fr(1)}), "comiss xmm1, xmm9"),
	CASE(emit(FCMPS, {idx(0, A(5), D(2), 2), fr(1)}), "comiss xmm1, dword ptr [rsi + 4*r10]"),
	CASE(emit(FNEG, {fr(1), fr(1)}), "xorpd xmm1, xmmword ptr [rip + mask]"),
	CASE(emit(FNEG, {fr(1), fr(9)}), "movapd xmm9, xmm1; xorpd xmm9, xmmword ptr [rip + mask]"),
	CASE(emit(FNEG, {ind(8, A(5)), fr(2)}), "movsd xmm2, qword ptr [rsi + 8]; xorpd xmm2, xmmword ptr [rip + mask]"),
	CASE(emit(FABS, {fr(10), fr(10)}), "andpd xmm10, xmmword ptr [rip + mask]"),
	CASE(emit(FNEGS, {f32imm(1.0f), fr(3)}), "movss xmm3, dword ptr [rip + c]; xorps xmm3, xmmword ptr [rip + mask]"),
	CASE(emit(FABSS, {fr(2), fr(3)}), "movaps xmm3, xmm2; andps xmm3, xmmword ptr [rip + mask]"),
	CASE(emit(FBEQ, {lab("target")}), "jp 1f; {disp32} je target; 1:"),
	CASE(emit(FBLT, {lab("target")}), "jp 1f; {disp32} jb target; 1:"),
	CASE(emit(FBLE, {lab("target")}), "{disp32} jbe target"),
	CASE(emit(FBNE, {lab("target")}), "{disp32} jp target; {disp32} jne target"),
	CASE(emit(FBGT, {lab("target")}), "{disp32} ja target"),
	CASE(emit(FBGE, {lab("target")}), "{disp32} jp target; {disp32} jae target"),
	CASE(emit(FSEQ, {r(D(0))}), "setnp bpl; sete al; and al, bpl; movzx rax, al"),
	CASE(emit(FSLT, {r(D(4))}), "setnp bpl; setb r12b; and r12b, bpl; movzx r12, r12b"),
	CASE(emit(FSLE, {r(A(5))}), "setbe sil; movzx rsi, sil"),
	CASE(emit(FSNE, {r(D(1))}), "setp bpl; setne bl; or bl, bpl; movzx rbx, bl"),
	CASE(emit(FSGT, {r(D(2))}), "seta r10b; movzx r10, r10b"),
	CASE(emit(FSGE, {r(D(1))}), "setp bpl; setae bl; or bl, bpl; movzx rbx, bl"),
	CASE(emit(FSGE, {r(D(6))}), "setp bpl; setae r14b; or r14b, bpl; movzx r14, r14b"),
	// Double-word and division sequences, bytes as fixed by the sequences.
	CASE(emit(MULUD, {r(A(1)), r(D(0))}), "mul rdx"),
	CASE(emit(DIVDU, {r(D(1)), r(A(1)), r(D(0))}), "div rbx"),
	CASE(emit(DIVU, {imm(8), r(D(1))}), "shr rbx, 3"),
	CASE(emit(REMU, {imm(1LL << 31), r(D(0))}), "and rax, 2147483647"),
};

// What llvm-mc reported for one instruction; the test also uses it for the joined instructions of
// a whole case.
struct assembled {
	std::vector<int> bytes;             // -1: a field llvm-mc leaves to a fixup
	// Offsets of the open fields, counted from the first byte in the vector above. They must be
	// shifted when the bytes are appended to those of an earlier instruction.
	std::vector<uint32_t> fixups;
};

// Cuts a case's text at the semicolons, so "jp 1f; {disp32} je target; 1:" gives three lines. Only
// leading spaces are removed; a space after a final "1:" would stay and hide the colon from the
// test's label check.
std::vector<std::string> split_lines(const std::string &text)
{
	std::vector<std::string> lines;
	std::stringstream stream(text);
	std::string line;
	while (std::getline(stream, line, ';')) {
		// A piece of nothing but spaces is dropped. Every returned line therefore has at least one
		// character, which the call of line.back() in the test relies on.
		size_t start = line.find_first_not_of(' ');
		if (start != std::string::npos)
			lines.push_back(line.substr(start));
	}
	return lines;
}

// Runs the command through the shell, which is what makes the < and 2>&1 in the callers' strings
// work, and returns all it printed. The exit status is not used: callers judge by the text.
std::string run(const std::string &command)
{
	std::string output;
	std::FILE *pipe = popen(command.c_str(), "r");
	// An empty result gives assemble_all no entries, so the count check in the test then fails.
	if (pipe == nullptr)
		return output;
	char buffer[4096];
	size_t n;
	// fread may return less than a full buffer, so exactly n bytes are appended each time and no
	// terminating zero is needed. A result of 0 ends the loop.
	while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
		output.append(buffer, n);
	pclose(pipe);
	return output;
}

// The name depends only on the suffix, so each call replaces the file of the previous call with
// that suffix. That works because run() waits for llvm-mc to finish before the next file is
// written; tests running at the same time in one BINARY_DIR would share these files.
std::string write_temporary(const std::string &text, const char *suffix)
{
	std::string path = std::string(BINARY_DIR) + "/encoder_llvm_mc_" + suffix;
	std::FILE *f = std::fopen(path.c_str(), "w");
	std::fputs(text.c_str(), f);
	// Closing flushes the text to disk; llvm-mc opens the file by name right afterwards and could
	// otherwise read it incomplete.
	std::fclose(f);
	return path;
}

// One entry per instruction line of the input, in order.
std::vector<assembled> assemble_all(const std::string &text)
{
	// The whole table goes through a single llvm-mc process, so results can be assigned to cases
	// only by counting instructions.
	std::string path = write_temporary(text, "input.s");
	// The input is read as Intel syntax, and -show-encoding appends the bytes to each instruction
	// as a comment. Error messages are merged into the same stream so that the loop below sees
	// them.
	std::string output =
	    run("llvm-mc -triple=x86_64 -x86-asm-syntax=intel -output-asm-variant=1 -show-encoding < " + path + " 2>&1");
	std::vector<assembled> entries;
	std::stringstream stream(output);
	std::string line;
	while (std::getline(stream, line)) {
		// The line has the form "mov rax, rbx # encoding: [0x48,0x89,0xd8]". Directives and labels
		// have no such part and add no entry.
		size_t e = line.find("encoding: [");
		if (e != std::string::npos) {
			assembled a;
			// The 11 is the length of "encoding: [", so the list is what stands between the
			// brackets.
			std::string list = line.substr(e + 11, line.find(']', e) - e - 11);
			std::stringstream items(list);
			std::string item;
			// A known byte starts with '0', as in 0x48, and is stored as 72. An open one is
			// printed as a letter naming its fixup and becomes -1; a four-byte field gives four of
			// them.
			while (std::getline(items, item, ','))
				a.bytes.push_back(item[0] == '0' ? int(std::strtol(item.c_str(), nullptr, 16)) : -1);
			entries.push_back(a);
		} else if (line.find("fixup ") != std::string::npos && !entries.empty()) {
			// Fixup lines follow the instruction they belong to, so the offset goes to the newest
			// entry. The 8 skips "offset: ", and strtoul stops at the comma after the number.
			size_t o = line.find("offset: ");
			entries.back().fixups.push_back(uint32_t(std::strtoul(line.c_str() + o + 8, nullptr, 10)));
		} else if (line.find("error") != std::string::npos) {
			// The failure does not end the function, so every rejected line is reported in one run
			// before the count check stops the test.
			ADD_FAILURE() << "llvm-mc: " << line;
		}
	}
	return entries;
}

// Turns bytes into instruction text, so that two encodings of one instruction can be compared: 48
// 8b c3 and 48 89 d8 both read mov rax, rbx.
std::string disassemble(const std::vector<uint8_t> &bytes)
{
	std::string input;
	for (uint8_t b : bytes) {
		// Each byte takes five characters, as in "0x48 ", plus the terminating zero. All bytes go
		// on one input line, and instruction boundaries are left to the disassembler.
		char hex[8];
		std::snprintf(hex, sizeof hex, "0x%02x ", b);
		input += hex;
	}
	std::string path = write_temporary(input + "\n", "bytes.txt");
	return run("llvm-mc --disassemble -triple=x86_64 -output-asm-variant=1 < " + path + " 2>&1");
}

// Two digits per byte keep leading zeros, so 5 becomes "05" and strings of equal length mean
// equally many bytes.
std::string hex(const std::vector<uint8_t> &bytes)
{
	std::string text;
	for (uint8_t b : bytes) {
		char h[4];
		std::snprintf(h, sizeof h, "%02x", b);
		text += h;
	}
	return text;
}

TEST(encoder, bytes_equal_llvm_mc)
{
	// First pass: gather the text of all cases and note how many instructions each contributes.
	// The second pass uses these counts to take its share of the entries.
	std::string text;
	std::vector<size_t> line_counts;
	for (const encoder_case &c : cases) {
		size_t count = 0;
		for (const std::string &line : split_lines(c.intel)) {
			text += line + "\n";
			// A label line is assembled but yields no encoding, so counting it would make the
			// totals differ. The label "1:" can recur in many cases because it is a numeric local
			// label and 1f refers to the next one.
			if (line.back() != ':')
				++count;
		}
		line_counts.push_back(count);
	}
	std::vector<assembled> entries = assemble_all(text);
	size_t expected_entries = 0;
	for (size_t n : line_counts)
		expected_entries += n;
	// This has to stop the test: with one entry missing, every later case would be compared with a
	// neighbour's instruction.
	ASSERT_EQ(entries.size(), expected_entries) << "llvm-mc rejected a line";

	size_t next_entry = 0;
	for (size_t k = 0; k < std::size(cases); ++k) {
		const encoder_case &c = cases[k];
		SCOPED_TRACE(c.intel);
		// The case's instructions joined into one byte string, since our encoder also delivers the
		// whole sequence at once.
		assembled reference;
		for (size_t n = 0; n < line_counts[k]; ++n) {
			const assembled &e = entries[next_entry++];
			// The offsets are shifted before the bytes are appended, while the size is still the
			// start of this instruction. For "{disp32} jp target; {disp32} jne target" each
			// instruction has 6 bytes and a fixup at 2, which gives 2 and 8.
			for (uint32_t f : e.fixups)
				reference.fixups.push_back(uint32_t(reference.bytes.size()) + f);
			reference.bytes.insert(reference.bytes.end(), e.bytes.begin(), e.bytes.end());
		}

		// The order matters: start afresh, set the flag, build the instruction, encode the list,
		// and only then read bytes and relocations.
		start_encoding();
		movsd_loads_flag = c.movsd_loads;
		c.build();
		uint32_t data_before = data_offset();
		as_instructions(first_instruction);
		std::vector<uint8_t> ours = code_bytes();
		// Put back to 1, the value the CASE and CASE_NOTE entries use, so a setting of 0 does not
		// last beyond its case.
		movsd_loads_flag = 1;

		// These offsets are compared with ones that begin at 0 for each case, so they too must
		// count from the start of the case's code.
		std::vector<uint32_t> our_fixups;
		for (const relocation_seen &r : code_relocations())
			our_fixups.push_back(r.offset);
		(void)data_before;
		// Here llvm-mc's bytes are ignored, and its result serves only to tell whether a label
		// field is expected. If so, we must have exactly one relocation, on the last four bytes:
		// at 1 for the 5-byte push, at 4 for the 8-byte cmp with [r12 + 8*rax].
		if (c.note != nullptr && c.note[0] == '!') {
			EXPECT_EQ(hex(ours), c.bytes) << c.note;
			if (!reference.fixups.empty())
				EXPECT_EQ(our_fixups, std::vector<uint32_t>{uint32_t(ours.size() - 4)});
			continue;
		}
		// Checked for noted cases as well, before any bytes, so another choice of opcode must not
		// move or drop a relocation.
		EXPECT_EQ(our_fixups, reference.fixups) << "relocation positions";

		// Lengths are compared first, which keeps the index within both vectors. The loop ends at
		// the first difference, and open bytes match anything. In the sar rcx by rbx case both
		// sides have 12 bytes but differ at index 1, 8b against 89.
		bool same = ours.size() == reference.bytes.size();
		for (size_t b = 0; same && b < ours.size(); ++b)
			same = reference.bytes[b] < 0 || reference.bytes[b] == ours[b];
		// Agreement is a failure if the case still has a note, because its reason would then
		// describe a difference that does not exist.
		if (same) {
			EXPECT_EQ(c.note, nullptr) << "llvm-mc agrees now; drop the note";
			continue;
		}
		// Without a reason any difference is an error. Open bytes are shown as AA in the message
		// so that both strings line up digit for digit.
		if (c.note == nullptr) {
			std::string theirs;
			for (int b : reference.bytes) {
				char h[4];
				std::snprintf(h, sizeof h, b < 0 ? "AA" : "%02x", b);
				theirs += h;
			}
			ADD_FAILURE() << "ours " << hex(ours) << ", llvm-mc " << theirs;
			continue;
		}
		// The exact bytes and the disassembly are two separate demands: the first pins the form we
		// chose, the second shows that it means the same as llvm-mc's.
		if (c.bytes != nullptr)
			EXPECT_EQ(hex(ours), c.bytes) << c.note;
		// The disassembler needs a number for every byte, so open ones are taken from the same
		// position in ours, or are 0 past our end. A label field then cannot make the two texts
		// differ when it sits at the same place in both.
		std::vector<uint8_t> filled;
		for (size_t b = 0; b < reference.bytes.size(); ++b)
			filled.push_back(reference.bytes[b] >= 0 ? uint8_t(reference.bytes[b])
			                                         : b < ours.size() ? ours[b] : 0);
		// The complete output is compared, so for a sequence every instruction and their order
		// must agree, not just the one that was encoded differently.
		EXPECT_EQ(disassemble(ours), disassemble(filled)) << c.note << "; ours " << hex(ours);
	}
}

} // namespace
