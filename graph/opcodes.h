// The one list of intermediate opcodes (X-macro): OPCODE(name).
// ORDER OPCODES: the numbering is the position in this list.  The register
// allocator accepts opcodes up to MOVEQB; LOADTLS is appended after
// allocation.  EXT, FCOS, FREM, FSIN, FTAN, FTST and SCHEDULE are never
// produced and have no encoding.
#ifndef OPCODE
#error define OPCODE(name) before including opcodes.h
#endif
OPCODE(ADD) OPCODE(AND) OPCODE(ASR)
OPCODE(BEQ) OPCODE(BGE) OPCODE(BGEU) OPCODE(BGT) OPCODE(BGTU) OPCODE(BLE)
OPCODE(BLEU) OPCODE(BLT) OPCODE(BLTU) OPCODE(BNE) OPCODE(BNO) OPCODE(BO)
OPCODE(CMP) OPCODE(DIV) OPCODE(EOR) OPCODE(EXG) OPCODE(EXT) OPCODE(FADD)
// Float branches and sets read the flags of the preceding FCMP/FCMPS s,d
// (d compared with s).  The six conditions are three ordered ones and their
// exact complements, so that a branch on a real comparison being false is
// taken, and the negation of a comparison is 1, when an operand is NaN:
//   FBEQ FSEQ  d == s, ordered        never taken / 0 when unordered
//   FBGT FSGT  d >  s, ordered        never taken / 0 when unordered
//   FBLT FSLT  d <  s, ordered        never taken / 0 when unordered
//   FBNE FSNE  not (d == s)           TAKEN / 1 when unordered
//   FBLE FSLE  not (d >  s)           TAKEN / 1 when unordered
//   FBGE FSGE  not (d <  s)           TAKEN / 1 when unordered
// After comisd d,s (unordered: ZF = PF = CF = 1): FBEQ jp-over + je;
// FBLT jp-over + jb; FBGT ja; FBNE jp L + jne L; FBGE jp L + jae L;
// FBLE jbe.  Inverting a float branch (EQ/NE, GT/LE, LT/GE) stays exact.
OPCODE(FBEQ) OPCODE(FBGE) OPCODE(FBGT) OPCODE(FBLE) OPCODE(FBLT) OPCODE(FBNE)
OPCODE(FABS) OPCODE(FCMP) OPCODE(FCOS) OPCODE(FDIV) OPCODE(FMUL) OPCODE(FNEG)
OPCODE(FREM) OPCODE(FSEQ) OPCODE(FSGE) OPCODE(FSGT) OPCODE(FSIN) OPCODE(FSLE)
OPCODE(FSLT) OPCODE(FSNE) OPCODE(FSUB) OPCODE(FTAN) OPCODE(FTST) OPCODE(FMOVE)
OPCODE(FMOVEL) OPCODE(JMP) OPCODE(JSR) OPCODE(LEA) OPCODE(LSL) OPCODE(LSR)
OPCODE(MOD) OPCODE(MOVE) OPCODE(MOVEB) OPCODE(MOVEDB) OPCODE(MUL) OPCODE(NEG)
OPCODE(OR) OPCODE(RTS) OPCODE(SCHEDULE)
OPCODE(SEQ) OPCODE(SGE) OPCODE(SGEU) OPCODE(SGT) OPCODE(SGTU) OPCODE(SLE)
OPCODE(SLEU) OPCODE(SLT) OPCODE(SLTU) OPCODE(SNE) OPCODE(SNO) OPCODE(SO)
OPCODE(SUB) OPCODE(TST) OPCODE(WORD) OPCODE(FSQRT) OPCODE(FMOVES) OPCODE(FABSS)
OPCODE(FADDS) OPCODE(FCMPS) OPCODE(FDIVS) OPCODE(FMOVELS) OPCODE(FMULS)
OPCODE(FNEGS) OPCODE(FSQRTS) OPCODE(FSUBS) OPCODE(BTST) OPCODE(ASR_S)
OPCODE(LSL_S) OPCODE(LSR_S) OPCODE(ROL) OPCODE(ROR) OPCODE(ROL_S) OPCODE(ROR_S)
OPCODE(BSET) OPCODE(BCLR) OPCODE(JMPP) OPCODE(RTSP) OPCODE(NOT) OPCODE(ADC)
OPCODE(SBB) OPCODE(RTSI) OPCODE(DIVI) OPCODE(REMI) OPCODE(REMU) OPCODE(REMUI)
OPCODE(FLOORDIV) OPCODE(FLOORMOD) OPCODE(MULUD) OPCODE(DIVDU) OPCODE(FMOVES2D)
OPCODE(FMOVED2S) OPCODE(DIVU) OPCODE(DIVUI) OPCODE(LOADSQB) OPCODE(MOVEQB)
OPCODE(LOADTLS)
// A whole xmm register (128 bits) to or from memory: the registers a C
// entry saves for its caller.
OPCODE(FMOVEX)
