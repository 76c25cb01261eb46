// The one list of the x86 condition codes (X-macro):
//   X86_CONDITION(name, suffix)
// ORDER X86_CONDITIONS: the position is the condition number of the
// instruction set (jcc 0F 80+n, setcc 0F 90+n, short jcc 70+n); suffix
// follows j, set or cmov in the assembler's mnemonics.  A condition and
// its complement differ in bit 0.
#ifndef X86_CONDITION
#error define X86_CONDITION(name, suffix) before including x86_conditions.h
#endif
X86_CONDITION(O, "o")     // 0: overflow
X86_CONDITION(NO, "no")
X86_CONDITION(B, "b")     // 2: below, carry
X86_CONDITION(AE, "ae")
X86_CONDITION(E, "e")     // 4: equal, zero
X86_CONDITION(NE, "ne")
X86_CONDITION(BE, "be")   // 6: below or equal
X86_CONDITION(A, "a")
X86_CONDITION(S, "s")     // 8: sign
X86_CONDITION(NS, "ns")
X86_CONDITION(P, "p")     // 10: parity (unordered after comisd)
X86_CONDITION(NP, "np")
X86_CONDITION(L, "l")     // 12: less
X86_CONDITION(GE, "ge")
X86_CONDITION(LE, "le")   // 14: less or equal
X86_CONDITION(G, "g")
