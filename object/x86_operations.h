// The one list of the x86 operations the division sequences are made of
// (X-macro): X86_OPERATION(name, mnemonic, opcode, extension).
// ORDER X86_OPERATIONS: the enum x86_operation is the position in this list.
// opcode is the byte of the register, register form (reg field = first
// operand), or of the short forward jump; extension is the /n of the
// one-operand, shift and 81 immediate forms.  Zero where the encoder has a
// fixed form of its own (encode_division.cpp).
#ifndef X86_OPERATION
#error define X86_OPERATION(name, mnemonic, opcode, extension) before including x86_operations.h
#endif
X86_OPERATION(MOV, "mov", 0x8B, 0)            // register, register
X86_OPERATION(MOV_IMMEDIATE, "mov", 0, 0)     // register, immediate: the shortest form
X86_OPERATION(MOVABS, "mov", 0, 0)            // register, immediate: always the 8-byte form
X86_OPERATION(ADD, "add", 0x03, 0)            // register, register or a signed-byte immediate
X86_OPERATION(SUB, "sub", 0x2B, 0)            // register, register
X86_OPERATION(XOR, "xor", 0x33, 0)            // register, register
X86_OPERATION(AND, "and", 0x23, 4)            // register, register or a 4-byte immediate
X86_OPERATION(TEST, "test", 0x85, 0)          // register, register
X86_OPERATION(XCHG, "xchg", 0, 0)             // rax, register
X86_OPERATION(LEA, "lea", 0x8D, 0)            // register, [base + index]
X86_OPERATION(SAR, "sar", 0, 7)               // register, count
X86_OPERATION(SHR, "shr", 0, 5)
X86_OPERATION(SHL, "shl", 0, 4)
X86_OPERATION(IMUL, "imul", 0xF7, 5)          // register (rdx:rax = rax * r); register, register;
                                              // register, register, immediate
X86_OPERATION(MUL, "mul", 0xF7, 4)            // register: rdx:rax = rax * r
X86_OPERATION(DIV, "div", 0xF7, 6)            // register or the divisor in memory
X86_OPERATION(IDIV, "idiv", 0xF7, 7)
X86_OPERATION(CQO, "cqo", 0, 0)
X86_OPERATION(DEC, "dec", 0xFF, 1)            // register
X86_OPERATION(JE, "je", 0x74, 0)              // local label, forward and near
X86_OPERATION(JNS, "jns", 0x79, 0)
X86_OPERATION(JC, "jc", 0x72, 0)
X86_OPERATION(LABEL, nullptr, 0, 0)           // defines a local label
